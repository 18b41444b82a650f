#include "libstd/threads.h"

#include "libstd/STDException.h"
#include "libstd/STDThread.h"
#include "libstd/log.h"

#include <atomic>
#include <csignal>
#include <exception>
#include <utility>
#include <vector>

extern "C" {
int32_t __std_static_mutex_master_initialized = 0;
}

namespace libstd {

// ---------------------------------------------------------------------------
// Static mutexes

namespace {

pthread_mutex_t master_mutex;
STD_STATIC_RECURSIVE_MUTEX(global_mutex);

void create_mutex(STDStaticMutex &m)
{
    if (m.recursive == 0) {
        pthread_mutex_init(&m.mutex, nullptr);
        return;
    }
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

}  // namespace

void STDStaticMutex::lock()
{
    // Once created, a mutex is locked without touching the master mutex.
    if (__atomic_load_n(&initialized, __ATOMIC_ACQUIRE) == 1) {
        pthread_mutex_lock(&mutex);
        return;
    }
    // The first static mutex of the process is locked before a second
    // thread exists, so this unguarded test cannot race.
    if (__std_static_mutex_master_initialized == 0) {
        pthread_mutex_init(&master_mutex, nullptr);
        __std_static_mutex_master_initialized = 1;
    }
    pthread_mutex_lock(&master_mutex);
    if (initialized == 0) {
        create_mutex(*this);
        __atomic_store_n(&initialized, 1, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&master_mutex);
    pthread_mutex_lock(&mutex);
}

void STDStaticMutex::unlock() { pthread_mutex_unlock(&mutex); }

void global_lock() { global_mutex.lock(); }

void global_unlock() { global_mutex.unlock(); }

// ---------------------------------------------------------------------------
// Start-up and shutdown

namespace {

// Both are touched only by the main thread while no other library thread
// runs, hence no lock.
bool started = false;

std::vector<std::pair<STDFinalizer, void *>> &finalizers()
{
    static auto *list = new std::vector<std::pair<STDFinalizer, void *>>;
    return *list;
}

std::atomic<void (*)()> temporary_directory_cleanup{nullptr};

void remove_temporary_directories(void *)
{
    if (auto cleanup = temporary_directory_cleanup.load()) cleanup();
}

void ignore_sigpipe()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace

void initialize()
{
    if (started) return;
#if defined(__GLIBCXX__)
    std::set_terminate(__gnu_cxx::__verbose_terminate_handler);
#endif
    STDThread::initialize();
    initialize_logging();
    add_finalizer(remove_temporary_directories, nullptr);
    ignore_sigpipe();
    started = true;
}

void add_finalizer(STDFinalizer function, void *argument)
{
    finalizers().emplace_back(function, argument);
}

void finalize()
{
    // Indexing afresh each step: a finaliser may register another one and
    // so move the list; those added now lie beyond n and are not run.
    const size_t n = finalizers().size();
    for (size_t i = n; i-- > 0;) {
        const auto [function, argument] = finalizers()[i];
        function(argument);
    }
    report_dynamic_assertions();
}

void set_temporary_directory_cleanup(void (*cleanup)()) { temporary_directory_cleanup = cleanup; }

}  // namespace libstd
