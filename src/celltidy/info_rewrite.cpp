// The rewrite of a layout cell's info stream to its three cell records.
//
// Whatever happens during the rewrite (an interrupt, a full disk, a failed
// write, a file-size limit), info is left either as it was or as the three
// records (possibly followed by its old tail, which readers accept), never
// truncated short or half written:
//  - when the file already begins with the three records exactly as they
//    are written, cutting it after them (one truncate call) is the whole
//    rewrite;
//  - otherwise the records go to a new file beside info, flushed to disk
//    and renamed over it with info's owner, group and permission bits;
//  - when that new file cannot be made, or could not be given info's
//    owner and group, the records are written over the start of info in
//    one write and the file is cut after them.
// Only a regular file is rewritten: a FIFO or a device named info is never
// waited for.  A symbolic link named info is replaced by a file of its
// own, and a file with other names (hard links) is never changed in place,
// so the rewrite never changes a file outside the cell.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "celltidy.h"

namespace celltidy {

namespace {

// Name of the replacement while it is written.  A leftover from a killed
// run is not in the keep list, so the cleaning removes it before the next
// rewrite needs the name.
constexpr const char *newInfoName = ".info.celltidy";

constexpr int infoRecordCount = 3;
constexpr size_t infoRecordsSize = 195;  // three format-0 records

// The process's file-creation mask, read once.
mode_t creationMask()
{
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// info as opened for the rewrite.
struct InfoFile {
    Descriptor fd;
    bool writable = false;  // may be rewritten
    bool link = false;      // a symbolic link, to be replaced
    struct stat status {};

    // Whether info may be changed in place: not through a link, and not
    // when another name shares the file and must keep its bytes.
    bool inPlace() const { return !link && status.st_nlink == 1; }
};

// Opens info for update, so that a write-protected info is noticed as it
// would be if it were rewritten in place; failing that for reading only,
// since such a file may still hold fewer than three records and be left.
// A link is read through but never opened for writing.
void openInfo(InfoFile &info, const char *cell)
{
    info.fd.reset(openRegularFile("info", O_RDWR | O_NOFOLLOW, info.status));
    info.writable = info.fd.get() >= 0;
    if (!info.writable) {
        info.link = errno == ELOOP;
        info.writable = info.link;
        info.fd.reset(openRegularFile("info", O_RDONLY, info.status));
    }
    if (info.fd.get() < 0) message(MSG_CANNOT_REWRITE_INFO, cell);
}

// Reads up to size bytes from the start of fd; -1 on a read error.
ssize_t readPrefix(int fd, char *buffer, size_t size)
{
    size_t total = 0;
    while (total < size) {
        ssize_t n = read(fd, buffer + total, size - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

// Decodes the cell records at the start of info, whose first bytes are in
// prefix.  Returns how many of the three were there.
int decodeInfoRecords(const InfoFile &info, char *prefix, size_t prefixLength, bool whole,
                      DmGeoRecord0 (&records)[infoRecordCount], const char *cell)
{
    if (prefixLength == 0) return 0;
    // A file read whole is decoded from memory; a larger one as a stream.
    FilePtr in(nullptr, std::fclose);
    if (whole) {
        in.reset(fmemopen(prefix, prefixLength, "rb"));
    } else if (lseek(info.fd.get(), 0, SEEK_SET) == 0) {
        in.reset(fdopen(dup(info.fd.get()), "rb"));
    }
    if (!in) message(MSG_CANNOT_REWRITE_INFO, cell);

    int count = 0;
    for (DmGeoRecord0 &record : records) {
        if (dmGetGeoRecord(in.get(), 0) <= 0) break;
        record = geoRecord0;
        ++count;
    }
    return count;
}

// Encodes the records; false when the writer fails.
bool encodeInfoRecords(const DmGeoRecord0 (&records)[infoRecordCount], char (&buffer)[256])
{
    FilePtr out(fmemopen(buffer, sizeof buffer, "wb"), std::fclose);
    if (!out) return false;
    for (const DmGeoRecord0 &record : records) {
        geoRecord0 = record;
        if (dmPutGeoRecord(out.get(), 0) != 0) return false;
    }
    return std::fflush(out.get()) == 0 && std::ftell(out.get()) == long{infoRecordsSize};
}

enum class Replacement {
    done,
    failed,      // info is as it was
    impossible,  // not made, or not with info's owner and group: nothing changed
};

// Creates the replacement with info's owner, group and permission bits and
// the given content, flushes it to disk, then renames it over info.  A
// replacement for a link, which is a file of its own, is made even when
// it cannot get the owner and group of the link's target.
Replacement replaceInfo(const InfoFile &info, const char *bytes, size_t length)
{
    const struct stat &status = info.status;
    const mode_t mode = status.st_mode & 07777;
    armInterruptCleanup(newInfoName);
    Descriptor fd(open(newInfoName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
    if (fd.get() < 0) {
        disarmInterruptCleanup();  // the name belongs to something else
        return Replacement::impossible;
    }
    // A new file gets the owner and group of whoever runs this (or the
    // directory's group); giving it info's may not be allowed.
    struct stat created;
    if (fstat(fd.get(), &created) != 0) {
        dropInterruptCleanupFile();
        return Replacement::failed;
    }
    bool chown = created.st_uid != status.st_uid || created.st_gid != status.st_gid;
    if (chown && fchown(fd.get(), status.st_uid, status.st_gid) != 0) {
        if (!info.link) {
            dropInterruptCleanupFile();
            return Replacement::impossible;
        }
        chown = false;
    }
    bool ok = true;
    if (chown || (mode & ~creationMask()) != mode) ok = fchmod(fd.get(), mode) == 0;
    ok = ok && write(fd.get(), bytes, length) == static_cast<ssize_t>(length);
    ok = ok && fsync(fd.get()) == 0;
    ok = close(fd.release()) == 0 && ok;
    ok = ok && std::rename(newInfoName, "info") == 0;
    if (!ok) dropInterruptCleanupFile();
    disarmInterruptCleanup();
    return ok ? Replacement::done : Replacement::failed;
}

// Writes the records over the start of info in one write, then cuts the
// file after them.  Stopped between the two, info holds the records and
// its old tail.  A write that stops short puts back the bytes it
// overwrote, as far as they are known; false then.
bool rewriteInPlace(const InfoFile &info, const char *old, size_t oldLength, bool whole, const char *bytes)
{
    const int fd = info.fd.get();
    const ssize_t written = pwrite(fd, bytes, infoRecordsSize, 0);
    if (written != static_cast<ssize_t>(infoRecordsSize)) {
        if (written > 0) {
            const size_t overwritten = static_cast<size_t>(written);
            pwrite(fd, old, std::min(overwritten, oldLength), 0);
            if (whole && overwritten > oldLength) ftruncate(fd, static_cast<off_t>(oldLength));
        }
        return false;
    }
    // The records reach the disk before the file is cut after them.
    if (fdatasync(fd) != 0) return false;
    return info.status.st_size <= off_t{infoRecordsSize} || ftruncate(fd, off_t{infoRecordsSize}) == 0;
}

}  // namespace

void rewriteInfo(const char *cell)
{
    InfoFile info;
    openInfo(info, cell);

    char prefix[4096];
    ssize_t n = readPrefix(info.fd.get(), prefix, sizeof prefix);
    if (n < 0) message(MSG_CANNOT_REWRITE_INFO, cell);
    const size_t prefixLength = static_cast<size_t>(n);
    const bool whole = prefixLength < sizeof prefix;

    DmGeoRecord0 records[infoRecordCount];
    if (decodeInfoRecords(info, prefix, prefixLength, whole, records, cell) < infoRecordCount) return;
    if (!info.writable) message(MSG_CANNOT_REWRITE_INFO, cell);

    char bytes[256];
    if (!encodeInfoRecords(records, bytes)) message(MSG_CANNOT_REWRITE_INFO, cell);
    if (info.inPlace() && prefixLength >= infoRecordsSize && std::memcmp(prefix, bytes, infoRecordsSize) == 0) {
        if (info.status.st_size != off_t{infoRecordsSize} &&
            ftruncate(info.fd.get(), off_t{infoRecordsSize}) != 0)
            message(MSG_CANNOT_REWRITE_INFO, cell);
        return;
    }
    switch (replaceInfo(info, bytes, infoRecordsSize)) {
    case Replacement::done: return;
    case Replacement::impossible:
        if (info.inPlace() && rewriteInPlace(info, prefix, prefixLength, whole, bytes)) return;
        break;
    case Replacement::failed: break;
    }
    message(MSG_CANNOT_REWRITE_INFO, cell);
}

}  // namespace celltidy
