// External processes and command execution.
//
// STDExternalProcess starts a program as a child process whose standard
// input, output and error are pipes to this process, and drives it from an
// event loop without blocking: one event source watches each pipe and a
// fourth, the waiter, reaps the child.  Subclasses override the hooks to
// feed the child and to take its output; STDStreamingExternalProcess copies
// the output to two streams.  execute_command runs one command to its end
// in a private loop and turns a failure into an exception.
//
// The process has finished once the child has been reaped and its output
// and error pipes have been read to their end (its input pipe is not waited
// for).  Then handle_finished runs, once, and the loop is quit or the
// process handed to the loop for deletion, as the flags ask.
//
// Everything runs in the thread of the loop that drives the process; the
// loop must outlive the process.  The child inherits the working directory
// and the environment, variables set with set_environment included.
#ifndef LIBSTD_EXEC_H
#define LIBSTD_EXEC_H

#include "libstd/STDArea.h"
#include "libstd/STDObject.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace libstd {

class STDEventLoop;

class STDExternalProcess : public STDObject {
public:
    explicit STDExternalProcess(STDEventLoop *event_loop);
    // Hangs up a child that has not been reaped yet and waits for it, and
    // detaches the sources from the loop.
    ~STDExternalProcess() override;

    // Starts path with the arguments (the program's name first).  Throws
    // STDSystemException when the pipes or the child cannot be made; a
    // program that cannot be started shows as exit status 255.  Once only.
    void start(const std::string &path, const std::vector<std::string> &arguments);

    // The hooks, called from the loop.
    // The child's standard input can take data; the base does nothing.  The
    // hook is called once unless it asks again with request_input_ready.
    virtual void handle_input_ready(int32_t index, int32_t fd);
    // Reads what is available on an output pipe (at most a bounded amount
    // per call) and passes it to handle_output, also when it is nothing.
    virtual void handle_output_ready(int32_t index, int32_t fd);
    // Called once when the process has finished; the base does nothing.
    virtual void handle_finished(int32_t exit_status);
    // A block of the child's output (index 1) or error output (index 2);
    // the base drops it.
    virtual void handle_output(int32_t index, std::string_view block);
    virtual void handle_channel_closed(int32_t index);
    virtual void handle_child_exited(int32_t status);

    // Closes the child's standard input: a child that reads it then sees
    // its end instead of waiting for data that will never come.
    void close_input();
    // Asks for handle_input_ready once more when the input pipe can take
    // data again.
    void request_input_ready();

    // -1 until known; then the child's exit code, or -1 when a signal (or
    // somebody else's wait) ended it.
    int32_t exit_status() const { return _exit_status; }
    // The child's id from start until the process has finished, else 0.
    int32_t pid() const { return _running_pid; }

    bool quit_loop_on_finish = false;
    bool dispose_on_finish = false;

private:
    friend class STDExternalProcessEventSource;
    friend class STDExternalProcessWaiterEventSource;

    void attach_sources(int input, int output, int error, int32_t child);
    void forget_exit_notifier();
    void test_completion();

    STDEventLoop *_event_loop;
    std::string _path;
    std::vector<std::string> _arguments;
    int32_t _running_pid = 0;
    int32_t _live_pid = 0;
    int32_t _exit_status = -1;
    // Identities of the sources: standard input, output and error, the
    // waiter; and the source that wakes the loop when the child ends.
    uint64_t _channels[4] = {0, 0, 0, 0};
    uint64_t _exit_notifier = 0;
    STDArea<char> _output;
};

// Copies the child's output to `output` and its error output to `error`,
// flushing after each block, and feeds it the content of `input`; the
// child's standard input is closed at the end of `input`, or at once when
// there is none.  A missing output stream drops that output.  None of the
// streams is owned.
template <typename InputStream, typename OutputStream>
class STDStreamingExternalProcess : public STDExternalProcess {
public:
    STDStreamingExternalProcess(STDEventLoop *event_loop, InputStream *input,
                                OutputStream *output, OutputStream *error)
        : STDExternalProcess(event_loop), _input(input), _output_stream(output), _error(error)
    {
    }

    void handle_input_ready(int32_t /*index*/, int32_t fd) override
    {
        if (_input == nullptr || !feed_input(fd)) close_input();
    }

    void handle_output(int32_t index, std::string_view block) override
    {
        OutputStream *stream = index == 1 ? _output_stream : index == 2 ? _error : nullptr;
        if (stream == nullptr) return;
        stream->write(block.data(), static_cast<std::streamsize>(block.size()));
        stream->flush();
    }

private:
    // Writes what the pipe takes.  Answers false at the end of the input
    // (or when the child closed its end); otherwise it has asked to be
    // called again.
    bool feed_input(int fd);

    InputStream *_input;
    OutputStream *_output_stream;
    OutputStream *_error;
    std::string _pending;  // read from the input, not yet written
    size_t _written = 0;   // of _pending
};

// Writes up to n bytes to a non-blocking descriptor: the count written, 0
// when the descriptor takes nothing now, -1 when the reader has gone.
// Throws STDSystemException on other failures.
int64_t write_some(int fd, const char *data, size_t n);

template <typename InputStream, typename OutputStream>
bool STDStreamingExternalProcess<InputStream, OutputStream>::feed_input(int fd)
{
    for (;;) {
        if (_written == _pending.size()) {
            _pending.resize(65536);
            _input->read(_pending.data(), static_cast<std::streamsize>(_pending.size()));
            _pending.resize(static_cast<size_t>(_input->gcount()));
            _written = 0;
            if (_pending.empty()) return false;
        }
        const int64_t n = write_some(fd, _pending.data() + _written, _pending.size() - _written);
        if (n < 0) return false;
        if (n == 0) {
            request_input_ready();
            return true;
        }
        _written += static_cast<size_t>(n);
    }
}

// Runs the command named by argv[0] (found on PATH unless it contains a
// "/") to its end, feeding it `input` and copying its output streams.
// Throws STDException "Unable to find executable `...'." when there is no
// such program, and STDExecuteException "Command exited with status `N'."
// when it ends with a status other than 0 (-1 for a signal, 255 for a
// program that could not be started).
void execute_command(const std::vector<std::string> &argv, std::istream *input,
                     std::ostream *output, std::ostream *error);

// The same with no input, and the calling thread's out_stream and
// error_stream as output.
void execute_command(const std::vector<std::string> &argv);

// For tests: whether a process descriptor (pidfd) may tell the waiter at
// once that a child has ended.  Without one a SIGCHLD handler does, where
// the program has none of its own; the waiter's polling stays as the last
// resort either way.
void use_process_descriptors(bool use);

}  // namespace libstd

#endif
