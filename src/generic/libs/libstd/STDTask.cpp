#include "libstd/STDTask.h"

#include "libstd/STDThread.h"
#include "libstd/threads.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace libstd {

namespace {

// Guards the state fields of every task.  Recursive, so that a hook may
// query or cancel its own task.
STD_STATIC_RECURSIVE_MUTEX(task_mutex);

}  // namespace

STDTaskFailedException::STDTaskFailedException(std::string message)
    : STDException(std::move(message), STD_ERROR)
{
}

STDTask::STDTask() = default;

STDTask::~STDTask() = default;

void STDTask::prebody() {}

void STDTask::body() {}

void STDTask::postbody() {}

void STDTask::execute()
{
    {
        STDStaticMutexGuard guard(task_mutex);
        if (_state != queued) return;
        _state = running;
        _stop_requested = false;
        _thread = STDThread::current();
    }

    int32_t ending = finished;
    std::exception_ptr escaped;
    try {
        prebody();
        body();
    } catch (const STDThreadStopException &) {
        ending = stopped;
    } catch (const STDTaskFailedException &) {
        ending = failed;
    } catch (...) {
        ending = exception;
        escaped = std::current_exception();
    }
    finish(ending);

    if (ending == failed) return;
    if (escaped) std::rethrow_exception(escaped);
    // This task's own request is withdrawn by now; one made by somebody
    // else still ends the thread's work here.
    STDThread::check_stop();
}

void STDTask::finish(int32_t final_state)
{
    STDThread *stop_to_withdraw = nullptr;
    {
        STDStaticMutexGuard guard(task_mutex);
        if (_stop_requested) stop_to_withdraw = _thread;
        _state = final_state;
        _thread = nullptr;
    }
    if (stop_to_withdraw != nullptr) stop_to_withdraw->request_stop(-1);
    run_postbody();
}

void STDTask::run_postbody() noexcept
{
    static const char report[] = "fatal: (internal) Uncaught exception in STDTask::postbody()\n";
    try {
        postbody();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s%s\n", report, e.what());
        std::abort();
    } catch (...) {
        std::fputs(report, stderr);
        std::abort();
    }
}

void STDTask::cancel()
{
    STDStaticMutexGuard guard(task_mutex);
    if (_state == running && !_stop_requested) {
        // A thread the library did not start has no thread object to take
        // a stop request; the work then simply runs to its end.
        if (_thread != nullptr) {
            _thread->request_stop(1);
            _stop_requested = true;
        }
        _state = stopping;
    } else if (_state == queued) {
        _state = cancelled;
    }
}

int32_t STDTask::state() const
{
    STDStaticMutexGuard guard(task_mutex);
    return _state;
}

std::string STDTask::state_name(int32_t state)
{
    switch (state) {
    case queued: return "queued";
    case running: return "running";
    case finished: return "finished";
    case failed: return "failed";
    case exception: return "exception";
    case stopped: return "stopped";
    case stopping: return "stopping";
    case cancelled: return "cancelled";
    default: return "unknown";
    }
}

}  // namespace libstd
