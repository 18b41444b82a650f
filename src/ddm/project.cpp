// Projects: the project key table, opening and closing projects, and the
// reader of the project description file .dmrc.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ddm_internal.h"

namespace {

// The key table grows in steps so that keys keep their slots cheaply.
constexpr size_t projectTableStep = 128;
std::vector<DmProjectKey *> projectKeys;

DmProjectKey *makeProjectKey()
{
    if (projectKeys.size() == projectKeys.capacity()) {
        try {
            projectKeys.reserve(projectKeys.capacity() + projectTableStep);
        } catch (const std::bad_alloc &) {
            dmFatal("_dmMk_projectkey: too many open projects", nullptr, nullptr);
        }
    }
    auto *key = new (std::nothrow) DmProjectKey{};
    if (key == nullptr) dmFatal("_dmMk_projectkey: cannot alloc key", nullptr, nullptr);
    key->index = static_cast<int32_t>(projectKeys.size());
    projectKeys.push_back(key);
    return key;
}

// Moves the last key into the freed slot, so the table stays dense.
void releaseProjectKey(DmProjectKey *key)
{
    DmProjectKey *last = projectKeys.back();
    projectKeys[key->index] = last;
    last->index = key->index;
    projectKeys.pop_back();
    ddm::retireCachedLists(key);
    // Process data (processData) may be shared with other keys and lives
    // as long as the process: it is not released here.
    std::free(key->fullPath);
    delete key;
}

DmProjectKey *findOpenProject(const char *fullPath)
{
    for (DmProjectKey *key : projectKeys)
        if (std::strcmp(key->fullPath, fullPath) == 0) return key;
    return nullptr;
}

// "/" and the host name (cut to 16 characters), computed once: project
// paths may be reached through an automounter directory named after the
// host, which the library leaves out of the paths it builds.
const std::string &hostPrefix()
{
    static const std::string prefix = [] {
        char host[256] = "";
        if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        host[sizeof host - 1] = '\0';
        return "/" + std::string(host).substr(0, 16);
    }();
    return prefix;
}

// ---- .dmrc ---------------------------------------------------------------

constexpr size_t dmrcLineMax = 1001;

// Reads one .dmrc line into line (dmrcLineMax + 1 bytes): printable
// characters only, a backslash read as a slash, ended by a newline (a
// carriage return just before it allowed), not empty, no blank at either
// end.  Stops at the first offending byte, so nothing unbounded is read.
bool readDmrcLine(FILE *file, char *line)
{
    size_t length = 0;
    for (;;) {
        int c = std::getc(file);
        if (c == '\r') c = std::getc(file) == '\n' ? '\n' : EOF;
        if (c == '\n') break;
        if (c == EOF || c < 32 || c > 126 || length == dmrcLineMax) return false;
        line[length++] = c == '\\' ? '/' : static_cast<char>(c);
    }
    line[length] = '\0';
    return length > 0 && line[0] != ' ' && line[length - 1] != ' ';
}

bool isDigits(const char *text)
{
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Converts a whole line as a double; false when anything is left over.
bool toReal(const char *text, double &value)
{
    char *end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

bool toInteger(const char *text, int32_t &value)
{
    char *end = nullptr;
    long number = std::strtol(text, &end, 10);
    value = static_cast<int32_t>(number);
    return end != text && *end == '\0';
}

// Reads the four lines of .dmrc into key; returns 0, 16 (bad format) or
// 33 (bad release).
int32_t readDmrc(FILE *file, DmProjectKey *key)
{
    char line[dmrcLineMax + 1];

    if (!readDmrcLine(file, line) || std::strlen(line) > 3 || !isDigits(line)) return 16;
    key->release = std::atoi(line);
    if (key->release != 3 && key->release != 301 && key->release != 302) return 33;

    if (!readDmrcLine(file, key->processPath)) return 16;
    if (key->processPath[0] >= '0' && key->processPath[0] <= '9') {
        if (std::strlen(key->processPath) > 5 || !isDigits(key->processPath)) return 16;
        key->processId = std::atoi(key->processPath);
        key->processPath[0] = '\0';
    } else {
        key->processId = -9;
    }

    if (!readDmrcLine(file, line) || std::strlen(line) > 20 || !toReal(line, key->dmrcReal)) return 16;
    if (!readDmrcLine(file, line) || std::strlen(line) > 5 || !toInteger(line, key->dmrcInteger))
        return 16;
    return 0;
}

// ---- opening ------------------------------------------------------------

// The absolute candidate path of a project name: the name itself, or the
// base ($CWD, else the working directory) and the name.  False with errno
// set when the base cannot be read or the result does not fit.
bool candidatePath(const char *name, std::span<char> candidate)
{
    if (name[0] == '/') return ddm::joinPath(candidate, {name});
    char cwd[DM_MAXPATHLEN];
    const char *base = std::getenv("CWD");
    if (base == nullptr) {
        if (getcwd(cwd, sizeof cwd) == nullptr) return false;
        base = cwd;
    }
    return ddm::joinPath(candidate, {base, name});
}

// Resolves candidate to the canonical path by changing into it and reading
// the working directory, then changes back.
bool resolvePath(const char *candidate, std::span<char> resolved)
{
    char saved[DM_MAXPATHLEN];
    if (getcwd(saved, sizeof saved) == nullptr) return false;
    if (chdir(candidate) != 0) return false;
    bool ok = getcwd(resolved.data(), resolved.size()) != nullptr;
    int savedErrno = errno;
    if (chdir(saved) != 0) return false;
    errno = savedErrno;
    return ok;
}

// Fills the key's path fields from the resolved (absolute) path.
void setPaths(DmProjectKey *key, const char *resolved)
{
    key->fullPath = dmStrDup(resolved);
    if (key->fullPath == nullptr) dmFatal("_dmMk_projectkey: cannot alloc key", nullptr, nullptr);
    key->path = key->fullPath + ddm::projectPathStart(key->fullPath, hostPrefix());
    key->name = std::strrchr(key->path, '/') + 1;
}

// Opens and reads .dmrc; on failure reports, and the caller releases the key.
bool loadDmrc(DmProjectKey *key)
{
    char dmrcPath[DM_MAXPATHLEN];
    std::unique_ptr<FILE, int (*)(FILE *)> file(nullptr, std::fclose);
    if (ddm::joinPath(dmrcPath, {key->path, ".dmrc"}))
        file.reset(ddm::openRegularFile(dmrcPath, (key->mode == 2) ? "r+" : "r"));
    if (!file) {
        ddm::report(32, key->path);
        return false;
    }
    int32_t error = readDmrc(file.get(), key);
    if (error != 0) {
        file.reset();
        ddm::report(error, dmrcPath);
        return false;
    }
    return true;
}

}  // namespace

namespace ddm {

size_t hostPrefixLength(std::string_view path, std::string_view prefix)
{
    // A prefix must end at a path separator: host "ho" must not turn
    // "/home/x" into the relative "me/x".
    if (prefix.size() <= 1 || path.size() <= prefix.size()) return 0;
    if (!path.starts_with(prefix) || path[prefix.size()] != '/') return 0;
    return prefix.size();
}

size_t projectPathStart(const char *resolved, std::string_view prefix)
{
    // A path that merely begins with the host's name may lead elsewhere
    // without it (host "tmp": /tmp/tmp/x and /tmp/x); the prefix is left
    // out only when both name the same directory.
    const size_t length = hostPrefixLength(resolved, prefix);
    if (length == 0) return 0;
    struct stat whole, stripped;
    if (stat(resolved, &whole) != 0 || stat(resolved + length, &stripped) != 0) return 0;
    return whole.st_dev == stripped.st_dev && whole.st_ino == stripped.st_ino ? length : 0;
}

bool isValidProjectKey(const DmProjectKey *key)
{
    // Searched by address rather than read through key->index, so that a
    // released key is recognised without touching freed memory.
    if (key == nullptr) return false;
    for (const DmProjectKey *open : projectKeys)
        if (open == key) return projectKeys[key->index] == key;
    return false;
}

std::span<DmProjectKey *const> openProjectKeys() { return projectKeys; }

void closeAllProjects()
{
    while (!projectKeys.empty()) dmCloseProject(projectKeys.back(), DM_ABANDON);
}

}  // namespace ddm

extern "C" {

DmProjectKey *dmOpenProject(const char *name, int mode)
{
    if (!ddm::isStarted()) {
        ddm::report(34, "dmOpenProject");
        return nullptr;
    }
    if (name == nullptr || name[0] == '\0') {
        ddm::report(5, "");
        return nullptr;
    }
    hostPrefix();

    char candidate[DM_MAXPATHLEN];
    char resolved[DM_MAXPATHLEN];
    if (!candidatePath(name, candidate) || !resolvePath(candidate, resolved)) {
        ddm::report(1, "dmOpenProject");
        return nullptr;
    }
    if (resolved[0] != '/') {
        ddm::report(5, resolved);
        return nullptr;
    }
    if (DmProjectKey *open = findOpenProject(resolved)) {
        dmErrorNumber = 25;
        return open;
    }

    dmErrorNumber = 0;
    DmProjectKey *key = makeProjectKey();
    key->mode = mode;
    setPaths(key, resolved);
    key->programName = ddm::startedProgramName();
    if (!loadDmrc(key)) {
        releaseProjectKey(key);
        return nullptr;
    }
    dmApplyRelease(key);
    return key;
}

int dmCloseProject(DmProjectKey *key, int mode)
{
    if (!ddm::isValidProjectKey(key)) {
        ddm::report(8, "dmCloseProject");
        return -1;
    }
    if (mode < DM_KEEP || mode > DM_ABANDON) {
        ddm::report(3, "dmCloseProject");
        return -1;
    }
    if (mode != DM_KEEP) releaseProjectKey(key);
    return 0;
}

int dmCheckProjectKey(DmProjectKey *key)
{
    if (ddm::isValidProjectKey(key)) return 0;
    dmErrorNumber = 8;
    return -1;
}

}  // extern "C"
