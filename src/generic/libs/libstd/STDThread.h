// Library threads, stop requests and wakeables.
//
// Every thread that runs library code, the main thread included, has an
// STDThread, reachable through STDThread::current().  Threads are stopped
// cooperatively: request_stop() counts a request and wakes the thread's
// wakeables; the thread's next stop point (check_stop) throws
// STDThreadStopException, which unwinds its work and is swallowed at the top
// of the thread.
//
// Lock order: the thread registry mutex may be held while a thread's own
// mutex is taken; a thread's mutex is held while wake() runs.  The
// reference-count mutex is a leaf.
#ifndef LIBSTD_STDTHREAD_H
#define LIBSTD_STDTHREAD_H

#include "libstd/STDException.h"
#include "libstd/STDMTRefCountedObject.h"

#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <set>

namespace libstd {

class STDThreadWakeable;

// Thrown at a stop point of a thread that has stop requests.
class STDThreadStopException : public STDException {
public:
    STDThreadStopException();
};

class STDThread : public STDMTRefCountedObject {
public:
    using Hook = void (*)(STDThread *thread);

    STDThread();
    ~STDThread() override;

    // Runs run() in a new POSIX thread; returns once that thread has made
    // itself current and run the start hooks.  The thread holds a reference
    // to this object while it runs, so an object nobody else holds is
    // deleted when its thread ends.
    virtual void start();

    // Adds delta (negative withdraws) to the outstanding stop requests and
    // wakes every registered wakeable.  Any thread.
    virtual void request_stop(int64_t delta);

    // The thread's body; the base version does nothing.
    virtual void run();

    bool stop_requested();
    bool is_running();

    // Called through STDThreadWakeable by the owning thread.
    void add_wakeable(STDThreadWakeable *w);
    void remove_wakeable(STDThreadWakeable *w);

    // Start-up: the current-thread key and the main thread object.
    static void initialize();

    // The calling thread's object; null in a thread the library did not
    // start, or before initialize().
    static STDThread *current();
    static bool is_main_thread();

    // A stop point: throws STDThreadStopException if the calling thread has
    // stop requests.
    static void check_stop();

    // Hooks are added by the main thread during start-up.  A start hook runs
    // at once for the main thread and then in every new thread; an exit hook
    // runs in every thread that ends and, as a library finaliser, for the
    // main thread at shutdown.
    static void add_start_hook(Hook f);
    static void add_exit_hook(Hook f);

    // Requests every running thread to stop and waits until all have ended.
    static void stop_all();

private:
    static void *entry(void *argument);
    static void make_current(STDThread *thread);
    void run_guarded();
    void set_running(bool running);
    void drop_self_reference();

    bool _is_running = false;
    int64_t _stop_count = 0;
    pthread_t _thread{};
    STDThread *_self_reference = nullptr;
    sem_t _start_semaphore{};
    std::mutex _mutex;  // guards _is_running, _stop_count and wakeables
    // Held by start() while it still uses the object; the new thread takes
    // it before it lets go of its own reference.
    std::mutex _start_mutex;
    std::set<STDThreadWakeable *> wakeables;
};

// An object a thread may be blocked in (an event loop waiting in poll):
// woken whenever a stop request for its thread arrives.  It registers with
// the thread that makes it and must be destroyed by that same thread.
//
// wake() runs in the requesting thread while the owning thread's mutex is
// held: it must take no lock that is ever held while calling request_stop.
// A subclass whose wake() uses members of its own should call
// STDThread::current()->remove_wakeable(this) first thing in its destructor,
// so that a concurrent request_stop has finished with those members before
// they go.
class STDThreadWakeable {
public:
    STDThreadWakeable();
    STDThreadWakeable(const STDThreadWakeable &) = delete;
    STDThreadWakeable &operator=(const STDThreadWakeable &) = delete;
    virtual ~STDThreadWakeable();

    virtual void wake() = 0;

protected:
    // For a subclass whose wake() needs members that its own constructor
    // makes: it registers itself with add_wakeable() once they exist, so
    // that no stop request can wake a half-made object.
    struct RegisterLater {};
    explicit STDThreadWakeable(RegisterLater) {}
};

}  // namespace libstd

#endif
