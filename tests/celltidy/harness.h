// Runs the celltidy binary as a user would: in a project directory, with an
// environment of its own, and records its standard output, standard error
// and exit status.
#ifndef CELLTIDY_HARNESS_H
#define CELLTIDY_HARNESS_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace celltidytest {

struct RunResult {
    int exitStatus = -1;    // -1 when ended by a signal
    int termSignal = 0;
    std::string out;
    std::string err;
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
};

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

// The end of every aborted run.
std::string aborted();

}  // namespace celltidytest

#endif
