#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace celltidytest {

namespace {

// Reads both pipes to their end without letting either fill up.
void drain(int outFd, int errFd, std::string &out, std::string &err)
{
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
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
}

}  // namespace

RunResult run(const RunOptions &options)
{
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> argStrings{options.program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv;
    for (auto &a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        int devnull = ::open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        for (const auto &[name, value] : options.env) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        // The test program's own dispositions must not leak into the child.
        signal(SIGINT, options.ignoreSigint ? SIG_IGN : SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (options.whileRunning) options.whileRunning(pid);

    RunResult result;
    drain(outPipe[0], errPipe[0], result.out, result.err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
}

Sandbox::Sandbox()
{
    std::string pattern = (fs::temp_directory_path() / "celltidy-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    _root = fs::canonical(pattern).string();
    fs::create_directories(install());
    fs::create_directories(project());
    write(".dmrc", "301\n1\n0.001\n1\n");
    for (const char *view : {"layout", "circuit", "floorplan"})
        write(std::string(view) + "/celllist", "");
}

Sandbox::~Sandbox()
{
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(_root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(_root, ignored);
}

void Sandbox::write(const std::string &relative, const std::string &bytes) const
{
    fs::path p = fs::path(project()) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

void Sandbox::mkdir(const std::string &relative) const
{
    fs::create_directories(fs::path(project()) / relative);
}

RunResult Sandbox::celltidy(std::vector<std::string> args) const
{
    RunOptions options;
    options.cwd = project();
    options.args = std::move(args);
    options.env["ZYDPATH"] = install();
    options.env["CWD"] = std::nullopt;
    return run(options);
}

std::string Sandbox::tree() const
{
    std::vector<std::string> lines;
    for (const auto &entry : fs::recursive_directory_iterator(project())) {
        std::string name = fs::relative(entry.path(), project()).string();
        if (entry.is_symlink()) lines.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
        else if (entry.is_directory()) lines.push_back(name + "/");
        else lines.push_back(name + " " + std::to_string(entry.file_size()));
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto &line : lines) text += line + "\n";
    return text;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string aborted() { return "\ncelltidy: -- program aborted --\n"; }

}  // namespace celltidytest

// The tests use the DDM only to pack records; any error is a test failure.
extern "C" void dmOnError(const char *text)
{
    std::fprintf(stderr, "unexpected DDM error: %s\n", text != nullptr ? text : "");
    std::abort();
}
