// Per-thread output, error and verbose streams.
//
// Library code writes diagnostics to out_stream(), error_stream() and
// verbose_stream() of the calling thread.  In the main thread the first two
// write straight into standard output and standard error; in any other
// library thread every line is prefixed with the thread's address and the
// stream's name.  The verbose stream is silent while the thread's verbosity
// is 0 or below, and prefixes its lines with "verbose: ".
//
// Each stream keeps a stack of buffers so that code can redirect a stream
// for a while and restore it afterwards.  Nothing here is locked: a stream,
// its buffers and a verbosity level belong to one thread.
#ifndef LIBSTD_LOG_H
#define LIBSTD_LOG_H

#include <cstdint>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace libstd {

// An output stream with a stack of earlier buffers.  A new stream has no
// buffer: writing to it sets its error state and the text is lost.
class STDLogStream : public std::ostream {
public:
    STDLogStream() : std::ostream(nullptr) {}

    // Buffers that were current before the ones pushed later; the current
    // buffer is rdbuf() and is not on the stack.
    std::vector<std::streambuf *> streambuf_stack;
};

// Synchronises the current buffer and makes buffer current, remembering
// the previous one.
void push_streambuf(STDLogStream &stream, std::streambuf *buffer);

// Synchronises the current buffer and restores the previous one; the
// second form also deletes the buffer that was current.
void pop_streambuf(STDLogStream &stream);
void pop_and_delete_streambuf(STDLogStream &stream);

// Collects text and, when synchronised, writes it to target with prefix in
// front of every line.  A line split over two synchronisations gets its
// prefix once.  The target is not owned and not synchronised.
class STDPrefixingStreamBuffer : public std::stringbuf {
public:
    STDPrefixingStreamBuffer(std::streambuf *target, std::string prefix);

protected:
    int sync() override;

private:
    std::streambuf *_target;
    std::string _prefix;
    int32_t _column = 0;  // characters written since the last line end
};

// Collects text and, when synchronised, passes it on to target (and
// synchronises that) if the verbosity level is above 0; otherwise the text
// is dropped.
class STDVerboseStreamBuffer : public std::stringbuf {
public:
    STDVerboseStreamBuffer(std::streambuf *sb, const int64_t *level, bool owns_target);
    ~STDVerboseStreamBuffer() override;

protected:
    int sync() override;

private:
    std::streambuf *_target;
    const int64_t *_level;
    bool _owns_target;
};

// The calling thread's streams, made on first use.
STDLogStream &out_stream();
STDLogStream &error_stream();
STDLogStream &verbose_stream();

// The calling thread's verbosity.  Changing it first flushes the thread's
// verbose stream, so text written before the change obeys the old level.
void increase_verbosity(int64_t n);
void decrease_verbosity(int64_t n);
int64_t verbosity();

// Module start-up, run by initialize(): the per-thread keys and the thread
// start and exit hooks that set the streams up and take them down.
void initialize_logging();

}  // namespace libstd

#endif
