#include "libstd/STDMTRefCountedObject.h"

#include "libstd/threads.h"

namespace libstd {

namespace {

STD_STATIC_MUTEX(reference_count_mutex);

}  // namespace

STDMTRefCountedObject::~STDMTRefCountedObject() = default;

void STDMTRefCountedObject::add_ref()
{
    STDStaticMutexGuard guard(reference_count_mutex);
    _reference_count = _reference_count == -1 ? 1 : _reference_count + 1;
}

void STDMTRefCountedObject::release()
{
    int64_t before;
    {
        STDStaticMutexGuard guard(reference_count_mutex);
        before = _reference_count--;
    }
    // Deleted outside the lock: the destructor may release other objects.
    if (before == 1) delete this;
}

}  // namespace libstd
