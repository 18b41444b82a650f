/*
 * Defines the out-of-line members of the bare collectable value class, instantiates VALRepTemplate
 * for it, and provides the order between value classes. Each new object links itself into the
 * allocation list, and allocation and release go through the object pool by size. class_order
 * places classes found in its table by their index and any others by their type names, then
 * reduces the result to -1, 0 or 1.
 */
#include "libval/VALAllocator.h"

#include "libval/VALInteger.h"
#include "libval/VALList.h"
#include "libval/VALMapping.h"
#include "libval/VALObjectPool.h"
#include "libval/VALStoredClass.h"
#include "libval/VALString.h"

#include <cstring>
#include <typeinfo>

namespace libval {

VALRepGround::~VALRepGround() = default;

VALAllocator *VALAllocator::_allocation_list = nullptr;

// Links at the head, so the allocation list runs from the newest object to the oldest.
VALAllocator::VALAllocatorTemplate() : next(_allocation_list) { _allocation_list = this; }

VALAllocator::~VALAllocatorTemplate() = default;

void *VALAllocator::operator new(size_t size) { return VALObjectPool::instance().allocate(size); }

// The size given to the sized delete lets the pool return the block to the slab of that size.
void VALAllocator::operator delete(void *object, size_t size)
{
    VALObjectPool::instance().deallocate(object, size);
}

void VALAllocator::visit_children(VALCollector &) {}

// as_copy copies only the term flag, so a copy is never a stored term.
VALAllocator *VALAllocator::copy() const { return as_copy(new VALAllocatorTemplate); }

// Every bare object hashes to 0, which matches term_equal treating all bare objects of one class
// as equal.
uint64_t VALAllocator::hash() const { return 0; }

// A bare object has no children, so the deep order is the same as compare().
int VALAllocator::compare_deep(const VALAllocatorTemplate *other) const { return compare(other); }

const VALStoredClassBase *VALAllocator::stored_class() const { return &descriptor_of<VALAllocator>(); }

std::string VALAllocator::to_string() const { return "[allocator]"; }

void VALAllocator::print(std::ostream &, bool) const {}

// The explicit instantiation that the extern template declaration in the header refers to.
template class VALRepTemplate<VALAllocator>;

VALCollector::~VALCollector() = default;

// ---------------------------------------------------------------------------
// The order of classes

namespace {

// The system's classes in their order (the string-keyed mappings share the
// first place among themselves in this order).
const std::type_info *const ordered_classes[] = {
    &typeid(VALStringMappingMapping),
    &typeid(VALStringMapping),
    &typeid(VALStringStringMapping),
    &typeid(VALGenericMapping),
    &typeid(VALRep),
    &typeid(VALString),
    &typeid(VALInteger),
    &typeid(VALAllocator),
    &typeid(VALStringList),
    &typeid(VALGenericList),
};

constexpr int unknown_class = -1;

// type_info objects are compared by equality rather than by address. A class not in the table
// gives unknown_class.
int place_of(const std::type_info &type)
{
    for (size_t i = 0; i < std::size(ordered_classes); ++i)
        if (*ordered_classes[i] == type) return static_cast<int>(i);
    return unknown_class;
}

}  // namespace

bool same_class(const VALAllocator &a, const VALAllocator &b) { return typeid(a) == typeid(b); }

// If either class is missing from the table, both are ordered by their type names. Example: places
// 0 and 5 give -5, which returns -1.
int class_order(const VALAllocator &a, const VALAllocator &b)
{
    const int place_a = place_of(typeid(a));
    const int place_b = place_of(typeid(b));
    int order;
    if (place_a != unknown_class && place_b != unknown_class)
        order = place_a - place_b;
    else
        order = std::strcmp(typeid(a).name(), typeid(b).name());
    return (order > 0) - (order < 0);
}

}  // namespace libval
