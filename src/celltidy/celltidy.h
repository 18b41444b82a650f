// celltidy: removes tool-generated data from the cells of a design project.
// State and routines shared by the driver and the view passes.
#ifndef CELLTIDY_H
#define CELLTIDY_H

#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ddm.h"

namespace celltidy {

// A stdio file closed when it goes out of scope.
using FilePtr = std::unique_ptr<FILE, int (*)(FILE *)>;

// A file descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : _fd(fd) {}
    ~Descriptor() { reset(-1); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor(Descriptor &&other) noexcept : _fd(other.release()) {}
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

// Message numbers of the message table.  A negative number passed to
// message() makes the message a warning.
enum Message {
    MSG_TEXT = 0,
    MSG_SIGNAL = 1,
    MSG_DMI_ERROR = 2,
    MSG_NO_VIEW = 3,
    MSG_NO_CORE = 4,
    MSG_CANNOT_STAT = 5,
    MSG_CANNOT_OPEN_DIR = 6,
    MSG_CANNOT_UNLINK = 7,
    MSG_CANNOT_REWRITE_INFO = 8,
    MSG_EXCLUDED = 9,
    MSG_CANNOT_CHDIR = 10,
    MSG_UNKNOWN = 11,
    MSG_USAGE = 12,
    MSG_PROGRAM_NAME = 13,
};

extern const char *const messageTable[14];

// The name every message shows, whatever name the program was run by.
inline const char *programName() { return messageTable[MSG_PROGRAM_NAME]; }

// Option counters (one per letter, incremented per occurrence) and the cell
// names of the command line.
struct Options {
    int a = 0, c = 0, e = 0, f = 0, l = 0, v = 0, V = 0;
    std::vector<std::string> cells;
    bool hasCellArguments = false;
};

extern Options options;
extern DmProjectKey *project;
extern bool noProjectData;

// Parses argv; returns the number of usage errors (already printed).
int parseOptions(int argc, char **argv, Options &out);

// Prints "celltidy: " and message |number| filled with argument.  A
// negative number is a warning and returns; any other aborts the run:
// "-- program aborted --", the DDM stopped, exit status 1.
void message(int number, const char *argument);
[[noreturn]] void abortRun(int number, const char *argument);

// Prints "celltidy: ", text and name, then a newline: the lines of -v and
// -V.  In name, and in the arguments of messages, bytes below 32 and 127
// are printed as a backslash and three octal digits, so that a name can
// neither forge a line nor send control sequences to a terminal.
void traceName(const char *text, const char *name);

// Whether a failed open ran into a limit of the process or the system
// (descriptors, memory): then nothing is known about the file, and the
// run must not go on as if it were missing.
bool hitLimit(int error);

// Opens name, relative to the working directory, with flags, without
// waiting on a FIFO or a device; -1 with errno EINVAL unless it is a
// regular file, whose status is then in status.
int openRegularFile(const char *name, int flags, struct stat &status);

// Catches SIGINT (unless ignored at start) and SIGTERM, ignores SIGQUIT,
// SIGHUP and SIGXFSZ.
void installSignalHandlers();

// Names a file (relative to the working directory) that an abort by signal
// removes before the process ends; disarmed once the file is out of danger.
void armInterruptCleanup(const char *path);
void disarmInterruptCleanup();
// Removes the armed file now (on the abort path) and disarms.
void dropInterruptCleanupFile();

// Changes the working directory, aborting with message 10 on failure.
void enterDirectory(const char *path);

// The project directory, held open for the run (without read access: a
// project may be entered without being listed).
int projectDirectory();

// Returns to the project directory after a cell (message 10 on failure).
void returnToProject();

// Rewrites the info stream of the current directory (a layout cell) to its
// three cell records; message 8 when that cannot be done.
void rewriteInfo(const char *cell);

// Unlinks an entry of the current directory, tracing it with -V; a failed
// unlink is silently ignored.
void removeEntry(const char *name);

// The view passes, in the order the driver runs them.
void cleanLayout();
void cleanCircuit();
void checkFloorplan();

}  // namespace celltidy

#endif
