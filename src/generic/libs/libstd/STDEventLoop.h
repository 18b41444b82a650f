// A single-threaded, poll-based event loop.
//
// Work enters through event sources (STDEventSource and its subclasses) and
// through a queue of tasks (STDTask).  One iteration:
//   1. a stop point (a stop request ends the iteration, and run());
//   2. the wake-up pipe is drained;
//   3. pass 1 over the sources in address order: prepare() each; a source
//      that is ready is dispatched, the others give their timeout and, for
//      descriptor sources, a poll entry;
//   4. the pipe is added to the poll entries unless the loop finishes when
//      idle;
//   5. the wait: poll (at once when tasks are queued), or a plain sleep when
//      there is nothing to poll;
//   6. pass 2 over the sources not dispatched in pass 1: each descriptor
//      source polls its own descriptor once more, alone; check() decides
//      whether it is dispatched;
//   7. the queued tasks run, in order;
//   8. an iteration that neither polled nor did anything ends run().
// So while the pipe is polled the loop ends only through quit(); once
// finish_when_idle() is set it ends after the first iteration that had
// nothing to poll and nothing to do.
//
// An STDException from a source's dispatch() is written to standard error
// and the pass goes on; a stop request passes through.  A standard
// exception escaping a task aborts the process ("fatal: Exception not
// caught.").
//
// The loop owns its sources.  Sources it is about to delete are kept by
// identity (STDObject) and deleted after the iteration, so that one that
// has gone in the meantime is skipped.  A source may detach itself or
// another source during a pass: the pass then goes on with the next source
// still attached.
//
// Threads: add_source, remove_source, run, iterate and destruction belong
// to the thread that made the loop; quit, finish_when_idle, wake and
// queue_task may be called from any thread.  The loop's mutex guards only
// the quit and finish-when-idle flags and the task queue, and is never held
// while sources or tasks run; quit, finish_when_idle and queue_task write
// their wake-up with it held, so that the loop cannot end and close its pipe
// in between.  The loop is a wakeable of its thread: a stop request for that
// thread ends a wait in poll.
#ifndef LIBSTD_STDEVENTLOOP_H
#define LIBSTD_STDEVENTLOOP_H

#include "libstd/STDArea.h"
#include "libstd/STDEventSource.h"
#include "libstd/STDThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <vector>

namespace libstd {

class STDTask;

class STDEventLoop : public STDThreadWakeable {
public:
    // Throws STDSystemException when the wake-up pipe cannot be made.
    STDEventLoop();
    // Deletes the attached sources and releases the queued tasks.
    ~STDEventLoop() override;

    // Attaches a detached source; the loop takes ownership.
    void add_source(STDEventSource *source);

    // Detaches the object with this identity if it is one of this loop's
    // sources, and deletes it after the current iteration.  An identity
    // that names no object any more is set to 0.
    void remove_source(uint64_t &id);

    // Runs iterations, deleting what was detached after each, until quit.
    void run();

    // Asks run() to end after the current iteration.  Any thread.
    void quit();

    // Stops polling the wake-up pipe, so that run() ends after the first
    // iteration with nothing to do.  Any thread.
    void finish_when_idle();

    // Interrupts a wait in poll.  Any thread.
    void wake() override;

    // One iteration.
    void iterate();

    // Appends a task (the queue holds a counted reference) and wakes the
    // loop when called from another thread.  Any thread.
    void queue_task(STDTask *task);

    // Deletes the objects detached with remove_source so far; run() does
    // this after every iteration.
    void process_pending_deletions();

private:
    friend class STDEventSource;
    using Sources = std::set<STDEventSource *>;

    // Erases a source from the set without deleting it, first moving a
    // pass under way past it.
    void forget_source(STDEventSource *source);

    void drain_wake_pipe();
    void run_pass_1(STDArea<pollfd> &polls, int64_t &timeout, bool &any);
    bool wait(STDArea<pollfd> &polls, int64_t timeout);
    void run_pass_2(STDArea<pollfd> &polls, bool &any);
    bool run_tasks();
    bool dispatch_guarded(STDEventSource *source);

    std::mutex _mutex;               // guards the three below
    bool _quit = false;
    bool _finish_when_idle = false;
    std::deque<STDTask *> _tasks;    // counted references
    std::vector<uint64_t> _pending_deletions;
    Sources _sources;                // ordered by address
    Sources::iterator _pass_next;    // the next source of a pass under way, else end()
    int _wake_read = -1;
    int _wake_write = -1;
    // Set by wake() after its write: the pipe needs draining.  Lets an
    // iteration skip the read when nobody woke the loop.
    std::atomic<bool> _woken{false};
    pthread_t _owner;                // the thread that made the loop
};

}  // namespace libstd

#endif
