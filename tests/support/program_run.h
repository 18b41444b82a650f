// Runs a built program as a user would: in a directory and an environment
// of its own, with its standard input on /dev/null or a file, and records its
// standard output, standard error and exit status.
#ifndef TESTS_PROGRAM_RUN_H
#define TESTS_PROGRAM_RUN_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testsupport {

struct RunResult {
    int exitStatus = -1;  // -1 when ended by a signal
    int termSignal = 0;
    bool timedOut = false;  // killed by the safety net, see RunOptions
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
    std::string program;
    std::string cwd;
    std::vector<std::string> args;
    // The file standard input reads; empty for /dev/null.
    std::string input;
    // Environment changes: a value sets the variable, nullopt unsets it.
    std::map<std::string, std::optional<std::string>> env;
    bool ignoreSigint = false;   // start the program with SIGINT ignored
    bool ignoreSigchld = false;  // start the program with SIGCHLD ignored
    // Descriptors among 0, 1 and 2 that the program starts with closed; a
    // closed 1 or 2 records nothing.  Every descriptor above 2 is always
    // closed: the program starts with 0, 1 and 2 alone.
    std::vector<int> closed;
    // Resource limits (soft and hard) the program starts with.
    std::vector<std::pair<int, rlim_t>> limits;
    std::optional<RunAs> runAs;
    // A host name of the program's own (in a namespace of its own).
    std::optional<std::string> hostname;
    // Called with the child's pid after the fork and before the program is
    // started (the child waits meanwhile), e.g. to prepare files whose names
    // depend on the pid.
    std::function<void(int pid)> beforeStart;
    // Called with the child's pid while it runs (before its output is read
    // to the end), e.g. to send it a signal.
    std::function<void(int pid)> whileRunning;
    // A safety net for programs that would hang: after this long the
    // program is killed and the result marked timedOut.
    int timeoutSeconds = 300;
};

RunResult run(const RunOptions &options);

// Whether runs may be given a host name of their own.
bool canSetHostname();

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string &path);

}  // namespace testsupport

#endif
