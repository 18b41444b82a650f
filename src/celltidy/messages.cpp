// The message table, the warning/abort routine, the DDM error routine and
// the signal handling.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "celltidy.h"

namespace celltidy {

const char *const messageTable[14] = {
    "%s",
    "interrupted due to signal: %s",
    "error in DMI function",
    "warning: %s: view does not exist",
    "cannot alloc core",
    "warning: %s: cannot stat",
    "warning: %s: cannot open dir",
    "warning: %s: cannot unlink",
    "error: %s: cannot rewrite \"info\"",
    "warning: %s: cell in \"exp_dat\", not processed",
    "error: %s: cannot chdir",
    "error: but cannot find error message",
    "\nUsage: %s [-aelcfvV] [cell ...]\n\n",
    "celltidy",
};

namespace {

const char *messageText(int number)
{
    int magnitude = number < 0 ? -number : number;
    return magnitude >= MSG_USAGE ? messageTable[MSG_UNKNOWN] : messageTable[magnitude];
}

// One line of output for standard error, gathered in a fixed buffer (no
// allocation: it may be the report of memory running out) and written in
// as few writes as it takes.
class ErrorLine {
public:
    ErrorLine() = default;
    ErrorLine(const ErrorLine &) = delete;
    ErrorLine &operator=(const ErrorLine &) = delete;
    ~ErrorLine() { flush(); }

    ErrorLine &text(std::string_view text)
    {
        for (char c : text) put(c);
        return *this;
    }

    // A name with each byte below 32 and 127 as a backslash and three
    // octal digits.
    ErrorLine &name(std::string_view name)
    {
        for (char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 32 && byte != 127) {
                put(c);
                continue;
            }
            put('\\');
            put(static_cast<char>('0' + (byte >> 6)));
            put(static_cast<char>('0' + (byte >> 3 & 7)));
            put(static_cast<char>('0' + (byte & 7)));
        }
        return *this;
    }

    // A message text with its "%s" filled with argument as a name.
    ErrorLine &message(const char *format, const char *argument)
    {
        for (const char *p = format; *p != '\0'; ++p) {
            if (p[0] == '%' && p[1] == 's') {
                name(argument != nullptr ? argument : "");
                ++p;
            } else {
                put(*p);
            }
        }
        return *this;
    }

private:
    void put(char c)
    {
        if (_length == sizeof _buffer) flush();
        _buffer[_length++] = c;
    }

    void flush()
    {
        if (_length > 0) std::fwrite(_buffer, 1, _length, stderr);
        _length = 0;
    }

    char _buffer[512];
    size_t _length = 0;
};

}  // namespace

void message(int number, const char *argument)
{
    if (number >= 0) abortRun(number, argument);
    ErrorLine().text(programName()).text(": ").message(messageText(number), argument).text("\n");
}

void abortRun(int number, const char *argument)
{
    dropInterruptCleanupFile();
    ErrorLine()
        .text(programName())
        .text(": ")
        .message(messageText(number), argument)
        .text("\n\n")
        .text(programName())
        .text(": -- program aborted --\n");
    dmStop();
    std::exit(1);
}

void traceName(const char *text, const char *name)
{
    ErrorLine().text(programName()).text(": ").text(text).name(name).text("\n");
}

// ---------------------------------------------------------------------
// Signals.  The handler may only use async-signal-safe calls, so the whole
// abort output is composed here from fixed pieces and written with write(2),
// and the process ends with _exit.  The DDM is not stopped from the
// handler: this program opens no cell keys, so stopping it would only
// release memory that the ending process gives back anyway.

namespace {

void writeAll(const char *text, size_t length)
{
    while (length > 0) {
        ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void writeText(const char *text) { writeAll(text, std::strlen(text)); }

// A file that an interrupted run must not leave behind (the half-written
// replacement of an info stream).
char cleanupPath[DM_MAXPATHLEN];
volatile sig_atomic_t cleanupArmed = 0;

extern "C" void onSignal(int signalNumber)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(signalNumber, &ignore, nullptr);

    char digits[16];
    size_t n = 0;
    for (int v = signalNumber; n == 0 || v > 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    char number[16];
    for (size_t i = 0; i < n; ++i) number[i] = digits[n - 1 - i];
    number[n] = '\0';

    if (cleanupArmed != 0) unlink(cleanupPath);

    writeText("\n");
    writeText(programName());
    writeText(": interrupted due to signal: ");
    writeText(number);
    writeText("\n\n");
    writeText(programName());
    writeText(": -- program aborted --\n");
    _exit(1);
}

void catchSignal(int signalNumber, const sigset_t &blocked)
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_mask = blocked;
    sigaction(signalNumber, &action, nullptr);
}

void ignoreSignal(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void armInterruptCleanup(const char *path)
{
    cleanupArmed = 0;
    std::snprintf(cleanupPath, sizeof cleanupPath, "%s", path);
    cleanupArmed = 1;
}

void disarmInterruptCleanup() { cleanupArmed = 0; }

void dropInterruptCleanupFile()
{
    if (cleanupArmed != 0) unlink(cleanupPath);
    cleanupArmed = 0;
}

void installSignalHandlers()
{
    // While one abort signal is handled the other is held back, so the
    // abort output is printed once.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);

    struct sigaction previous {};
    sigaction(SIGINT, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN) catchSignal(SIGINT, blocked);
    ignoreSignal(SIGQUIT);
    catchSignal(SIGTERM, blocked);
    ignoreSignal(SIGHUP);
    // A write beyond the file-size limit then fails with EFBIG, which the
    // info rewrite reports (message 8) after removing its replacement,
    // instead of ending the process with the replacement left behind.
    ignoreSignal(SIGXFSZ);
}

}  // namespace celltidy

// The DDM's error routine: every DDM error ends the run.
extern "C" void dmOnError(const char *text)
{
    std::fprintf(stderr, "%s: ", celltidy::programName());
    dmReportError(text);
    celltidy::abortRun(celltidy::MSG_DMI_ERROR, "");
}
