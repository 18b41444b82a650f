#include "libstd/STDThread.h"

#include "libstd/threads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace libstd {

namespace {

// Set once by STDThread::initialize, before any other thread exists.
pthread_key_t current_thread_key;
bool current_thread_key_initialized = false;
STDThread *main_thread = nullptr;

// The running threads and the count of threads holding a reference to
// themselves; both under the registry mutex.
STD_STATIC_MUTEX(thread_registry_mutex);
uint64_t self_referencing_thread_count = 0;

std::set<STDThread *> &running_threads()
{
    static auto *threads = new std::set<STDThread *>;
    return *threads;
}

// Appended by the main thread during start-up only, so read without a lock.
// Never destroyed: a thread may still end while static destructors run.
std::vector<STDThread::Hook> &start_hooks()
{
    static auto *hooks = new std::vector<STDThread::Hook>;
    return *hooks;
}

std::vector<STDThread::Hook> &exit_hooks()
{
    static auto *hooks = new std::vector<STDThread::Hook>;
    return *hooks;
}

// The finaliser that runs an exit hook for the main thread at shutdown.
void run_exit_hook_for_main_thread(void *hook)
{
    reinterpret_cast<STDThread::Hook>(hook)(main_thread);
}

}  // namespace

STDThreadStopException::STDThreadStopException()
    : STDException("Thread stop not caught.", STD_ERROR)
{
}

STDThread::STDThread() = default;

STDThread::~STDThread()
{
    STD_ASSERT(!_is_running);
    STD_ASSERT(wakeables.size() == 0);
    // A self reference is this object itself, whose count is already spent.
    if (_self_reference != nullptr && _self_reference != this) _self_reference->release();
}

void STDThread::start()
{
    {
        std::lock_guard lock(_mutex);
        STD_ASSERT(!_is_running);
    }
    int sval = 0;
    sem_getvalue(&_start_semaphore, &sval);
    STD_ASSERT(sval == 0);
    if (sem_init(&_start_semaphore, 0, 0) != 0) throw STDSystemException("While calling sem_init().");

    // Held until this function is done with the object: the new thread may
    // run to its end and delete the object as soon as it has posted.
    std::lock_guard starting(_start_mutex);
    const int error = pthread_create(&_thread, nullptr, &STDThread::entry, this);
    if (error != 0) {
        sem_destroy(&_start_semaphore);
        errno = error;  // pthread_create returns its error instead of setting errno
        throw STDSystemException("While calling pthread_create().");
    }
    while (sem_wait(&_start_semaphore) != 0 && errno == EINTR) {
    }
    sem_destroy(&_start_semaphore);
}

void STDThread::request_stop(int64_t delta)
{
    std::lock_guard lock(_mutex);
    _stop_count += delta;
    STD_ASSERT(_stop_count >= 0);
    for (STDThreadWakeable *w : wakeables) w->wake();
}

void STDThread::run() {}

bool STDThread::stop_requested()
{
    std::lock_guard lock(_mutex);
    STD_ASSERT(_stop_count >= 0);
    return _stop_count != 0;
}

bool STDThread::is_running()
{
    std::lock_guard lock(_mutex);
    return _is_running;
}

void STDThread::add_wakeable(STDThreadWakeable *w)
{
    std::lock_guard lock(_mutex);
    wakeables.insert(w);
}

void STDThread::remove_wakeable(STDThreadWakeable *w)
{
    std::lock_guard lock(_mutex);
    wakeables.erase(w);
}

void STDThread::set_running(bool running)
{
    std::lock_guard lock(_mutex);
    _is_running = running;
}

// ---------------------------------------------------------------------------
// The thread's own life

void *STDThread::entry(void *argument)
{
    auto *self = static_cast<STDThread *>(argument);
    if (self->_self_reference != self) {
        self->add_ref();
        if (self->_self_reference != nullptr) self->_self_reference->release();
        self->_self_reference = self;
    }
    {
        // Requests made before the thread started are discarded.
        std::lock_guard lock(self->_mutex);
        self->_stop_count = 0;
    }
    {
        STDStaticMutexGuard guard(thread_registry_mutex);
        ++self_referencing_thread_count;
    }
    pthread_detach(pthread_self());
    {
        STDStaticMutexGuard guard(thread_registry_mutex);
        running_threads().insert(self);
    }
    make_current(self);
    sem_post(&self->_start_semaphore);

    self->set_running(true);
    self->run_guarded();
    self->set_running(false);

    for (size_t i = exit_hooks().size(); i-- > 0;) exit_hooks()[i](self);
    {
        STDStaticMutexGuard guard(thread_registry_mutex);
        running_threads().erase(self);
    }
    self->drop_self_reference();  // self may be gone from here on
    {
        STDStaticMutexGuard guard(thread_registry_mutex);
        STD_ASSERT(self_referencing_thread_count > 0);
        --self_referencing_thread_count;
    }
    return nullptr;
}

void STDThread::run_guarded()
{
    try {
        run();
    } catch (const STDThreadStopException &) {
        set_running(false);
    } catch (const std::exception &e) {
        set_running(false);
        std::fprintf(stderr, "fatal: Uncaught exception: %s\n", e.what());
        std::abort();
    } catch (...) {
        // Anything else (a thread cancellation included) goes on unwinding;
        // a foreign exception ends the process through the terminate handler.
        set_running(false);
        throw;
    }
}

void STDThread::drop_self_reference()
{
    // Wait until start() in the creating thread is done with this object.
    { std::lock_guard started(_start_mutex); }
    add_ref();
    if (STDThread *self_reference = std::exchange(_self_reference, nullptr))
        self_reference->release();
    release();
}

// ---------------------------------------------------------------------------
// Process-wide operations

void STDThread::initialize()
{
    STD_ASSERT(!current_thread_key_initialized);
    if (pthread_key_create(&current_thread_key, nullptr) != 0)
        throw STDException("Out of thread-specific keys.", STD_ERROR);
    current_thread_key_initialized = true;
    main_thread = new STDThread;
    main_thread->_is_running = true;
    make_current(main_thread);
}

void STDThread::make_current(STDThread *thread)
{
    pthread_setspecific(current_thread_key, thread);
    if (thread == main_thread) return;
    for (size_t i = 0; i < start_hooks().size(); ++i) start_hooks()[i](thread);
}

STDThread *STDThread::current()
{
    if (!current_thread_key_initialized) return nullptr;
    return static_cast<STDThread *>(pthread_getspecific(current_thread_key));
}

bool STDThread::is_main_thread()
{
    STD_ASSERT(main_thread != 0);
    return current() == main_thread;
}

void STDThread::check_stop()
{
    STDThread *thread = current();
    if (thread != nullptr && thread->stop_requested()) throw STDThreadStopException();
}

void STDThread::add_start_hook(Hook f)
{
    STD_ASSERT(is_main_thread());
    start_hooks().push_back(f);
    f(main_thread);
}

void STDThread::add_exit_hook(Hook f)
{
    STD_ASSERT(is_main_thread());
    exit_hooks().push_back(f);
    add_finalizer(run_exit_hook_for_main_thread, reinterpret_cast<void *>(f));
}

void STDThread::stop_all()
{
    {
        STDStaticMutexGuard guard(thread_registry_mutex);
        for (STDThread *thread : running_threads()) thread->request_stop(1000000);
    }
    using std::chrono::milliseconds;
    milliseconds delay(1);
    for (;;) {
        {
            STDStaticMutexGuard guard(thread_registry_mutex);
            if (self_referencing_thread_count == 0) return;
        }
        std::this_thread::sleep_for(delay);
        delay = std::min(delay * 2, milliseconds(500));
    }
}

// ---------------------------------------------------------------------------
// Wakeables

STDThreadWakeable::STDThreadWakeable()
{
    if (STDThread *thread = STDThread::current()) thread->add_wakeable(this);
}

STDThreadWakeable::~STDThreadWakeable()
{
    if (STDThread *thread = STDThread::current()) thread->remove_wakeable(this);
}

}  // namespace libstd
