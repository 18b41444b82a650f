// The class registry: one descriptor per value class, registered under the
// name the type information gives the class, so that a value of any class
// can be made from its class name.
//
// Descriptors are static objects made before main; each takes the next
// number (1 for the first) and replaces an earlier descriptor of the same
// name.  The registry is made by the first registration and lives until
// the process ends; it is not locked (registration happens during
// start-up, in one thread).
#ifndef LIBVAL_VALSTOREDCLASS_H
#define LIBVAL_VALSTOREDCLASS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "libval/VALForward.h"

namespace libval {

// What the library's walks over values need to know about a class: whether
// its objects have children, and how they are laid out.  Classes of other
// kinds are "plain": bare values, or classes the library does not know.
enum class VALClassKind : uint8_t { plain, string, integer, list, mapping };

class VALStoredClassBase {
public:
    VALStoredClassBase(std::string name, VALClassKind kind);
    virtual ~VALStoredClassBase();
    VALStoredClassBase(const VALStoredClassBase &) = delete;
    VALStoredClassBase &operator=(const VALStoredClassBase &) = delete;

    // A new empty object of the class: on the allocation list, not a term.
    virtual VALAllocator *create() const = 0;

    const std::string &name() const { return _name; }
    uint64_t number() const { return _number; }
    VALClassKind kind() const { return _kind; }

private:
    std::string _name;
    uint64_t _number;
    VALClassKind _kind;
};

template <class T>
class VALStoredClassTemplate : public VALStoredClassBase {
public:
    explicit VALStoredClassTemplate(VALClassKind kind) : VALStoredClassBase(typeid(T).name(), kind) {}
    T *create() const override { return new T; }
};

// The descriptor registered under the name, or null.
const VALStoredClassBase *find_class(std::string_view name);

// Every registered descriptor in name order.  The list is made at the first
// call; later calls answer the same list.
const std::vector<const VALStoredClassBase *> &all_classes();

// The descriptors of the system's classes.
template <class T>
const VALStoredClassBase &descriptor_of();
template <>
const VALStoredClassBase &descriptor_of<VALAllocator>();
template <>
const VALStoredClassBase &descriptor_of<VALRep>();
template <>
const VALStoredClassBase &descriptor_of<VALString>();
template <>
const VALStoredClassBase &descriptor_of<VALInteger>();
template <>
const VALStoredClassBase &descriptor_of<VALGenericList>();
template <>
const VALStoredClassBase &descriptor_of<VALStringList>();
template <>
const VALStoredClassBase &descriptor_of<VALGenericMapping>();
template <>
const VALStoredClassBase &descriptor_of<VALStringMapping>();
template <>
const VALStoredClassBase &descriptor_of<VALStringStringMapping>();
template <>
const VALStoredClassBase &descriptor_of<VALStringMappingMapping>();

// The kind of an object, from its class's descriptor.
VALClassKind kind_of(const VALAllocator &value);

}  // namespace libval

#endif
