#include "libstd/STDEventLoop.h"

#include "libstd/STDException.h"
#include "libstd/STDTask.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unistd.h>

namespace libstd {

namespace {

short poll_events_for(uint64_t mask)
{
    short events = 0;
    if (mask & STD_EVENT_READABLE) events |= POLLIN | POLLPRI;
    if (mask & STD_EVENT_WRITABLE) events |= POLLOUT;
    if (mask & STD_EVENT_HANGUP) events |= POLLHUP;
    if (mask & STD_EVENT_ERROR) events |= POLLERR;
    return events;
}

// A descriptor that is not open (POLLNVAL) counts as an error: left
// unreported, it would make every poll return at once, forever.
uint64_t flags_for(short revents)
{
    uint64_t flags = 0;
    if (revents & (POLLIN | POLLPRI)) flags |= STD_EVENT_READABLE;
    if (revents & POLLOUT) flags |= STD_EVENT_WRITABLE;
    if (revents & POLLHUP) flags |= STD_EVENT_HANGUP;
    if (revents & (POLLERR | POLLNVAL)) flags |= STD_EVENT_ERROR;
    return flags;
}

// Sleeps in whole seconds and the milliseconds left over, as usleep takes
// less than a second.
void sleep_milliseconds(int64_t milliseconds)
{
    if (milliseconds >= 1000) {
        sleep(static_cast<unsigned>(milliseconds / 1000));
        milliseconds %= 1000;
    }
    if (milliseconds > 0) usleep(static_cast<useconds_t>(milliseconds * 1000));
}

// Keeps a task's counted reference for a scope.
class TaskReference {
public:
    explicit TaskReference(STDTask *task) : _task(task) {}
    ~TaskReference() { _task->release(); }
    TaskReference(const TaskReference &) = delete;
    TaskReference &operator=(const TaskReference &) = delete;

private:
    STDTask *_task;
};

}  // namespace

STDEventLoop::STDEventLoop()
    : STDThreadWakeable(RegisterLater{}), _pass_next(_sources.end()), _owner(pthread_self())
{
    int ends[2];
    if (!make_private_pipe(ends)) throw STDSystemException("While creating a pipe for inter-thread communication");
    _wake_read = ends[0];
    _wake_write = ends[1];
    set_non_blocking(_wake_read);
    set_non_blocking(_wake_write);
    // Only now can a stop request for this thread wake the loop.
    if (STDThread *thread = STDThread::current()) thread->add_wakeable(this);
}

STDEventLoop::~STDEventLoop()
{
    // First, so that no stop request writes to the pipe while it closes.
    if (STDThread *thread = STDThread::current()) thread->remove_wakeable(this);
    // A source's destructor may attach or detach others: go on until none
    // is left.
    while (!_sources.empty()) {
        while (!_sources.empty()) {
            uint64_t id = (*_sources.begin())->id();
            remove_source(id);
        }
        process_pending_deletions();
    }
    process_pending_deletions();
    // Another thread wakes the loop from quit(), finish_when_idle() and
    // queue_task() with the mutex held; taking it here waits for such a
    // wake-up to finish before the pipe goes.
    std::lock_guard lock(_mutex);
    if (_wake_read != -1) close(_wake_read);
    if (_wake_write != -1) close(_wake_write);
    for (STDTask *task : _tasks) task->release();
}

// ---------------------------------------------------------------------------
// Sources

void STDEventLoop::add_source(STDEventSource *source)
{
    STD_ASSERT(source->event_loop == 0);
    if (source->_as_fd_source != nullptr) source->_as_fd_source->_poll_index = -1;
    source->_dispatched_in_pass_1 = false;
    _sources.insert(source);
    source->event_loop = this;
}

void STDEventLoop::remove_source(uint64_t &id)
{
    if (id != 0) {
        STDObject *object = STDObject::find(id);
        if (object == nullptr) {
            id = 0;
        } else if (auto *source = dynamic_cast<STDEventSource *>(object)) {
            // Deleting a source of another loop would leave that loop with
            // a dangling pointer.
            STD_ASSERT(source->event_loop == nullptr || source->event_loop == this);
            if (source->event_loop == this) forget_source(source);
        }
    }
    _pending_deletions.push_back(id);
}

void STDEventLoop::forget_source(STDEventSource *source)
{
    if (_pass_next != _sources.end() && *_pass_next == source) ++_pass_next;
    _sources.erase(source);
    source->event_loop = nullptr;
}

void STDEventLoop::process_pending_deletions()
{
    // Indexed afresh: a destructor may schedule further deletions.
    for (size_t i = 0; i < _pending_deletions.size(); ++i) {
        const uint64_t id = _pending_deletions[i];
        if (id == 0) continue;
        if (STDObject *object = STDObject::find(id))
            delete object;
        else
            _pending_deletions[i] = 0;
    }
    _pending_deletions.clear();
}

// ---------------------------------------------------------------------------
// Running

void STDEventLoop::run()
{
    {
        std::lock_guard lock(_mutex);
        _quit = false;
    }
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            if (_quit) return;
        }
        iterate();
        process_pending_deletions();
    }
}

// The wake-ups below happen under the mutex: once it is released, the
// loop may see the change, end run() and be destroyed at once.
void STDEventLoop::quit()
{
    std::lock_guard lock(_mutex);
    _quit = true;
    wake();
}

void STDEventLoop::finish_when_idle()
{
    std::lock_guard lock(_mutex);
    _finish_when_idle = true;
    wake();
}

void STDEventLoop::wake()
{
    // A full pipe already holds a wake-up, so a failed write is no loss.
    if (write(_wake_write, "*", 1) < 0) {
    }
    _woken.store(true, std::memory_order_release);
}

void STDEventLoop::queue_task(STDTask *task)
{
    task->add_ref();
    std::lock_guard lock(_mutex);
    _tasks.push_back(task);
    // A loop waiting in poll looks at the queue only once per iteration.
    if (!pthread_equal(pthread_self(), _owner)) wake();
}

void STDEventLoop::drain_wake_pipe()
{
    // wake() sets the flag after its write, so a byte whose flag is not
    // set yet is drained by the next iteration.
    if (!_woken.exchange(false, std::memory_order_acquire)) return;
    char bytes[128];
    while (read(_wake_read, bytes, sizeof bytes) > 0) {
    }
}

void STDEventLoop::iterate()
{
    STDThread::check_stop();
    drain_wake_pipe();

    STDArea<pollfd> polls(_sources.size() + 1);
    int64_t timeout = -1;
    bool any = false;
    run_pass_1(polls, timeout, any);

    bool finishing;
    {
        std::lock_guard lock(_mutex);
        finishing = _finish_when_idle;
    }
    if (!finishing) polls.push_back({_wake_read, POLLIN | POLLPRI | POLLERR | POLLHUP, 0});

    const bool polled = wait(polls, timeout);
    run_pass_2(polls, any);
    if (run_tasks()) any = true;

    if (!any && !polled) {
        std::lock_guard lock(_mutex);
        _quit = true;
    }
}

bool STDEventLoop::dispatch_guarded(STDEventSource *source)
{
    try {
        source->dispatch();
        return true;
    } catch (const STDThreadStopException &) {
        throw;  // not an error: it ends the loop's work
    } catch (const STDException &e) {
        std::fprintf(stderr, "%s\n", e.full_message().c_str());
        return false;
    }
}

namespace {

// Clears a pass's position however the pass ends.
class PassScope {
public:
    PassScope(std::set<STDEventSource *>::iterator &next, std::set<STDEventSource *> &sources)
        : _next(next), _sources(sources)
    {
    }
    ~PassScope() { _next = _sources.end(); }
    PassScope(const PassScope &) = delete;
    PassScope &operator=(const PassScope &) = delete;

private:
    std::set<STDEventSource *>::iterator &_next;
    std::set<STDEventSource *> &_sources;
};

}  // namespace

void STDEventLoop::run_pass_1(STDArea<pollfd> &polls, int64_t &timeout, bool &any)
{
    PassScope scope(_pass_next, _sources);
    for (auto it = _sources.begin(); it != _sources.end(); it = _pass_next) {
        _pass_next = std::next(it);
        STDEventSource *source = *it;
        int64_t t = -1;
        const bool ready = source->prepare(t);
        // Taken from a ready source too: a timer that fires here has
        // re-armed itself, and a wait that ignored it could last forever.
        if (t >= 0 && (timeout == -1 || t < timeout)) timeout = t;
        if (ready) {
            // Marked first: dispatch() may delete the source.
            source->_dispatched_in_pass_1 = true;
            any = true;
            dispatch_guarded(source);
            continue;
        }
        source->_dispatched_in_pass_1 = false;
        if (STDFDEventSource *fd_source = source->_as_fd_source) {
            if (fd_source->_fd < 0) {
                fd_source->_poll_index = -1;
            } else {
                fd_source->_poll_index = static_cast<int64_t>(polls.length());
                polls.push_back({fd_source->_fd, poll_events_for(fd_source->_mask), 0});
            }
        }
    }
}

bool STDEventLoop::wait(STDArea<pollfd> &polls, int64_t timeout)
{
    bool tasks_queued;
    {
        std::lock_guard lock(_mutex);
        tasks_queued = !_tasks.empty();
    }
    if (polls.empty()) {
        if (!tasks_queued) {
            if (timeout > 0)
                sleep_milliseconds(timeout);
            else if (timeout == -1 && !_sources.empty())
                sleep_milliseconds(10000);
        }
        return false;
    }
    const int wait_ms = tasks_queued ? 0 : static_cast<int>(std::min<int64_t>(timeout, INT_MAX));
    if (poll(polls.data(), polls.length(), wait_ms) < 0 && errno != EINTR)
        throw STDSystemException("While polling for events");
    return true;
}

void STDEventLoop::run_pass_2(STDArea<pollfd> &polls, bool &any)
{
    PassScope scope(_pass_next, _sources);
    for (auto it = _sources.begin(); it != _sources.end(); it = _pass_next) {
        _pass_next = std::next(it);
        STDEventSource *source = *it;
        if (source->_dispatched_in_pass_1) continue;
        if (STDFDEventSource *fd_source = source->_as_fd_source) {
            if (fd_source->_poll_index < 0) continue;
            // The source's own entry, brought up to date: a handler earlier
            // in this pass may have closed its descriptor or changed its
            // mask.
            if (fd_source->_fd < 0) continue;
            pollfd &entry = polls[static_cast<size_t>(fd_source->_poll_index)];
            entry = {fd_source->_fd, poll_events_for(fd_source->_mask), 0};
            // A signal handled meanwhile (SIGCHLD, say) interrupts even a
            // poll that does not wait: that is no failure, ask again.
            int polled;
            while ((polled = poll(&entry, 1, 0)) < 0 && errno == EINTR) {
            }
            if (polled < 0) throw STDSystemException("While polling (again) for events");
            fd_source->_flags = flags_for(entry.revents);
        }
        if (source->check() && dispatch_guarded(source)) any = true;
    }
}

bool STDEventLoop::run_tasks()
{
    bool any = false;
    for (;;) {
        STDTask *task;
        {
            std::lock_guard lock(_mutex);
            if (_tasks.empty()) break;
            task = _tasks.front();  // the queue's reference moves here
            _tasks.pop_front();
        }
        TaskReference reference(task);
        try {
            task->execute();
        } catch (const STDThreadStopException &) {
            throw;  // not an error: it ends the loop's work
        } catch (const std::exception &e) {
            std::fprintf(stderr, "fatal: Exception not caught.\n%s\n", e.what());
            std::abort();
        }
        any = true;
    }
    return any;
}

}  // namespace libstd
