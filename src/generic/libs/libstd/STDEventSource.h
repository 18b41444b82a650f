// Event sources: what an STDEventLoop watches and calls.
//
// In every iteration the loop asks each attached source to prepare() (may
// it be dispatched at once, and how long may the loop wait for it), polls
// the descriptors of the file-descriptor sources, asks the others to
// check() and calls dispatch() on those that are ready.  A source belongs
// to the loop it is attached to; the loop deletes it when it is detached
// with remove_source() or when the loop is destroyed.  A source that is
// destroyed while attached simply leaves its loop.
//
// A source may detach or destroy itself, or detach another source, from
// inside its dispatch(); prepare() and check() must do neither.
#ifndef LIBSTD_STDEVENTSOURCE_H
#define LIBSTD_STDEVENTSOURCE_H

#include "libstd/STDObject.h"

#include <cstdint>

namespace libstd {

class STDEventLoop;
class STDFDEventSource;

// Event flags of file-descriptor sources, in their masks and flags.
constexpr uint64_t STD_EVENT_READABLE = 1;  // POLLIN or POLLPRI
constexpr uint64_t STD_EVENT_WRITABLE = 2;  // POLLOUT
constexpr uint64_t STD_EVENT_HANGUP = 4;    // POLLHUP
constexpr uint64_t STD_EVENT_ERROR = 8;     // POLLERR, and POLLNVAL (a descriptor that is not open)

// Puts a descriptor in non-blocking mode, as descriptor sources need;
// false (with errno set) when that fails.
bool set_non_blocking(int fd);

// A pipe for the library's own use: both ends close-on-exec and above the
// standard descriptors, so that a program started with 0, 1 or 2 closed
// never writes its output into it and the commands it starts never
// inherit it.  False (with errno set) when it cannot be made.
bool make_private_pipe(int ends[2]);

// The descriptor itself when above 2, else a close-on-exec copy of it at 3
// or above (the original is closed); -1 with errno when that fails.
int above_standard_descriptors(int fd);

class STDEventSource : public STDObject {
public:
    STDEventSource();
    ~STDEventSource() override;

    // May the source be dispatched now?  Sets timeout to the number of
    // milliseconds the loop may wait for it, -1 for no limit.  The base
    // version answers false with no limit.
    virtual bool prepare(int64_t &timeout);

    // After the wait: should the source be dispatched?  The base version
    // answers true.
    virtual bool check();

    // Does the source's work; the base version does nothing.
    virtual void dispatch();

    // The loop the source is attached to, or null.  Set by the loop only.
    STDEventLoop *event_loop = nullptr;

private:
    friend class STDEventLoop;
    friend class STDFDEventSource;

    // This source as an STDFDEventSource, or null: spares the loop a
    // dynamic_cast per source and iteration.
    STDFDEventSource *_as_fd_source = nullptr;
    bool _dispatched_in_pass_1 = false;
};

// A source for a file descriptor.  A negative descriptor means that the
// source has none at present: the loop then ignores it.  The descriptor is
// not closed by the source.
class STDFDEventSource : public STDEventSource {
public:
    STDFDEventSource(int32_t fd, uint64_t mask);

    // True when the events found in this iteration include one of interest.
    bool check() override;

    // Calls on_readable, on_writable and on_events as the flags say.
    void dispatch() override;

    virtual void on_readable();
    virtual void on_writable();
    virtual void on_events(uint64_t flags);

    int32_t fd() const { return _fd; }
    uint64_t mask() const { return _mask; }
    uint64_t flags() const { return _flags; }
    int64_t poll_index() const { return _poll_index; }

protected:
    int32_t _fd;
    uint64_t _mask;       // events of interest
    uint64_t _flags = 0;  // events found in the current iteration

private:
    friend class STDEventLoop;
    int64_t _poll_index = -1;  // slot in this iteration's poll array, -1 when none
};

// A wall-clock reading.
struct STDTimeOfDay {
    int64_t seconds;
    int64_t microseconds;
};

// A periodic timer: fires each time its interval has passed, and re-arms
// itself with the full interval at once.  Time that passes between the
// expiry and the test that notices it is not carried over.  A clock that
// goes back counts as no time passed.
class STDTimerEventSource : public STDEventSource {
public:
    // The interval in microseconds.
    explicit STDTimerEventSource(uint64_t interval);

    bool prepare(int64_t &timeout) override;
    bool check() override;

    // Writes "Timer event." on standard error; subclasses override it.
    void dispatch() override;

    uint64_t remaining() const { return _remaining; }
    uint64_t interval() const { return _interval; }

protected:
    // The wall clock (gettimeofday).
    virtual STDTimeOfDay wall_clock() const;

private:
    void update();
    bool rearm_if_expired();

    uint64_t _remaining;  // microseconds left until the timer fires
    uint64_t _interval;   // microseconds
    STDTimeOfDay _last;   // the wall clock at the last update
};

}  // namespace libstd

#endif
