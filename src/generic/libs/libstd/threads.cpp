#include "libstd/threads.h"

extern "C" {
int32_t __std_static_mutex_master_initialized = 0;
}

namespace libstd {

namespace {

pthread_mutex_t master_mutex;
STD_STATIC_RECURSIVE_MUTEX(global_mutex);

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
        if (recursive != 0) {
            pthread_mutexattr_t attributes;
            pthread_mutexattr_init(&attributes);
            pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
            pthread_mutex_init(&mutex, &attributes);
            pthread_mutexattr_destroy(&attributes);
        } else {
            pthread_mutex_init(&mutex, nullptr);
        }
        __atomic_store_n(&initialized, 1, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&master_mutex);
    pthread_mutex_lock(&mutex);
}

void STDStaticMutex::unlock() { pthread_mutex_unlock(&mutex); }

void global_lock() { global_mutex.lock(); }

void global_unlock() { global_mutex.unlock(); }

}  // namespace libstd
