// Shared by the task, event loop and socket tests: descriptor pairs that
// close themselves, a watchdog that ends a loop whose test went wrong, and
// a library thread that runs a function.
#ifndef LIBSTD_EVENT_TEST_SUPPORT_H
#define LIBSTD_EVENT_TEST_SUPPORT_H

#include "libstd/STDEventLoop.h"
#include "libstd/STDEventSource.h"
#include "libstd/STDThread.h"

#include <functional>
#include <future>
#include <unistd.h>

namespace eventtest {

// Two connected descriptors (a pipe or a socket pair); each end is closed
// at the end unless it was released or closed.
class DescriptorPair {
public:
    static DescriptorPair pipe();
    static DescriptorPair socket_pair();
    ~DescriptorPair();
    DescriptorPair(DescriptorPair &&other) noexcept;
    DescriptorPair &operator=(DescriptorPair &&) = delete;

    int first() const { return _ends[0]; }
    int second() const { return _ends[1]; }
    // Hands an end over to somebody who will close it.
    int release_first();
    void close_second();

private:
    DescriptorPair(int first, int second) : _ends{first, second} {}
    int _ends[2];
};

// Quits the loop it is attached to, and notes it, once the given number of
// milliseconds has passed: a test that waits for a loop to reach some state
// then fails instead of hanging.
class Watchdog : public libstd::STDTimerEventSource {
public:
    explicit Watchdog(bool &expired, int64_t milliseconds = 30000)
        : STDTimerEventSource(static_cast<uint64_t>(milliseconds) * 1000), _expired(expired)
    {
    }
    void dispatch() override
    {
        _expired = true;
        event_loop->quit();
    }

private:
    bool &_expired;
};

// A library thread that runs a function; finish() waits until the function
// has returned or thrown (the thread object deletes itself afterwards).
class FunctionThread : public libstd::STDThread {
public:
    explicit FunctionThread(std::function<void()> body) : _body(std::move(body)) {}

    // Starts the thread; returns the future that finish() waits for.
    static std::future<void> launch(std::function<void()> body);

protected:
    void run() override;

private:
    std::function<void()> _body;
    std::promise<void> _done;
};

}  // namespace eventtest

#endif
