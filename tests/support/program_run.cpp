#include "program_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Reads both pipes to their end without letting either fill up, and closes
// them.  Answers false when the deadline passed first.
bool drain(int outFd, int errFd, std::string &out, std::string &err, Clock::time_point deadline)
{
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            for (const struct pollfd &p : fds)
                if (p.fd >= 0) close(p.fd);
            return false;
        }
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

// In the child, before the program is started: what the options ask for
// beyond the working directory and the environment.  False when it cannot
// be done.
bool prepareChild(const RunOptions &options)
{
    if (options.hostname) {
        if (unshare(CLONE_NEWUTS) != 0 || sethostname(options.hostname->data(), options.hostname->size()) != 0)
            return false;
    }
    for (const auto &[resource, value] : options.limits) {
        const struct rlimit limit = {value, value};
        if (setrlimit(resource, &limit) != 0) return false;
    }
    if (options.runAs) {
        const RunAs &who = *options.runAs;
        if (setgroups(who.groups.size(), who.groups.data()) != 0 || setgid(who.gid) != 0 || setuid(who.uid) != 0)
            return false;
    }
    return true;
}

void makePipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// In the child, between fork and exec.
[[noreturn]] void startChild(const RunOptions &options, std::vector<char *> &argv, int outFd,
                             int errFd, const int (&gate)[2])
{
    // Its own process group, so that the safety net can end the program
    // together with everything it started.
    setpgid(0, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    const char *input = options.input.empty() ? "/dev/null" : options.input.c_str();
    int inputFd = ::open(input, O_RDONLY | O_CLOEXEC);
    if (inputFd < 0) _exit(127);
    dup2(inputFd, 0);
    if (gate[0] >= 0) {
        // The parent closes its write end to let the child go on.
        close(gate[1]);
        char go;
        while (read(gate[0], &go, 1) < 0 && errno == EINTR) {
        }
    }
    // Nothing of the test program reaches the child: the descriptors it
    // starts with are exactly 0, 1 and 2.
    if (close_range(3, ~0U, 0) != 0) _exit(127);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    for (const auto &[name, value] : options.env) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // The test program's own dispositions must not leak into the child.
    signal(SIGINT, options.ignoreSigint ? SIG_IGN : SIG_DFL);
    signal(SIGCHLD, options.ignoreSigchld ? SIG_IGN : SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (!prepareChild(options)) _exit(126);
    for (int fd : options.closed) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

RunResult run(const RunOptions &options)
{
    int outPipe[2], errPipe[2], gate[2] = {-1, -1};
    makePipe(outPipe);
    makePipe(errPipe);
    if (options.beforeStart) makePipe(gate);

    std::vector<std::string> argStrings{options.program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv;
    for (auto &a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) startChild(options, argv, outPipe[1], errPipe[1], gate);

    close(outPipe[1]);
    close(errPipe[1]);
    if (options.beforeStart) {
        close(gate[0]);
        options.beforeStart(pid);
        close(gate[1]);  // end of file: the child goes on
    }
    if (options.whileRunning) options.whileRunning(pid);

    RunResult result;
    const auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
    if (!drain(outPipe[0], errPipe[0], result.out, result.err, deadline)) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
}

bool canSetHostname()
{
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) _exit(unshare(CLONE_NEWUTS) == 0 && sethostname("x", 1) == 0 ? 0 : 1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace testsupport
