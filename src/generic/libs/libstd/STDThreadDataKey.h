// A per-thread value of type V, made (value-initialised) on first access in
// each thread and deleted when that thread ends.  The main thread's value is
// deleted at shutdown by release_main(), after which the key is unusable.
//
// Keys live in static storage and are constant-initialised, so a key can be
// declared in any module; create() is called once during start-up.
#ifndef LIBSTD_STDTHREADDATAKEY_H
#define LIBSTD_STDTHREADDATAKEY_H

#include "libstd/STDException.h"
#include "libstd/STDThread.h"

#include <cstdint>
#include <pthread.h>

namespace libstd {

template <typename V>
class STDThreadSpecificDataKey {
public:
    using Destructor = void (*)(void *);

    constexpr STDThreadSpecificDataKey() = default;
    STDThreadSpecificDataKey(const STDThreadSpecificDataKey &) = delete;
    STDThreadSpecificDataKey &operator=(const STDThreadSpecificDataKey &) = delete;

    // Makes the POSIX key; throws when the system has no key left, leaving
    // the key uncreated.
    void create(Destructor destructor = &destroy_value)
    {
        STD_ASSERT(initialized == 0);
        if (pthread_key_create(&key, destructor) != 0)
            throw STDException("Out of thread-specific keys.", STD_ERROR);
        initialized = 1;
    }

    // The calling thread's value, made on its first access.
    V &get()
    {
        STD_ASSERT(initialized == 1);
        V *value = static_cast<V *>(pthread_getspecific(key));
        if (value == nullptr) {
            value = new V();
            pthread_setspecific(key, value);
        }
        return *value;
    }

    // Shutdown, main thread only: deletes the main thread's value.  The
    // thread's slot is left as it is; any later get() fails its assertion.
    void release_main()
    {
        STD_ASSERT(initialized == 1);
        STD_ASSERT(STDThread::is_main_thread());
        delete static_cast<V *>(pthread_getspecific(key));
        initialized = -1;
    }

    // The per-thread destructor that the thread library calls for a thread
    // that ends with a value.
    static void destroy_value(void *p)
    {
        STD_ASSERT(p != 0);
        delete static_cast<V *>(p);
    }

private:
    pthread_key_t key{};
    int32_t initialized = 0;  // 0 not created, 1 usable, -1 released
};

}  // namespace libstd

#endif
