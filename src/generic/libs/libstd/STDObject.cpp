#include "libstd/STDObject.h"

#include "libstd/threads.h"

#include <map>

namespace libstd {

namespace {

STD_STATIC_MUTEX(object_registry_mutex);

// Both under object_registry_mutex.  The map is made on first use and never
// destroyed, so objects may still come and go while statics are destroyed.
uint64_t next_id = 1;

std::map<uint64_t, STDObject *> &registry()
{
    static auto *objects = new std::map<uint64_t, STDObject *>;
    return *objects;
}

uint64_t register_object(STDObject *object)
{
    STDStaticMutexGuard guard(object_registry_mutex);
    const uint64_t id = next_id++;
    registry().emplace(id, object);
    return id;
}

}  // namespace

STDObject::STDObject() : _id(register_object(this)) {}

STDObject::~STDObject()
{
    STDStaticMutexGuard guard(object_registry_mutex);
    registry().erase(_id);
}

STDObject *STDObject::find(uint64_t id)
{
    STDStaticMutexGuard guard(object_registry_mutex);
    const auto found = registry().find(id);
    return found == registry().end() ? nullptr : found->second;
}

}  // namespace libstd
