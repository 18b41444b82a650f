/*
 * Implements the sources an STDEventLoop polls, and the descriptor helpers they use. A base source
 * never asks to run, and it reports itself ready after the wait. A descriptor source stores its
 * own pointer in _as_fd_source so the loop can reach its descriptor, and it turns the events the
 * loop leaves in _flags into handler calls. A timer source keeps the microseconds it has left and
 * subtracts the wall-clock time that has passed at each prepare() and check(). When that count
 * reaches zero, it re-arms with the full interval and reports ready once.
 */
#include "libstd/STDEventSource.h"

#include "libstd/STDEventLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace libstd {

bool set_non_blocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    // The test flags >= 0 keeps a failed F_GETFL from being written back as flags; errno is then
    // left as fcntl set it.
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

namespace {

void close_saving_errno(int fd)
{
    // close() may overwrite errno, and callers report the failure that came before it.
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace

int above_standard_descriptors(int fd)
{
    if (fd > 2) return fd;
    // F_DUPFD_CLOEXEC takes the lowest free descriptor at 3 or above; for example, fd 1 with 0 to
    // 4 open becomes 5. The original is closed even when the copy fails.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close_saving_errno(fd);
    return moved;
}

bool make_private_pipe(int ends[2])
{
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    ends[0] = above_standard_descriptors(ends[0]);
    ends[1] = above_standard_descriptors(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0) return true;
    // One end may have moved while the other failed. The end that succeeded is closed so nothing
    // leaks, and errno keeps the value of the failure.
    for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0) close_saving_errno(ends[i]);
    return false;
}

// ---------------------------------------------------------------------------
// STDEventSource

STDEventSource::STDEventSource() = default;

STDEventSource::~STDEventSource()
{
    if (event_loop != nullptr) event_loop->forget_source(this);
}

bool STDEventSource::prepare(int64_t &timeout)
{
    timeout = -1;
    return false;
}

bool STDEventSource::check() { return true; }

void STDEventSource::dispatch() {}

// ---------------------------------------------------------------------------
// STDFDEventSource

STDFDEventSource::STDFDEventSource(int32_t fd, uint64_t mask) : _fd(fd), _mask(mask)
{
    _as_fd_source = this;
}

bool STDFDEventSource::check() { return (_mask & _flags) != 0; }

void STDFDEventSource::dispatch()
{
    // The flags are read afresh before each test: a handler may change them.
    if (_flags & STD_EVENT_READABLE) on_readable();
    if (_flags & STD_EVENT_WRITABLE) on_writable();
    // on_events gets every flag found, including hangup and error, which have no handler of their
    // own. It is skipped when an earlier handler has cleared the flags.
    if (_flags != 0) on_events(_flags);
}

void STDFDEventSource::on_readable() {}

void STDFDEventSource::on_writable() {}

void STDFDEventSource::on_events(uint64_t) {}

// ---------------------------------------------------------------------------
// STDTimerEventSource

namespace {

STDTimeOfDay time_of_day()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return {now.tv_sec, now.tv_usec};
}

}  // namespace

STDTimerEventSource::STDTimerEventSource(uint64_t interval)
    : _remaining(interval), _interval(interval), _last(time_of_day())
{
}

STDTimeOfDay STDTimerEventSource::wall_clock() const { return time_of_day(); }

void STDTimerEventSource::update()
{
    const STDTimeOfDay now = wall_clock();
    // In 64 bits, so that a long gap cannot overflow.  A clock that went
    // back gives a negative value: no time passed, and the new reading
    // becomes the base.
    const int64_t elapsed =
        (now.seconds - _last.seconds) * 1000000 + (now.microseconds - _last.microseconds);
    // std::min keeps the unsigned count from wrapping: 300 µs left and 500 elapsed give 0, not a
    // huge value.
    if (elapsed > 0) _remaining -= std::min(_remaining, static_cast<uint64_t>(elapsed));
    _last = now;
}

bool STDTimerEventSource::rearm_if_expired()
{
    if (_remaining != 0) return false;
    _remaining = _interval;
    return true;
}

bool STDTimerEventSource::prepare(int64_t &timeout)
{
    update();
    // Microseconds become milliseconds, rounded down, so 2500 µs gives a 2 ms wait. Above
    // 1000000000 µs, the wait is capped at 1000000 ms.
    timeout = _remaining < 1000000001 ? static_cast<int64_t>(_remaining / 1000) : 1000000;
    // Both prepare() and check() re-arm on expiry, so one expiry is reported once, and the other
    // then sees the fresh interval.
    return rearm_if_expired();
}

bool STDTimerEventSource::check()
{
    update();
    return rearm_if_expired();
}

void STDTimerEventSource::dispatch()
{
    std::fputs("Timer event.\n", stderr);
    std::fflush(stderr);
}

}  // namespace libstd
