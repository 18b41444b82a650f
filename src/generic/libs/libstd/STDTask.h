// Tasks: units of work that are queued once, executed at most once by some
// thread (an event loop's, usually), can be cancelled from any thread before
// or while they run, and record how they ended.
//
// Subclasses supply the work in prebody() and body(); postbody() runs after
// the work however it ended and must not throw.  Cancelling a running task
// adds a stop request to the thread that runs it, so the work ends at its
// next stop point; execute() withdraws that request once the work is over.
//
// The state fields of every task are guarded by one recursive static mutex,
// so a hook may call cancel() or state() on its own task.  Lock order: the
// task mutex is held while cancel() calls request_stop(), which takes the
// target thread's mutex; execute() holds the task mutex neither while the
// hooks run nor while it withdraws a stop request.
#ifndef LIBSTD_STDTASK_H
#define LIBSTD_STDTASK_H

#include "libstd/STDException.h"
#include "libstd/STDMTRefCountedObject.h"

#include <cstdint>
#include <string>

namespace libstd {

class STDThread;

// Thrown by a task's work to say that the task failed in an expected way.
class STDTaskFailedException : public STDException {
public:
    explicit STDTaskFailedException(std::string message);
};

class STDTask : public STDMTRefCountedObject {
public:
    enum State : int32_t {
        queued = 0,     // made, not yet executed
        running = 1,    // execute() has begun the work
        finished = 2,   // the work returned normally
        failed = 3,     // the work threw STDTaskFailedException
        exception = 4,  // the work threw any other exception
        stopped = 5,    // the work was ended by STDThreadStopException
        stopping = 6,   // cancelled while running; a stop request is pending
        cancelled = 7,  // cancelled before it ran; it will never run
    };

    STDTask();
    ~STDTask() override;

    // Runs the task in the calling thread, unless it has already run, is
    // running or was cancelled.  Exceptions of the work become the final
    // state; only one that is neither a stop nor a task failure is passed
    // on to the caller.  A stop request for the thread made by somebody
    // other than this task ends the call with STDThreadStopException.
    void execute();

    // Asks a queued task not to run, or a running one to stop.  Any thread.
    virtual void cancel();

    // The current state; any thread.
    int32_t state() const;

    // "queued", "running", ... or "unknown" for any other value.
    static std::string state_name(int32_t state);

protected:
    virtual void prebody();
    virtual void body();
    virtual void postbody();

private:
    void finish(int32_t final_state);
    void run_postbody() noexcept;

    int32_t _state = queued;
    STDThread *_thread = nullptr;  // the executing thread while running
    bool _stop_requested = false;  // cancel() added a stop request to _thread
};

}  // namespace libstd

#endif
