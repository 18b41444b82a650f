#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ddm.h"

namespace fs = std::filesystem;

namespace celltidytest {

namespace {

// Reads both pipes to their end without letting either fill up; false
// when the deadline passed first.
bool drain(int outFd, int errFd, std::string &out, std::string &err,
           std::chrono::steady_clock::time_point deadline)
{
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            for (const auto &fd : fds)
                if (fd.fd >= 0) close(fd.fd);
            return false;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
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

// In the child, before the program is started: what RunOptions asks for
// beyond the working directory and the environment.  False when it
// cannot be done.
bool prepareChild(const RunOptions &options)
{
    if (options.hostname) {
        if (unshare(CLONE_NEWUTS) != 0 ||
            sethostname(options.hostname->data(), options.hostname->size()) != 0)
            return false;
    }
    for (const auto &[resource, value] : options.limits) {
        const struct rlimit limit = {value, value};
        if (setrlimit(resource, &limit) != 0) return false;
    }
    if (options.runAs) {
        const RunAs &who = *options.runAs;
        if (setgroups(who.groups.size(), who.groups.data()) != 0 || setgid(who.gid) != 0 ||
            setuid(who.uid) != 0)
            return false;
    }
    return true;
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
        int devnull = ::open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // Nothing of the test program reaches the child: the descriptors
        // it starts with are exactly 0, 1 and 2.
        if (close_range(3, ~0U, 0) != 0) _exit(127);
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
        signal(SIGXFSZ, SIG_DFL);
        if (!prepareChild(options)) _exit(126);
        for (int fd : options.closedDescriptors) close(fd);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (options.whileRunning) options.whileRunning(pid);

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    if (!drain(outPipe[0], errPipe[0], result.out, result.err, deadline)) {
        result.timedOut = true;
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

std::string infoBytes(int64_t base, const std::string &trailer, const char *format)
{
    FILE *file = std::tmpfile();
    for (int64_t r = 0; r < 3; ++r)
        _dmPack(file, format, base + r, -(base + r), int64_t{0}, int64_t{2147483647} - r);
    std::fflush(file);
    std::string bytes(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes + trailer;
}

std::string looseInfoBytes(int64_t base) { return infoBytes(base, std::string(146, '\x5a'), "DDDD"); }

Decoy::Decoy(std::string path) : _path(std::move(path))
{
    auto put = [&](const std::string &relative, const std::string &bytes) {
        fs::path p = fs::path(_path) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    };
    for (const char *name : {".dmrc", ".dmxdata", "projlist", "exp_dat", "celllist", "junk", "vsm", "vsm.o",
                             "is_macro", "mc", "cell/junk", "cell/vsm", "cell/mc"})
        put(name, std::string("decoy ") + name + "\n");
    put("celllist", "cell\n");
    put("info", looseInfoBytes(42));
    put("cell/info", infoBytes(43));
    remember();
}

void Decoy::remember() { _remembered = state(); }

std::string Decoy::state() const
{
    // Every entry with its kind, permissions, owner, links and content.
    std::vector<std::string> lines;
    for (const auto &entry : fs::recursive_directory_iterator(_path)) {
        struct stat status;
        if (lstat(entry.path().c_str(), &status) != 0) continue;
        std::ostringstream line;
        line << fs::relative(entry.path(), _path).string() << " mode " << std::oct << status.st_mode << std::dec
             << " owner " << status.st_uid << ":" << status.st_gid << " links " << status.st_nlink;
        if (S_ISREG(status.st_mode)) line << " content " << readFile(entry.path());
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto &line : lines) text += line + "\n";
    return text;
}

std::string Decoy::changes() const
{
    const std::string now = state();
    return now == _remembered ? std::string() : "before:\n" + _remembered + "after:\n" + now;
}

}  // namespace celltidytest

// The tests use the DDM only to pack records; any error is a test failure.
extern "C" void dmOnError(const char *text)
{
    std::fprintf(stderr, "unexpected DDM error: %s\n", text != nullptr ? text : "");
    std::abort();
}
