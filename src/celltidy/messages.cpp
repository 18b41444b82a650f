// The message table, the warning/abort routine, the DDM error routine and
// the signal handling.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace

void message(int number, const char *argument)
{
    if (number >= 0) abortRun(number, argument);
    std::fprintf(stderr, "%s: ", programName());
    std::fprintf(stderr, messageText(number), argument != nullptr ? argument : "");
    std::fputc('\n', stderr);
}

void abortRun(int number, const char *argument)
{
    dropInterruptCleanupFile();
    std::fprintf(stderr, "%s: ", programName());
    std::fprintf(stderr, messageText(number), argument != nullptr ? argument : "");
    std::fprintf(stderr, "\n\n%s: -- program aborted --\n", programName());
    dmStop();
    std::exit(1);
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
}

}  // namespace celltidy

// The DDM's error routine: every DDM error ends the run.
extern "C" void dmOnError(const char *text)
{
    std::fprintf(stderr, "%s: ", celltidy::programName());
    dmReportError(text);
    celltidy::abortRun(celltidy::MSG_DMI_ERROR, "");
}
