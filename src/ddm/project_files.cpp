// Files of a project beside .dmrc: the project list, the project data file
// .dmxdata, the expansion of environment variables, and dmQueryProject.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "ddm_internal.h"

namespace {

// The project list is returned in a library-owned table that the next
// call overwrites; the strings live in words, the table points into them.
constexpr size_t projectListSlots = 128;
std::array<std::string, projectListSlots> projectWords;
std::array<char *, projectListSlots> projectList;

bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Appends text to out (capacity bytes, used so far), cutting what does
// not fit.
void appendCut(char *out, size_t capacity, size_t &used, std::string_view text)
{
    size_t n = std::min(text.size(), capacity - 1 - used);
    std::memcpy(out + used, text.data(), n);
    used += n;
    out[used] = '\0';
}

void appendVariable(char *out, size_t capacity, size_t &used, const std::string &name)
{
    if (const char *value = std::getenv(name.c_str())) {
        appendCut(out, capacity, used, value);
        return;
    }
    char text[256];
    _dmSprintf(text, sizeof text, "_dmProjectlist: The environment variable \"%s\" is not set!",
               name.c_str());
    dmOnError(text);
}

// A .dmxdata path in the project directory, or false (errno set).
bool projectDataPath(DmProjectKey *key, std::span<char> path)
{
    if (!ddm::isValidProjectKey(key)) {
        errno = EINVAL;
        return false;
    }
    return ddm::joinPath(path, {key->path, ".dmxdata"});
}

}  // namespace

extern "C" {

char *dmExpandVariables(const char *text)
{
    static char out[DM_MAXPATHLEN];
    size_t used = 0;
    out[0] = '\0';
    std::string_view rest = text != nullptr ? text : "";
    while (!rest.empty()) {
        if (rest[0] != '$') {
            appendCut(out, sizeof out, used, rest.substr(0, 1));
            rest.remove_prefix(1);
            continue;
        }
        rest.remove_prefix(1);
        if (!rest.empty() && rest[0] == '$') {
            appendCut(out, sizeof out, used, "$");
            rest.remove_prefix(1);
        } else if (!rest.empty() && rest[0] == '{') {
            size_t close = rest.find('}');
            std::string name(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
            rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
            appendVariable(out, sizeof out, used, name);
        } else {
            size_t length = 0;
            while (length < rest.size() && isNameCharacter(rest[length])) ++length;
            appendVariable(out, sizeof out, used, std::string(rest.substr(0, length)));
            rest.remove_prefix(length);
        }
    }
    return out;
}

char **_dmProjectlist(DmProjectKey *key)
{
    if (!ddm::isValidProjectKey(key)) {
        ddm::report(8, "project key");
        return nullptr;
    }
    // The project path is taken literally: a directory name holding "$"
    // must not redirect the library to another file.
    char path[DM_MAXPATHLEN];
    std::unique_ptr<FILE, int (*)(FILE *)> file(nullptr, std::fclose);
    if (ddm::joinPath(path, {key->path, "projlist"})) file.reset(std::fopen(path, "r"));
    if (!file) {
        ddm::report(30, "_dmProjectlist: no projlist");
        return nullptr;
    }

    char word[DM_MAXPATHLEN];
    size_t count = 0;
    while (ddm::readWord(file.get(), word)) {
        if (word[0] == '#') continue;
        if (count == projectListSlots - 1)
            dmFatal("_dmProjectlist: too many projects", nullptr, nullptr);
        projectWords[count] = word;
        projectList[count] = projectWords[count].data();
        ++count;
    }
    projectList[count] = nullptr;
    return projectList.data();
}

FILE *dmProjectDataOpen(DmProjectKey *key, const char *mode)
{
    char path[DM_MAXPATHLEN];
    if (mode == nullptr || mode[0] == '\0' || !projectDataPath(key, path)) return nullptr;
    // Untranslated mode: the letter, "b", then "+" when asked for.  Only
    // a regular file counts as the project data.
    char actual[4] = {mode[0], 'b', mode[1] == '+' ? '+' : '\0', '\0'};
    return ddm::openRegularFile(path, actual);
}

int dmProjectDataStat(DmProjectKey *key, struct stat *status)
{
    char path[DM_MAXPATHLEN];
    if (!projectDataPath(key, path)) return -1;
    return stat(path, status);
}

int dmProjectDataRemove(DmProjectKey *key)
{
    char path[DM_MAXPATHLEN];
    if (!projectDataPath(key, path)) return -1;
    return unlink(path);
}

void *dmQueryProject(int kind, DmProjectKey *key, ...)
{
    va_list args;
    va_start(args, key);
    void *result = nullptr;
    switch (kind) {
    case 0:
        result = _dmImportedCelllist(key, va_arg(args, const char *));
        break;
    case 1:
        result = _dmCellEquivalence();
        break;
    case 3:
        result = _dmCelllist(key, va_arg(args, const char *));
        break;
    case 4:
        result = _dmProjectlist(key);
        break;
    case 2:
        result = dmProjectProcess(key);
        break;
    case 7: {
        const char *file = va_arg(args, const char *);
        if (ddm::isValidProjectKey(key))
            result = _dmGetProcPath(key->processId, file, key);
        else
            ddm::report(8, "project key");
        break;
    }
    case 8: {
        const char *cell = va_arg(args, const char *);
        const char *view = va_arg(args, const char *);
        result = reinterpret_cast<void *>(static_cast<intptr_t>(_dmCellIsRoot(key, cell, view)));
        break;
    }
    case 9: {
        const char *cell = va_arg(args, const char *);
        const char *view = va_arg(args, const char *);
        result = _dmFatherCell(key, cell, view);
        break;
    }
    default:
        break;
    }
    va_end(args);
    return result;
}

}  // extern "C"
