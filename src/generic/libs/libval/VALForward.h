// Names of the value classes, for headers that only point at them.
//
// Every class is a template over the allocator class, and the allocator
// class is always VALAllocatorTemplate<unsigned long>: the templates give
// the classes the names their type information prints and the class
// registry stores.  The aliases below are the names code uses.
#ifndef LIBVAL_VALFORWARD_H
#define LIBVAL_VALFORWARD_H

namespace libval {

template <typename Word>
class VALAllocatorTemplate;
template <class A>
class VALRepTemplate;
template <class A>
class VALStringTemplate;
template <class A>
class VALIntegerTemplate;
template <class E, class A>
class VALList;
template <class K, class V, class A>
class VALMapping;

using VALAllocator = VALAllocatorTemplate<unsigned long>;
using VALRep = VALRepTemplate<VALAllocator>;
using VALString = VALStringTemplate<VALAllocator>;
using VALInteger = VALIntegerTemplate<VALAllocator>;
using VALGenericList = VALList<VALAllocator, VALAllocator>;
using VALStringList = VALList<VALString, VALAllocator>;
using VALGenericMapping = VALMapping<VALAllocator, VALAllocator, VALAllocator>;
// String keys; values of any class, strings, or string-keyed mappings.
using VALStringMapping = VALMapping<VALString, VALAllocator, VALAllocator>;
using VALStringStringMapping = VALMapping<VALString, VALString, VALAllocator>;
using VALStringMappingMapping = VALMapping<VALString, VALStringMapping, VALAllocator>;

class VALCollector;
class VALStoredClassBase;
class VALValueWriter;
class VALValueReader;

}  // namespace libval

#endif
