// The rewrite of a layout cell's info stream to its three cell records.
//
// Whatever happens during the rewrite (an interrupt, a full disk, a failed
// write), info is left either as it was or as the three records, never
// truncated short or half written:
//  - when the file already begins with the three records exactly as they
//    are written, cutting it after them (one truncate call) is the whole
//    rewrite;
//  - otherwise the records go to a new file beside info, which is renamed
//    over it with info's owner and permission bits.
// A symbolic link named info is replaced by a file of its own, so the
// rewrite never changes a file outside the cell.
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

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0) close(_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return _fd; }
    void reset(int fd)
    {
        if (_fd >= 0) close(_fd);
        _fd = fd;
    }
    int release()
    {
        int fd = _fd;
        _fd = -1;
        return fd;
    }

private:
    int _fd;
};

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
};

// Opens info for update, so that a write-protected info is noticed as it
// would be if it were rewritten in place; failing that for reading only,
// since such a file may still hold fewer than three records and be left.
// A link is read through but never opened for writing.
void openInfo(InfoFile &info, const char *cell)
{
    info.fd.reset(open("info", O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    info.writable = info.fd.get() >= 0;
    if (!info.writable) {
        info.link = errno == ELOOP;
        info.writable = info.link;
        info.fd.reset(open("info", O_RDONLY | O_NOCTTY | O_CLOEXEC));
    }
    if (info.fd.get() < 0 || fstat(info.fd.get(), &info.status) != 0)
        message(MSG_CANNOT_REWRITE_INFO, cell);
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

// Creates the replacement with info's owner and permission bits and the
// given content, then renames it over info.
bool replaceInfo(const struct stat &status, const char *bytes, size_t length)
{
    const mode_t mode = status.st_mode & 07777;
    armInterruptCleanup(newInfoName);
    Descriptor fd(open(newInfoName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
    if (fd.get() < 0) {
        disarmInterruptCleanup();  // the name belongs to something else
        return false;
    }
    bool chowned = false;
    if (status.st_uid != geteuid() || status.st_gid != getegid())
        chowned = fchown(fd.get(), status.st_uid, status.st_gid) == 0;
    bool ok = true;
    if (chowned || (mode & ~creationMask()) != mode) ok = fchmod(fd.get(), mode) == 0;
    ok = ok && write(fd.get(), bytes, length) == static_cast<ssize_t>(length);
    ok = close(fd.release()) == 0 && ok;
    ok = ok && std::rename(newInfoName, "info") == 0;
    if (!ok) dropInterruptCleanupFile();
    disarmInterruptCleanup();
    return ok;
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
    if (!info.link && prefixLength >= infoRecordsSize &&
        std::memcmp(prefix, bytes, infoRecordsSize) == 0) {
        if (info.status.st_size != off_t{infoRecordsSize} &&
            ftruncate(info.fd.get(), off_t{infoRecordsSize}) != 0)
            message(MSG_CANNOT_REWRITE_INFO, cell);
        return;
    }
    if (!replaceInfo(info.status, bytes, infoRecordsSize)) message(MSG_CANNOT_REWRITE_INFO, cell);
}

}  // namespace celltidy
