/*
 * Keeps a registry of class descriptors and defines the ten descriptors of the library's own value
 * classes. Constructing a descriptor takes the next number from a counter and enters it in a map
 * keyed by name, which the first registration creates. find_class looks a name up in that map.
 * all_classes copies the map into a list at its first call. The descriptor_of specialisations hand
 * out this file's static descriptors, and kind_of reaches a descriptor through the value's virtual
 * stored_class().
 */
#include "libval/VALStoredClass.h"

#include "libval/VALInteger.h"
#include "libval/VALList.h"
#include "libval/VALMapping.h"
#include "libval/VALString.h"

#include <map>

namespace libval {

namespace {

// Both are constant-initialised, so a descriptor made by another module's
// static initialiser, whatever the order, finds them ready.
std::map<std::string, const VALStoredClassBase *, std::less<>> *registry = nullptr;
uint64_t next_number = 1;

// The system's descriptors, made in this order and so numbered 1 to 10.
VALStoredClassTemplate<VALAllocator> allocator_class(VALClassKind::plain);
VALStoredClassTemplate<VALRep> rep_class(VALClassKind::plain);
VALStoredClassTemplate<VALString> string_class(VALClassKind::string);
VALStoredClassTemplate<VALInteger> integer_class(VALClassKind::integer);
VALStoredClassTemplate<VALGenericList> generic_list_class(VALClassKind::list);
VALStoredClassTemplate<VALStringList> string_list_class(VALClassKind::list);
VALStoredClassTemplate<VALGenericMapping> generic_mapping_class(VALClassKind::mapping);
VALStoredClassTemplate<VALStringMapping> string_mapping_class(VALClassKind::mapping);
VALStoredClassTemplate<VALStringStringMapping> string_string_mapping_class(VALClassKind::mapping);
VALStoredClassTemplate<VALStringMappingMapping> string_mapping_mapping_class(VALClassKind::mapping);

}  // namespace

// Post-increment: the first descriptor gets 1 and leaves the counter at 2. A second descriptor of
// the same name replaces the map entry, but both keep their own numbers.
VALStoredClassBase::VALStoredClassBase(std::string name, VALClassKind kind)
    : _name(std::move(name)), _number(next_number++), _kind(kind)
{
    // Created on first use and never deleted, so lookups stay valid until the process ends.
    if (registry == nullptr) registry = new std::map<std::string, const VALStoredClassBase *, std::less<>>;
    (*registry)[_name] = this;
}

VALStoredClassBase::~VALStoredClassBase() = default;

// The transparent std::less<> comparator lets find() take the string_view directly, without
// building a std::string.
const VALStoredClassBase *find_class(std::string_view name)
{
    // If nothing has registered yet, there is no map, and the name is simply not found.
    if (registry == nullptr) return nullptr;
    const auto entry = registry->find(name);
    return entry == registry->end() ? nullptr : entry->second;
}

const std::vector<const VALStoredClassBase *> &all_classes()
{
    // Built once, by the first call; a descriptor registered after that call never appears in the
    // list.
    static const auto *const classes = [] {
        auto *list = new std::vector<const VALStoredClassBase *>;
        if (registry != nullptr)
            for (const auto &[name, descriptor] : *registry) list->push_back(descriptor);
        return list;
    }();
    return *classes;
}

// Reads the kind from the descriptor that the value's class reports, not from the value itself.
VALClassKind kind_of(const VALAllocator &value) { return value.stored_class()->kind(); }

// Each specialisation returns one of this file's static descriptors, so callers get a descriptor
// that is already registered.
template <>
const VALStoredClassBase &descriptor_of<VALAllocator>()
{
    return allocator_class;
}
template <>
const VALStoredClassBase &descriptor_of<VALRep>()
{
    return rep_class;
}
template <>
const VALStoredClassBase &descriptor_of<VALString>()
{
    return string_class;
}
template <>
const VALStoredClassBase &descriptor_of<VALInteger>()
{
    return integer_class;
}
template <>
const VALStoredClassBase &descriptor_of<VALGenericList>()
{
    return generic_list_class;
}
template <>
const VALStoredClassBase &descriptor_of<VALStringList>()
{
    return string_list_class;
}
template <>
const VALStoredClassBase &descriptor_of<VALGenericMapping>()
{
    return generic_mapping_class;
}
template <>
const VALStoredClassBase &descriptor_of<VALStringMapping>()
{
    return string_mapping_class;
}
template <>
const VALStoredClassBase &descriptor_of<VALStringStringMapping>()
{
    return string_string_mapping_class;
}
template <>
const VALStoredClassBase &descriptor_of<VALStringMappingMapping>()
{
    return string_mapping_mapping_class;
}

}  // namespace libval
