// Start-up and shutdown of the library, the installation root, the error
// number with its message table, error reports and the two text helpers.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "ddm_internal.h"
#include "libstd/threads.h"

extern "C" {
// The number of the last error reported; report, reportAt, _dmSprintf and the message routines
// read or set it, and it is never cleared here.
int32_t dmErrorNumber = 0;
// Filled by dmStart with the directory ZYDPATH resolves to, as getcwd gives it there, with every
// backslash turned into a slash.
char dmInstallRoot[DM_MAXPATHLEN] = "";
}

namespace {

bool started = false;
// Owned copy of the name given to dmStart, freed and replaced on each later start.
char *programName = nullptr;

constexpr const char *zydpathAdvice = "Please set your environment ZYDPATH correctly.";

constexpr const char *messages[] = {
    "DDM error number 0",
    "error in system call",
    "DDM internal error",
    "bad arguments to DDM function call",
    "mode is invalid for key",
    "bad project",
    "bad view",
    "cell does not exist",
    "bad key",
    "cell is already checked out",
    "cannot open primary file for writing",
    "illegal recursion",
    "cell already exists",
    "cannot open technology file",
    "dmPutDesignData write error",
    "dmGetDesignData read error",
    "bad format",
    "unknown process id",
    "cannot access process data",
    "no more core",
    "process data read error",
    "bad current view",
    "bad name",
    "view does not exist",
    "view already exists",
    "project is locked",
    "cannot open file",
    "bad DDM environment",
    "no celllist present",
    "already initialized",
    "no project list present",
    "no imported celllist present",
    "cannot open file .dmrc",
    "bad release",
    "not yet initialized",
    "design manager error",
    "design manager rejects request",
    "cell is not a root",
    "no father cell",
    "no/wrong celltype",
    "no/wrong interfacetype",
    "no/wrong mask present",
};
// Keeps the table in step with composeErrorText, which indexes entries 1 to 41 only.
static_assert(std::size(messages) == 42);

// Appends text to buffer (holding used characters of capacity bytes),
// cutting it so that the terminating NUL always fits.
void append(char *buffer, size_t capacity, size_t &used, std::string_view text)
{
    // With no room at all even the NUL cannot be written, so nothing is touched.
    if (capacity == 0) return;
    // Holds because used never exceeds capacity - 1: each call copies at most the room left.
    size_t room = capacity - 1 - used;
    size_t n = text.size() < room ? text.size() : room;
    std::memcpy(buffer + used, text.data(), n);
    used += n;
    buffer[used] = '\0';
}

// The message part of a report: the table's text or "DMI error number: %d",
// and for error 1 with a positive errno the system's text.  Returns the
// number of characters written.
size_t composeErrorText(char *buffer, size_t capacity, int savedErrno)
{
    size_t used = 0;
    buffer[0] = '\0';
    // Errors 0, negative numbers and anything above 41 fall to the numbered form, so error 0 reads
    // "DMI error number: 0".
    if (dmErrorNumber >= 1 && dmErrorNumber <= 41) {
        append(buffer, capacity, used, messages[dmErrorNumber]);
    } else {
        char number[32];
        std::snprintf(number, sizeof number, "DMI error number: %d", dmErrorNumber);
        append(buffer, capacity, used, number);
    }
    // Only a system-call error carries the errno text, for example "error in system call: No such
    // file or directory".
    if (dmErrorNumber == 1 && savedErrno > 0) {
        append(buffer, capacity, used, ": ");
        append(buffer, capacity, used, std::strerror(savedErrno));
    }
    return used;
}

}  // namespace

namespace ddm {

void report(int32_t error, const char *text)
{
    dmErrorNumber = error;
    dmOnError(text);
}

void reportAt(int32_t error, const char *context, const char *detail)
{
    dmErrorNumber = error;
    dmReportAt(context, detail);
}

bool isStarted() { return started; }

const char *startedProgramName() { return programName != nullptr ? programName : "unknown"; }

}  // namespace ddm

extern "C" {

int dmStart(const char *name)
{
    // A second start while started keeps the first program name and installation root.
    if (started) return 0;
    libstd::initialize();

    dmStrFree(programName);
    programName = dmStrDup(name != nullptr ? name : "unknown");

    // A missing ZYDPATH ends the process with status 1, as does each failure below.
    const char *zydpath = std::getenv("ZYDPATH");
    if (zydpath == nullptr) {
        std::fprintf(stderr, "Cannot get environment ZYDPATH.\n%s\n", zydpathAdvice);
        std::exit(1);
    }

    // ZYDPATH is made absolute by changing into it and asking getcwd, then the caller's directory
    // is restored so the process sees no change.
    char cwd[DM_MAXPATHLEN];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        std::fputs("Cannot get cwd correctly.\n", stderr);
        std::exit(1);
    }
    if (chdir(zydpath) != 0) {
        std::fprintf(stderr, "Cannot chdir to ZYDPATH `%s'.\n%s\n", zydpath, zydpathAdvice);
        std::exit(1);
    }
    if (getcwd(dmInstallRoot, sizeof dmInstallRoot) == nullptr) {
        std::fprintf(stderr, "Cannot get the ZYDPATH.\n%s\n", zydpathAdvice);
        std::exit(1);
    }
    if (chdir(cwd) != 0) {
        std::fprintf(stderr, "Cannot chdir to cwd `%s'.\n", cwd);
        std::exit(1);
    }
    for (char *p = dmInstallRoot; *p != '\0'; ++p)
        if (*p == '\\') *p = '/';

    // Set only after every step has succeeded, since any failure exits instead of returning.
    started = true;
    return 0;
}

int dmStop(void)
{
    if (!started) return 0;
    // Cleared first, so a nested or repeated dmStop, as from dmFatal, returns at once.
    started = false;
    // Cell keys go before the projects that are then closed, in the order the header gives.
    ddm::abandonAllCellKeys();
    ddm::closeAllProjects();
    // The next start may name another installation and other projects.
    ddm::forgetProcessDirectory();
    ddm::dropFatherIndexes();
    return 0;
}

void dmReportAt(const char *context, const char *detail)
{
    char text[256];
    // A result longer than 255 characters is cut to fit the buffer.
    _dmSprintf(text, sizeof text, "%s: %s", context, detail);
    dmOnError(text);
}

void dmReportError(const char *text)
{
    // Taken before any call here can change errno, so error 1 shows the system's text for the
    // failure itself.
    int savedErrno = errno;
    char body[512];
    composeErrorText(body, sizeof body, savedErrno);
    if (text != nullptr) std::fprintf(stderr, "%s: ", text);
    std::fputs(body, stderr);
    // Error 18 adds advice about ZYDPATH and the second line of .dmrc.
    if (dmErrorNumber == 18) {
        std::fputs("\n   Check the value of the variable 'ZYDPATH' and/or"
                   "\n   the process id or path on the second line in the .dmrc file",
                   stderr);
    }
    std::fputc('\n', stderr);
}

char *dmErrorText(void)
{
    // One shared buffer: each call overwrites the text an earlier caller holds, and 128 bytes cut
    // longer messages.
    static char buffer[128];
    composeErrorText(buffer, sizeof buffer, errno);
    return buffer;
}

void dmFatal(const char *format, const char *arg1, const char *arg2)
{
    char text[DM_MAXPATHLEN];
    _dmSprintf(text, sizeof text, format, arg1, arg2);
    std::fprintf(stderr, "fatal error in function %s\n", text);
    // Keys and projects are released through dmStop before the process exits with status 2.
    dmStop();
    std::exit(2);
}

int _dmSprintf(char *buffer, size_t bufferSize, const char *format, ...)
{
    if (bufferSize == 0) return 0;
    size_t used = 0;
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    int result = 0;
    // Only %s and %d are understood; "%s" with a null argument gives "(null)", and "%d" reads an
    // int32_t, so "%s: %d" with "x" and 5 gives "x: 5".
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            append(buffer, bufferSize, used, std::string_view(p, 1));
            continue;
        }
        if (p[1] == 's') {
            const char *s = va_arg(args, const char *);
            append(buffer, bufferSize, used, s != nullptr ? s : "(null)");
            ++p;
        } else if (p[1] == 'd') {
            char number[16];
            std::snprintf(number, sizeof number, "%d", va_arg(args, int32_t));
            append(buffer, bufferSize, used, number);
            ++p;
        } else {
            // Any other conversion, a "%%" or a lone "%" at the end sets error 2, reports the rest
            // of the format and stops; the buffer keeps the text composed so far and -1 is
            // returned.
            dmErrorNumber = 2;
            dmReportAt("_dmSprintf", p + 1);
            result = -1;
            break;
        }
    }
    va_end(args);
    return result;
}

char *dmStrDup(const char *text)
{
    // Gives null for null input and also when malloc fails, so callers cannot tell the two apart
    // by the result.
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

void dmStrFree(char *text) { std::free(text); }

}  // extern "C"
