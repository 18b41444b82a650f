// Runs the celltidy binary as a user would: in a project directory, with an
// environment of its own, and records its standard output, standard error
// and exit status.
#ifndef CELLTIDY_HARNESS_H
#define CELLTIDY_HARNESS_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace celltidytest {

struct RunResult {
    int exitStatus = -1;    // -1 when ended by a signal
    int termSignal = 0;
    bool timedOut = false;  // killed after RunOptions::timeoutSeconds
    std::string out;
    std::string err;
};

// Who runs the program, for runs without the superuser's rights.
struct RunAs {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;  // supplementary groups
};

struct RunOptions {
    std::string program = CELLTIDY_BINARY;
    std::string cwd;
    std::vector<std::string> args;
    // Environment changes: a value sets the variable, nullopt unsets it.
    std::map<std::string, std::optional<std::string>> env;
    bool ignoreSigint = false;  // start the program with SIGINT ignored
    // Called with the child's pid while it runs (before its output is read
    // to the end), e.g. to send it a signal.
    std::function<void(int pid)> whileRunning;
    // Descriptors (of 0, 1, 2) closed when the program starts; every other
    // descriptor above 2 is always closed.
    std::vector<int> closedDescriptors;
    // Resource limits (soft and hard) the program starts with.
    std::vector<std::pair<int, rlim_t>> limits;
    std::optional<RunAs> runAs;
    // A host name of the program's own (in a namespace of its own).
    std::optional<std::string> hostname;
    // A run that takes longer is killed (and timedOut set).
    int timeoutSeconds = 120;
};

// Whether runs may be given a host name of their own.
bool canSetHostname();

RunResult run(const RunOptions &options);

// A scratch area holding an installation tree ("install", named by
// ZYDPATH) and a project directory ("project") with a .dmrc and the three
// views, each with an empty cell list.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    const std::string &root() const { return _root; }
    std::string install() const { return _root + "/install"; }
    std::string project() const { return _root + "/project"; }

    // Writes a file below the project (parents created).
    void write(const std::string &relative, const std::string &bytes) const;
    void mkdir(const std::string &relative) const;

    // Runs celltidy in the project with ZYDPATH set to the installation.
    RunResult celltidy(std::vector<std::string> args) const;

    // Every entry below the project as "path size" lines (directories end
    // in "/"), sorted: the state of the files a run left.
    std::string tree() const;

private:
    std::string _root;
};

std::string readFile(const std::string &path);

// The three format-0 cell records of an info stream packed with format,
// then trailer, standing for the info2/info3 parts that a tool appended.
// Packed with "WWWW" the records are as the library writes them; with
// "DDDD" they hold the same values in a shorter form that other writers
// may have left: readable, but not as the library writes them.
std::string infoBytes(int64_t base, const std::string &trailer = std::string(146, '\x5a'),
                      const char *format = "WWWW");
std::string looseInfoBytes(int64_t base);

// A directory outside the project, filled with files named like those a
// run removes or rewrites (and a view with a cell), which a run must leave
// exactly as it was.
class Decoy {
public:
    explicit Decoy(std::string path);
    const std::string &path() const { return _path; }
    // Takes the present state as the one to keep (after a test added to it).
    void remember();
    // What differs from the remembered state; empty when untouched.
    std::string changes() const;

private:
    std::string state() const;
    std::string _path;
    std::string _remembered;
};

// The end of every aborted run.
std::string aborted();

}  // namespace celltidytest

#endif
