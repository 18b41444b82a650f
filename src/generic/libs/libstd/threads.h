// Library start-up and shutdown, static mutexes and the global lock.
//
// An STDStaticMutex lives in static storage and is valid when zero-filled,
// so it can be used from static initialisers of any module, before main,
// whatever the order of initialisation.  The POSIX mutex is created on the
// first lock().  Static mutexes are never destroyed.
#ifndef LIBSTD_THREADS_H
#define LIBSTD_THREADS_H

#include <cstdint>
#include <pthread.h>

namespace libstd {

// Starts the library: verbose handler for uncaught exceptions, the main
// thread object, per-thread logging, the temporary-directory finaliser and
// SIGPIPE ignored.  Later calls return at once.  Main thread only.
void initialize();

// Appends a finaliser; finalize() runs them in reverse order of
// registration.
using STDFinalizer = void (*)(void *argument);
void add_finalizer(STDFinalizer function, void *argument);

// Runs every finaliser registered so far, the last first, then reports the
// executed dynamic assertions.  A finaliser registered while this runs is
// not run.  Main thread only, with no other library thread running.
void finalize();

// The temporary-directory module hands its clean-up over here; the
// finaliser that initialize() registers for it calls whatever was set last,
// and does nothing while nothing was set.
void set_temporary_directory_cleanup(void (*cleanup)());

struct STDStaticMutex {
    int32_t initialized;  // 1 once mutex exists
    pthread_mutex_t mutex;
    int32_t recursive;  // kind, fixed where the mutex is declared

    void lock();
    void unlock();
};

// Declares a static mutex of either kind with constant initialisation.
#define STD_STATIC_MUTEX(name) constinit ::libstd::STDStaticMutex name = {0, {}, 0}
#define STD_STATIC_RECURSIVE_MUTEX(name) \
    constinit ::libstd::STDStaticMutex name = {0, {}, 1}

// The recursive global static mutex: guards process-wide tables that have
// no lock of their own.  Calls may nest within one thread.
void global_lock();
void global_unlock();

// Holds a static mutex for the lifetime of the guard.
class STDStaticMutexGuard {
public:
    explicit STDStaticMutexGuard(STDStaticMutex &m) : _m(m) { _m.lock(); }
    ~STDStaticMutexGuard() { _m.unlock(); }
    STDStaticMutexGuard(const STDStaticMutexGuard &) = delete;
    STDStaticMutexGuard &operator=(const STDStaticMutexGuard &) = delete;

private:
    STDStaticMutex &_m;
};

// Holds the global lock for the lifetime of the guard.
class STDGlobalLockGuard {
public:
    STDGlobalLockGuard() { global_lock(); }
    ~STDGlobalLockGuard() { global_unlock(); }
    STDGlobalLockGuard(const STDGlobalLockGuard &) = delete;
    STDGlobalLockGuard &operator=(const STDGlobalLockGuard &) = delete;
};

}  // namespace libstd

// Flag of the master mutex that serialises the creation of static mutexes.
extern "C" int32_t __std_static_mutex_master_initialized;

#endif
