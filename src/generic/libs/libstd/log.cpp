/*
 * Sets up each library thread's output, error and verbose log streams from the thread start hook
 * and takes them down from the exit hook, using a stack of earlier buffers kept by the push and
 * pop functions. In the main thread, output and error are the standard buffers themselves, and
 * verbose text goes through a verbose buffer into one prefixer that lives as long as the process.
 * Other threads get prefixing buffers tagged with the thread's address, and all of them are
 * deleted at exit. The verbose buffer reads the thread's verbosity through a pointer, so the level
 * that applies is the one in force when the text is synchronised.
 */
#include "libstd/log.h"

#include "libstd/STDException.h"
#include "libstd/STDThread.h"
#include "libstd/STDThreadDataKey.h"
#include "libstd/threads.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string_view>

namespace libstd {

// ---------------------------------------------------------------------------
// Buffer stack

namespace {

// Synchronises the outgoing buffer so the text it has collected reaches its target before it is
// replaced. It returns that buffer so the caller decides whether to delete it. Popping a stack
// that is already empty fails the assertion.
std::streambuf *pop_current(STDLogStream &stream)
{
    auto &streambuf_stack = stream.streambuf_stack;
    STD_ASSERT(streambuf_stack.size() > 0);
    std::streambuf *current = stream.rdbuf();
    if (current != nullptr) current->pubsync();
    stream.rdbuf(streambuf_stack.back());
    streambuf_stack.pop_back();
    return current;
}

}  // namespace

// The previous buffer is pushed even when it is null, as on a new stream, so a later pop restores
// the no-buffer state.
void push_streambuf(STDLogStream &stream, std::streambuf *buffer)
{
    std::streambuf *current = stream.rdbuf();
    if (current != nullptr) current->pubsync();
    stream.streambuf_stack.push_back(current);
    stream.rdbuf(buffer);
}

void pop_streambuf(STDLogStream &stream) { pop_current(stream); }

void pop_and_delete_streambuf(STDLogStream &stream) { delete pop_current(stream); }

// ---------------------------------------------------------------------------
// Buffers

STDPrefixingStreamBuffer::STDPrefixingStreamBuffer(std::streambuf *target, std::string prefix)
    : _target(target), _prefix(std::move(prefix))
{
}

// Takes the collected text and empties the buffer first, then writes it a line at a time, with the
// prefix only when _column is 0. Example with prefix "p: ": "ab\ncd" writes "p: ab\n" then "p: cd"
// and leaves _column at 2, so a following "e\n" is written without a prefix.
int STDPrefixingStreamBuffer::sync()
{
    const std::string text = str();
    str(std::string());
    std::string_view rest = text;
    while (!rest.empty()) {
        if (_column == 0) _target->sputn(_prefix.data(), std::streamsize(_prefix.size()));
        const size_t line_end = rest.find('\n');
        const size_t n = line_end == std::string_view::npos ? rest.size() : line_end + 1;
        _target->sputn(rest.data(), std::streamsize(n));
        if (line_end != std::string_view::npos) {
            _column = 0;
        } else {
            // Only "at line start or not" matters; saturate instead of
            // overflowing on an endless line.
            constexpr size_t limit = std::numeric_limits<int32_t>::max();
            _column = int32_t(std::min(size_t(_column) + n, limit));
        }
        rest.remove_prefix(n);
    }
    return 0;
}

STDVerboseStreamBuffer::STDVerboseStreamBuffer(std::streambuf *sb, const int64_t *level,
                                               bool owns_target)
    : _target(sb), _level(level), _owns_target(owns_target)
{
    STD_ASSERT(sb != 0);
}

STDVerboseStreamBuffer::~STDVerboseStreamBuffer()
{
    if (_owns_target) delete _target;
}

// The level is read at sync time. When it is 0 or below, the text is still cleared so that it
// cannot build up and come out after the level rises.
int STDVerboseStreamBuffer::sync()
{
    std::streambuf *sb = _target;
    STD_ASSERT(sb != 0);
    if (*_level > 0) {
        const std::string text = str();
        sb->sputn(text.data(), std::streamsize(text.size()));
        sb->pubsync();
    }
    str(std::string());
    return 0;
}

// ---------------------------------------------------------------------------
// Per-thread streams

namespace {

// One value of each per thread: the verbosity counter and the three streams.
constinit STDThreadSpecificDataKey<int64_t> verbosity_key;
constinit STDThreadSpecificDataKey<STDLogStream> output_key;
constinit STDThreadSpecificDataKey<STDLogStream> error_key;
constinit STDThreadSpecificDataKey<STDLogStream> verbose_key;

// The main thread's verbose text goes through this prefixing buffer, which
// its verbose buffer does not own; it lives as long as the process.
STDPrefixingStreamBuffer *main_verbose_prefixer = nullptr;

// The address is formatted by the standard stream, so its exact form is implementation-defined.
std::string thread_address(const STDThread *thread)
{
    std::ostringstream text;
    text << static_cast<const void *>(thread);
    return text.str();
}

// The prefixer is made only on the first start and reused after that. The verbose buffer is told
// it does not own it, so deleting that buffer leaves the prefixer alive.
void start_main_thread()
{
    // The standard streams may not be set up yet when the library is
    // started from a static initialiser.
    static std::ios_base::Init standard_streams;
    push_streambuf(out_stream(), std::cout.rdbuf());
    push_streambuf(error_stream(), std::cerr.rdbuf());
    if (main_verbose_prefixer == nullptr)
        main_verbose_prefixer = new STDPrefixingStreamBuffer(std::cerr.rdbuf(), "verbose: ");
    push_streambuf(verbose_stream(),
                   new STDVerboseStreamBuffer(main_verbose_prefixer, &verbosity_key.get(), false));
}

// Here the verbose buffer owns its prefixer, so the pop_and_delete at thread exit frees both.
void start_other_thread(const STDThread *thread)
{
    const std::string address = thread_address(thread);
    push_streambuf(out_stream(),
                   new STDPrefixingStreamBuffer(std::cout.rdbuf(), address + " stdout: "));
    push_streambuf(error_stream(),
                   new STDPrefixingStreamBuffer(std::cerr.rdbuf(), address + " stderr: "));
    auto *prefixer = new STDPrefixingStreamBuffer(std::cerr.rdbuf(), address + " verbose: ");
    push_streambuf(verbose_stream(),
                   new STDVerboseStreamBuffer(prefixer, &verbosity_key.get(), true));
}

void thread_start_hook(STDThread *thread)
{
    if (STDThread::is_main_thread())
        start_main_thread();
    else
        start_other_thread(thread);
}

// Each pop mirrors a push in the start hook, so every stream's stack is back to empty afterwards.
void thread_exit_hook(STDThread *)
{
    if (STDThread::is_main_thread()) {
        // The standard buffers are not ours to delete.
        pop_streambuf(out_stream());
        pop_streambuf(error_stream());
        pop_and_delete_streambuf(verbose_stream());
    } else {
        pop_and_delete_streambuf(out_stream());
        pop_and_delete_streambuf(error_stream());
        pop_and_delete_streambuf(verbose_stream());
    }
}

// Runs as a finaliser from finalize(); initialize_logging registers it.
void release_main_streams(void *)
{
    error_key.release_main();
    output_key.release_main();
    verbose_key.release_main();
}

}  // namespace

STDLogStream &out_stream() { return output_key.get(); }

STDLogStream &error_stream() { return error_key.get(); }

STDLogStream &verbose_stream() { return verbose_key.get(); }

// The flush synchronises text written so far while the old level still applies; decrease_verbosity
// does the same.
void increase_verbosity(int64_t n)
{
    verbose_stream().flush();
    verbosity_key.get() += n;
}

void decrease_verbosity(int64_t n)
{
    verbose_stream().flush();
    verbosity_key.get() -= n;
}

int64_t verbosity() { return verbosity_key.get(); }

// The finaliser is registered before anything else here, so finalize(), which runs them last
// first, calls it after every finaliser added later.
void initialize_logging()
{
    add_finalizer(release_main_streams, nullptr);
    verbosity_key.create();
    output_key.create();
    error_key.create();
    verbose_key.create();
    STDThread::add_start_hook(thread_start_hook);
    STDThread::add_exit_hook(thread_exit_hook);
}

}  // namespace libstd
