// The rewrite of a layout cell's info stream to its three cell records.
//
// The new content goes to a file beside info that is then renamed over it,
// so an interrupt, a full disk or a failed write leaves the old info or the
// new one, never a truncated file.  The records are decoded from and
// encoded into memory, which keeps the work per cell to a handful of
// system calls.
#include <cerrno>
#include <cstdio>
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

using FilePtr = std::unique_ptr<FILE, int (*)(FILE *)>;

class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0) close(_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return _fd; }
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

// Decodes the cell records at the start of info (opened as fd, whose size
// is known).  Returns how many of the three were there.
int readInfoRecords(int fd, const struct stat &status, DmGeoRecord0 (&records)[infoRecordCount],
                    const char *cell)
{
    // Canonical records take 195 bytes; a small file is decoded from
    // memory, anything larger is read as a stream.
    char prefix[4096];
    FilePtr in(nullptr, std::fclose);
    if (status.st_size > 0 && static_cast<size_t>(status.st_size) < sizeof prefix) {
        ssize_t n = readPrefix(fd, prefix, sizeof prefix);
        if (n < 0) message(MSG_CANNOT_REWRITE_INFO, cell);
        if (n == 0) return 0;
        in.reset(fmemopen(prefix, static_cast<size_t>(n), "rb"));
    } else if (status.st_size > 0) {
        in.reset(fdopen(dup(fd), "rb"));
    } else {
        return 0;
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
bool encodeInfoRecords(const DmGeoRecord0 (&records)[infoRecordCount], char (&buffer)[256],
                       size_t &length)
{
    FilePtr out(fmemopen(buffer, sizeof buffer, "wb"), std::fclose);
    if (!out) return false;
    for (const DmGeoRecord0 &record : records) {
        geoRecord0 = record;
        if (dmPutGeoRecord(out.get(), 0) != 0) return false;
    }
    if (std::fflush(out.get()) != 0) return false;
    long end = std::ftell(out.get());
    if (end < 0) return false;
    length = static_cast<size_t>(end);
    return length == infoRecordsSize;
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

// Opens info for update, so that a write-protected info is noticed as it
// would be if it were rewritten in place; failing that for reading only,
// since such a file may still hold fewer than three records and be left.
int openInfo(bool &writable)
{
    int fd = open("info", O_RDWR | O_NOCTTY | O_CLOEXEC);
    writable = fd >= 0;
    return writable ? fd : open("info", O_RDONLY | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

void rewriteInfo(const char *cell)
{
    bool writable = false;
    Descriptor fd(openInfo(writable));
    struct stat status;
    if (fd.get() < 0 || fstat(fd.get(), &status) != 0) message(MSG_CANNOT_REWRITE_INFO, cell);

    DmGeoRecord0 records[infoRecordCount];
    if (readInfoRecords(fd.get(), status, records, cell) < infoRecordCount) return;
    if (!writable) message(MSG_CANNOT_REWRITE_INFO, cell);

    char bytes[256];
    size_t length = 0;
    if (!encodeInfoRecords(records, bytes, length) || !replaceInfo(status, bytes, length))
        message(MSG_CANNOT_REWRITE_INFO, cell);
}

}  // namespace celltidy
