// Small file helpers shared by the project, cell and stream modules: path
// composition that refuses to cut, bounded word reading, directory test,
// opening regular files only.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ddm_internal.h"

namespace ddm {

bool joinPath(std::span<char> buffer, std::initializer_list<std::string_view> parts)
{
    if (buffer.empty()) return false;
    size_t used = 0;
    bool first = true;
    for (std::string_view part : parts) {
        size_t needed = part.size() + (first ? 0 : 1);
        if (used + needed >= buffer.size()) {
            buffer[0] = '\0';
            errno = ENAMETOOLONG;
            return false;
        }
        if (!first) buffer[used++] = '/';
        std::memcpy(buffer.data() + used, part.data(), part.size());
        used += part.size();
        first = false;
    }
    buffer[used] = '\0';
    return true;
}

bool readWord(FILE *file, std::span<char> buffer)
{
    int c;
    do {
        c = std::getc(file);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return false;

    size_t used = 0;
    for (; c != EOF && !std::isspace(c); c = std::getc(file)) {
        if (used + 1 < buffer.size()) buffer[used++] = static_cast<char>(c);
    }
    buffer[used] = '\0';
    return true;
}

bool isDirectory(const char *path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

FILE *openRegularFile(const char *path, const char *mode)
{
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = update ? O_RDWR : O_WRONLY;
    switch (mode[0]) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= O_CREAT; break;  // emptied once known to be regular
    case 'a': flags |= O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    // Non-blocking, so that a FIFO without a writer or a device that waits
    // does not hold up the open; for a regular file the flag changes
    // nothing and is dropped again below.
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat status;
    bool ok = fstat(fd, &status) == 0;
    if (ok && !S_ISREG(status.st_mode)) {
        ok = false;
        errno = EINVAL;
    }
    ok = ok && (mode[0] != 'w' || ftruncate(fd, 0) == 0);
    const int fileFlags = ok ? fcntl(fd, F_GETFL) : -1;
    ok = fileFlags >= 0 && fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) == 0;
    FILE *file = ok ? fdopen(fd, mode) : nullptr;
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool hitLimit(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENAMETOOLONG;
}

}  // namespace ddm
