// Small file helpers shared by the project, cell and stream modules: path
// composition that refuses to cut, bounded word reading, directory test.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

}  // namespace ddm
