// Child processes driven by an event loop.
//
// What the child may do between fork and exec: only system calls.  The
// parent may hold locks of other threads' making (the allocator's, stdio's)
// at the moment of the fork, and the child must not flush stdio buffers
// that the parent will flush too.  So the argument and environment vectors
// are built before the fork, and a program that cannot be started ends the
// child with _exit(255), which runs no exit handler.  The child is made with
// vfork, which shares the parent's memory until the exec instead of copying
// it; so it also writes nothing but its own stack, and runs with every
// signal blocked until its handlers are back to the defaults (as
// posix_spawn does).
//
// Descriptors: the pipes are made close-on-exec, so that children started
// by other threads meanwhile do not inherit them, and are kept off 0, 1 and
// 2.  A program started with one of those closed would otherwise find a
// pipe end there, and the child's set-up (dup2 onto 0, 1 and 2, then
// closing the pipe descriptors) would close one of its own standard
// descriptors again.
//
// Noticing the end of the child: the waiter polls with waitpid, backing off
// from 10 ms to 2 s.  Where the kernel offers a process descriptor (pidfd),
// an event source on it wakes the loop as soon as the child has ended;
// elsewhere a SIGCHLD handler writing to a pipe does, unless the program
// has a SIGCHLD handler of its own.  A SIGCHLD disposition of "ignore"
// would have the kernel reap the children itself, so waitpid would never
// see them: it is reset to the default before the first fork, and a wait
// that finds no child all the same (ECHILD) ends the process with status
// -1 instead of polling forever.
#include "libstd/exec.h"

#include "libstd/STDEventLoop.h"
#include "libstd/STDException.h"
#include "libstd/STDMemoryPool.h"
#include "libstd/STDPath.h"
#include "libstd/log.h"
#include "libstd/threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace libstd {

namespace {

constexpr uint64_t input_mask = STD_EVENT_WRITABLE | STD_EVENT_HANGUP | STD_EVENT_ERROR;
constexpr uint64_t output_mask = STD_EVENT_READABLE | STD_EVENT_HANGUP | STD_EVENT_ERROR;

// Output is read in blocks, and at most this much per call, so that a
// child that writes without pause cannot keep the loop in one call.
constexpr size_t output_block = 4096;
constexpr size_t output_per_call = 65536;

constexpr int64_t first_poll_interval = 10;  // milliseconds
constexpr int64_t last_poll_interval = 2000;

std::atomic<bool> process_descriptors_allowed{true};

// ---------------------------------------------------------------------------
// SIGCHLD

// With SIGCHLD ignored (or SA_NOCLDWAIT) the kernel reaps children at once
// and waitpid finds none.  A handler of the program's own is left alone.
void reset_ignored_sigchld()
{
    struct sigaction current;
    if (::sigaction(SIGCHLD, nullptr, &current) != 0) return;
    if (current.sa_handler != SIG_IGN
        && !(current.sa_handler == SIG_DFL && (current.sa_flags & SA_NOCLDWAIT) != 0))
        return;
    struct sigaction reset = {};
    reset.sa_handler = SIG_DFL;
    sigemptyset(&reset.sa_mask);
    ::sigaction(SIGCHLD, &reset, nullptr);
}

STD_STATIC_MUTEX(sigchld_pipe_mutex);
int sigchld_pipe[2] = {-1, -1};
bool sigchld_pipe_tried = false;  // guarded by sigchld_pipe_mutex

void note_child_ended(int)
{
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(sigchld_pipe[1], "c", 1);
    errno = saved;
}

// The read end of the pipe that the SIGCHLD handler writes to, or -1 when
// the program handles SIGCHLD itself or the pipe cannot be made.
int sigchld_pipe_reader()
{
    STDStaticMutexGuard guard(sigchld_pipe_mutex);
    if (sigchld_pipe_tried) return sigchld_pipe[0];
    sigchld_pipe_tried = true;
    struct sigaction current;
    if (::sigaction(SIGCHLD, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return -1;
    int ends[2];
    if (!make_private_pipe(ends)) return -1;
    set_non_blocking(ends[0]);
    set_non_blocking(ends[1]);
    sigchld_pipe[0] = ends[0];
    sigchld_pipe[1] = ends[1];
    struct sigaction handler = {};
    handler.sa_handler = note_child_ended;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &handler, nullptr);
    return sigchld_pipe[0];
}

// A process descriptor of the child, readable once it has ended, or -1.
int process_descriptor(pid_t child)
{
#ifdef SYS_pidfd_open
    if (!process_descriptors_allowed.load()) return -1;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    return fd < 0 ? -1 : above_standard_descriptors(fd);
#else
    (void)child;
    return -1;
#endif
}

// ---------------------------------------------------------------------------
// The child's side

// Copies of the strings, and a null-terminated vector of them.
std::vector<char *> pooled_vector(STDMemoryPool<char> &pool, const char *const *strings,
                                  size_t count)
{
    std::vector<char *> vector;
    vector.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) {
        const size_t size = std::strlen(strings[i]) + 1;
        char *copy = static_cast<char *>(pool.allocate(size));
        if (copy == nullptr) STD_OUT_OF_MEMORY();
        std::memcpy(copy, strings[i], size);
        vector.push_back(copy);
    }
    vector.push_back(nullptr);
    return vector;
}

// Runs in the child, which shares the parent's memory until it calls
// execve or _exit: system calls only, and nothing written but its own
// stack.  It starts with every signal blocked (see start), so no handler of
// the parent's can run in it; handlers are reset to the default before the
// signal mask is put back for the program.
[[noreturn]] void become_child(const char *path, char *const *argv, char *const *envp,
                               const int (&pipes)[3][2], const sigset_t &program_mask)
{
    const int standard[3] = {pipes[0][0], pipes[1][1], pipes[2][1]};
    // dup2 leaves the new descriptor without close-on-exec.
    for (int target = 0; target < 3; ++target) ::dup2(standard[target], target);
    for (const auto &pipe : pipes)
        for (int fd : pipe)
            if (fd > 2) ::close(fd);

    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        // The library ignores SIGPIPE for itself; the program starts with
        // the default, as it would from a shell.
        if (current.sa_handler != SIG_DFL && (current.sa_handler != SIG_IGN || signal == SIGPIPE))
            ::sigaction(signal, &default_action, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &program_mask, nullptr);
    ::execve(path, argv, envp);
    ::_exit(255);
}

// ---------------------------------------------------------------------------
// References from the sources to their process

struct ProcessReference {
    STDExternalProcess *process;
    bool is_null() const { return process == nullptr; }
    STDExternalProcess *operator->() const { return process; }
};

ProcessReference find_process(uint64_t id)
{
    return {dynamic_cast<STDExternalProcess *>(STDObject::find(id))};
}

// Looks up a source by identity; a reference whose object has gone is
// reset to 0.
template <typename Source>
Source *find_source(uint64_t &id)
{
    if (id == 0) return nullptr;
    Source *source = dynamic_cast<Source *>(STDObject::find(id));
    if (source == nullptr) id = 0;
    return source;
}

}  // namespace

// ---------------------------------------------------------------------------
// The sources

// One pipe to the child: its standard input (index 0), output (1) or error
// (2).  The source owns the parent's end of the pipe.
class STDExternalProcessEventSource : public STDFDEventSource {
public:
    STDExternalProcessEventSource(uint64_t process, int32_t index, int fd)
        : STDFDEventSource(fd, index == 0 ? input_mask : output_mask),
          _process(process), _index(index)
    {
    }
    ~STDExternalProcessEventSource() override
    {
        if (_fd >= 0) ::close(_fd);
    }

    void on_readable() override
    {
        ProcessReference external_process = find_process(_process);
        STD_ASSERT(!external_process.is_null());
        if (_index != 0) external_process->handle_output_ready(_index, _fd);
    }

    void on_writable() override
    {
        ProcessReference external_process = find_process(_process);
        STD_ASSERT(!external_process.is_null());
        if (_index != 0) return;
        // Reduced first, so that the hook can ask for more.
        _mask = STD_EVENT_HANGUP | STD_EVENT_ERROR;
        external_process->handle_input_ready(_index, _fd);
    }

    void on_events(uint64_t flags) override
    {
        ProcessReference external_process = find_process(_process);
        STD_ASSERT(!external_process.is_null());
        if (_fd < 0) return;  // closed by the hook of this very dispatch
        // A pipe that hangs up may still hold more than one call reads:
        // it is closed once it reports the hang-up alone.
        const bool drained = (flags & STD_EVENT_READABLE) == 0;
        if ((flags & STD_EVENT_ERROR) != 0 || ((flags & STD_EVENT_HANGUP) != 0 && drained))
            close_channel();
    }

    void set_mask(uint64_t mask) { _mask = mask; }

    void close_channel()
    {
        ::close(_fd);
        _fd = -1;
        STD_ASSERT(event_loop != 0);
        uint64_t own = id();
        event_loop->remove_source(own);
        ProcessReference external_process = find_process(_process);
        STD_ASSERT(!external_process.is_null());
        external_process->handle_channel_closed(_index);
    }

private:
    uint64_t _process;
    int32_t _index;
};

// Reaps the child.  Dispatched in every iteration of the loop; the loop
// waits at most the poll interval for it, backing off from 10 ms to 2 s.
class STDExternalProcessWaiterEventSource : public STDEventSource {
public:
    explicit STDExternalProcessWaiterEventSource(uint64_t process) : _process(process) {}

    bool prepare(int64_t &timeout) override
    {
        timeout = _interval;
        _interval = std::min(_interval * 2, last_poll_interval);
        return false;
    }

    bool check() override { return true; }

    void dispatch() override
    {
        ProcessReference external_process = find_process(_process);
        STD_ASSERT(!external_process.is_null());
        STD_ASSERT(external_process->_live_pid != 0);
        int status = 0;
        const pid_t reaped = ::waitpid(external_process->_live_pid, &status, WNOHANG);
        if (reaped == 0 || (reaped < 0 && errno == EINTR)) return;
        // No such child (ECHILD): somebody else has reaped it; its status is
        // lost.
        int32_t code = -1;
        if (reaped > 0 && WIFEXITED(status)) code = WEXITSTATUS(status);
        external_process->forget_exit_notifier();
        uint64_t own = id();
        STDEventLoop *loop = event_loop;
        external_process->handle_child_exited(code);
        loop->remove_source(own);
    }

private:
    uint64_t _process;
    int64_t _interval = first_poll_interval;
};

// Wakes the loop when the child has ended: readable once it has.  On a
// process descriptor, which it owns, or on the SIGCHLD pipe, shared by all
// processes, which it drains.
class STDExternalProcessExitEventSource : public STDFDEventSource {
public:
    STDExternalProcessExitEventSource(int fd, bool owned)
        : STDFDEventSource(fd, STD_EVENT_READABLE), _owned(owned)
    {
    }
    ~STDExternalProcessExitEventSource() override
    {
        if (_owned) ::close(_fd);
    }

    void on_readable() override
    {
        if (_owned) return;  // the waiter, dispatched in the same pass, reaps
        char bytes[64];
        while (::read(_fd, bytes, sizeof bytes) > 0) {
        }
    }

private:
    bool _owned;
};

// ---------------------------------------------------------------------------
// STDExternalProcess

STDExternalProcess::STDExternalProcess(STDEventLoop *event_loop) : _event_loop(event_loop) {}

STDExternalProcess::~STDExternalProcess()
{
    if (_live_pid != 0) {
        ::kill(_live_pid, SIGHUP);
        int status;
        if (::waitpid(_live_pid, &status, 0) < 0 && errno != ECHILD) {
            ::kill(_live_pid, SIGKILL);
            ::waitpid(_live_pid, &status, 0);
        }
    }
    for (uint64_t &channel : _channels)
        if (channel != 0) _event_loop->remove_source(channel);
    forget_exit_notifier();
}

void STDExternalProcess::start(const std::string &path, const std::vector<std::string> &arguments)
{
    const int32_t pid = _running_pid;
    STD_ASSERT(pid == 0);
    _path = path;
    _arguments = arguments;

    // Everything the child needs is made before the fork.
    STDMemoryPool<char> pool(16385);
    std::vector<const char *> argument_texts;
    for (const std::string &argument : _arguments) argument_texts.push_back(argument.c_str());
    const std::vector<char *> argv =
        pooled_vector(pool, argument_texts.data(), argument_texts.size());
    size_t variables = 0;
    // clearenv() leaves no environment at all.
    while (environ != nullptr && environ[variables] != nullptr) ++variables;
    const std::vector<char *> envp = pooled_vector(pool, environ, variables);

    int pipes[3][2];
    for (int made = 0; made < 3; ++made) {
        if (make_private_pipe(pipes[made])) continue;
        const int saved = errno;
        for (int i = 0; i < made; ++i) {
            ::close(pipes[i][0]);
            ::close(pipes[i][1]);
        }
        errno = saved;
        throw STDSystemException("While trying to create a pipe");
    }

    reset_ignored_sigchld();
    // vfork: the parent waits until the child has called execve or _exit,
    // and the memory is shared meanwhile instead of copied; copying it and
    // the faults that follow cost several times the start of the program.
    sigset_t all_signals, program_mask;
    sigfillset(&all_signals);
    ::pthread_sigmask(SIG_SETMASK, &all_signals, &program_mask);
    const pid_t child = ::vfork();
    if (child == 0) become_child(_path.c_str(), argv.data(), envp.data(), pipes, program_mask);
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &program_mask, nullptr);
    if (child < 0) {
        const int saved = fork_error;
        for (const auto &pipe : pipes) {
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
        errno = saved;
        throw STDSystemException("While trying to fork a new process");
    }

    ::close(pipes[0][0]);
    ::close(pipes[1][1]);
    ::close(pipes[2][1]);
    attach_sources(pipes[0][1], pipes[1][0], pipes[2][0], child);
}

void STDExternalProcess::attach_sources(int input, int output, int error, int32_t child)
{
    const int ends[3] = {input, output, error};
    for (int32_t index = 0; index < 3; ++index) {
        set_non_blocking(ends[index]);
        auto *channel = new STDExternalProcessEventSource(id(), index, ends[index]);
        _channels[index] = channel->id();
        _event_loop->add_source(channel);
    }
    auto *waiter = new STDExternalProcessWaiterEventSource(id());
    _channels[3] = waiter->id();
    _event_loop->add_source(waiter);

    STDExternalProcessExitEventSource *notifier = nullptr;
    if (const int pidfd = process_descriptor(child); pidfd >= 0)
        notifier = new STDExternalProcessExitEventSource(pidfd, true);
    else if (const int reader = sigchld_pipe_reader(); reader >= 0)
        notifier = new STDExternalProcessExitEventSource(reader, false);
    if (notifier != nullptr) {
        _exit_notifier = notifier->id();
        _event_loop->add_source(notifier);
    }
    _running_pid = child;
    _live_pid = child;
}

void STDExternalProcess::forget_exit_notifier()
{
    if (_exit_notifier != 0) _event_loop->remove_source(_exit_notifier);
    _exit_notifier = 0;
}

void STDExternalProcess::handle_input_ready(int32_t, int32_t) {}

void STDExternalProcess::handle_output_ready(int32_t index, int32_t fd)
{
    _output.clear();
    _output.reserve(output_per_call);
    while (_output.length() < output_per_call) {
        const size_t length = _output.length();
        const size_t wanted = std::min(output_block, output_per_call - length);
        const ssize_t n = ::read(fd, _output.data() + length, wanted);
        if (n > 0) {
            _output.set_length(length + static_cast<size_t>(n));
            continue;
        }
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == EINTR) continue;
        throw STDSystemException("While reading from file descriptor");
    }
    handle_output(index, std::string_view(_output.data(), _output.length()));
}

void STDExternalProcess::handle_finished(int32_t) {}

void STDExternalProcess::handle_output(int32_t, std::string_view) {}

void STDExternalProcess::handle_channel_closed(int32_t index)
{
    _channels[index] = 0;
    test_completion();
}

void STDExternalProcess::handle_child_exited(int32_t status)
{
    _channels[3] = 0;
    _exit_status = status;
    _live_pid = 0;
    test_completion();
}

void STDExternalProcess::test_completion()
{
    if (_running_pid == 0) return;
    for (int index = 1; index <= 3; ++index)
        if (find_source<STDEventSource>(_channels[index]) != nullptr) return;
    handle_finished(_exit_status);
    _running_pid = 0;
    if (dispose_on_finish) {
        uint64_t own = id();
        _event_loop->remove_source(own);
    }
    if (quit_loop_on_finish) _event_loop->quit();
}

void STDExternalProcess::close_input()
{
    if (auto *input = find_source<STDExternalProcessEventSource>(_channels[0]))
        input->close_channel();
}

void STDExternalProcess::request_input_ready()
{
    if (auto *input = find_source<STDExternalProcessEventSource>(_channels[0]))
        input->set_mask(input_mask);
}

int64_t write_some(int fd, const char *data, size_t n)
{
    for (;;) {
        const ssize_t written = ::write(fd, data, n);
        if (written >= 0) return written;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno == EPIPE) return -1;
        throw STDSystemException("While writing to file descriptor");
    }
}

// ---------------------------------------------------------------------------
// Commands

void execute_command(const std::vector<std::string> &argv, std::istream *input,
                     std::ostream *output, std::ostream *error)
{
    STD_ASSERT(argv.size() > 0);
    std::string path;
    if (!find_executable(argv[0], path))
        throw STDException("Unable to find executable `" + argv[0] + "'.");

    // Declared in this order so that the process goes first, also when an
    // exception leaves: its destruction detaches its sources from the loop.
    STDEventLoop loop;
    auto process = std::make_unique<STDStreamingExternalProcess<std::istream, std::ostream>>(
        &loop, input, output, error);
    process->quit_loop_on_finish = true;
    process->start(path, argv);
    if (input == nullptr) process->close_input();
    loop.run();

    const int32_t status = process->exit_status();
    if (status != 0)
        throw STDExecuteException("Command exited with status `" + std::to_string(status) + "'.",
                                  status);
}

void execute_command(const std::vector<std::string> &argv)
{
    execute_command(argv, nullptr, &out_stream(), &error_stream());
}

void use_process_descriptors(bool use) { process_descriptors_allowed.store(use); }

}  // namespace libstd
