/*
 * Implements descriptor pairs that close their own ends, where -1 marks an end that is no longer
 * owned, and a thread whose function's return or exception reaches the test through a future.
 */
#include "event_test_support.h"

#include <cstdlib>
#include <sys/socket.h>
#include <utility>

#include "libstd/STDThread.h"

namespace eventtest {

DescriptorPair DescriptorPair::pipe()
{
    int ends[2];
    // A failure aborts the test process instead of returning a pair with invalid ends.
    if (::pipe(ends) != 0) std::abort();
    return DescriptorPair(ends[0], ends[1]);
}

DescriptorPair DescriptorPair::socket_pair()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    return DescriptorPair(ends[0], ends[1]);
}

// Both ends of the moved-from pair become -1, so only one destructor closes each descriptor.
DescriptorPair::DescriptorPair(DescriptorPair &&other) noexcept : _ends{other._ends[0], other._ends[1]}
{
    other._ends[0] = other._ends[1] = -1;
}

DescriptorPair::~DescriptorPair()
{
    for (int fd : _ends)
        if (fd >= 0) close(fd);
}

// Leaves -1 behind, so the destructor no longer closes that end; the caller must close it.
int DescriptorPair::release_first() { return std::exchange(_ends[0], -1); }

void DescriptorPair::close_second()
{
    if (_ends[1] >= 0) close(std::exchange(_ends[1], -1));
}

std::future<void> FunctionThread::launch(std::function<void()> body)
{
    auto *thread = new FunctionThread(std::move(body));
    // The future is taken before start, because a started thread may finish and its object be
    // deleted.
    std::future<void> done = thread->_done.get_future();
    thread->start();
    return done;
}

void FunctionThread::run()
{
    // The promise is the last thing the thread touches of the test's state;
    // what the body threw reaches the test through it.
    try {
        _body();
        // Inside the try, so a throwing body leads to set_exception instead; exactly one of the
        // two is called.
        _done.set_value();
    } catch (...) {
        _done.set_exception(std::current_exception());
    }
}

}  // namespace eventtest
