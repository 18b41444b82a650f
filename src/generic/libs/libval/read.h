// The reader of the notation, the textual form that print() writes:
//
//   value:   string | integer | list | mapping
//   string:  '"' bytes with escapes '"'
//   integer: an optional "+" or "-", then decimal digits
//   list:    "{" [value {"," value}] "}"
//   mapping: "{(" [value ":" value {"," value ":" value}] ")}"
//
// with blanks allowed before any value and around the separators.  Every
// entry point reads at an STDTextIterator, leaves it just after what it
// read, and answers a new plain value (only mapping keys become terms).
// Errors are raised with raise_text_error(), so they name the source and
// the line where they were found; the iterator is left there, and what was
// built so far is left to the next collection.
//
// Reading is a loop over an explicit stack of the containers still open,
// so it uses the same small amount of the call stack however deep the text
// nests.  A container nested deeper than max_nesting_depth raises
// "Read error." at its opening brace: a text of a million "{" is refused
// instead of being read into a million empty containers.
#ifndef LIBVAL_READ_H
#define LIBVAL_READ_H

#include <cstdint>
#include <string>
#include <type_traits>

#include "libstd/STDString.h"
#include "libval/VALInteger.h"
#include "libval/VALList.h"
#include "libval/VALMapping.h"
#include "libval/VALRef.h"
#include "libval/VALString.h"
#include "libval/VALValueIO.h"

namespace libval {

// Any value: a string, an integer, a generic list or a generic mapping.
VALRef<VALAllocator> parse_value(libstd::STDTextIterator &it);

// A string literal; the end of the text ends an unterminated literal.
VALRef<VALString> parse_string(libstd::STDTextIterator &it);
std::string parse_string_bytes(libstd::STDTextIterator &it);

// An optionally signed decimal integer, wrapping around in 64 bits.
VALRef<VALInteger> parse_integer(libstd::STDTextIterator &it);
int64_t parse_integer_value(libstd::STDTextIterator &it);

// A list whose elements are read by the reader of the element class, and a
// mapping whose keys and values are read by the readers of their classes.
template <class E, class A>
VALRef<VALList<E, A>> parse_list(libstd::STDTextIterator &it);
template <class K, class V, class A>
VALRef<VALMapping<K, V, A>> parse_mapping(libstd::STDTextIterator &it);

// ---------------------------------------------------------------------------
// What the reader needs to know about a container class.

namespace reading {

// Reads one child of a typed class; null in place of a reader stands for
// "any value", which the reader reads without leaving its loop.
using ChildReader = VALAllocator *(*)(libstd::STDTextIterator &it);

struct ContainerClass {
    bool is_mapping;
    VALAllocator *(*create)();
    // Appends the child to a list (key null), or sets the entry of a mapping.
    void (*add)(VALAllocator *container, VALAllocator *key, VALAllocator *child);
    ChildReader key_reader;    // mappings only
    ChildReader child_reader;  // list elements, mapping values
};

// Reads a container of the class at the iterator: blanks, then "{" (and
// "(" for a mapping), or the class's enclosing message.
VALAllocator *read_container(libstd::STDTextIterator &it, const ContainerClass &container_class);

VALAllocator *read_string_child(libstd::STDTextIterator &it);
VALAllocator *read_integer_child(libstd::STDTextIterator &it);

template <class T>
struct ClassOf;

// The reader of a class: its own for strings, integers and typed
// containers; "any value" for VALAllocator.
template <class T>
constexpr ChildReader reader_of()
{
    if constexpr (std::is_same_v<T, VALAllocator>)
        return nullptr;
    else if constexpr (std::is_same_v<T, VALString>)
        return &read_string_child;
    else if constexpr (std::is_same_v<T, VALInteger>)
        return &read_integer_child;
    else
        return [](libstd::STDTextIterator &it) { return read_container(it, ClassOf<T>::value); };
}

template <class E, class A>
struct ClassOf<VALList<E, A>> {
    static VALAllocator *create() { return new VALList<E, A>; }
    static void add(VALAllocator *list, VALAllocator *, VALAllocator *child)
    {
        static_cast<VALList<E, A> *>(list)->append(static_cast<E *>(child));
    }
    static constexpr ContainerClass value{false, &create, &add, nullptr, reader_of<E>()};
};

template <class K, class V, class A>
struct ClassOf<VALMapping<K, V, A>> {
    static VALAllocator *create() { return new VALMapping<K, V, A>; }
    static void add(VALAllocator *mapping, VALAllocator *key, VALAllocator *value)
    {
        static_cast<VALMapping<K, V, A> *>(mapping)->set(static_cast<K *>(key), static_cast<V *>(value));
    }
    static constexpr ContainerClass value{true, &create, &add, reader_of<K>(), reader_of<V>()};
};

}  // namespace reading

template <class E, class A>
VALRef<VALList<E, A>> parse_list(libstd::STDTextIterator &it)
{
    using List = VALList<E, A>;
    return VALRef<List>(static_cast<List *>(reading::read_container(it, reading::ClassOf<List>::value)));
}

template <class K, class V, class A>
VALRef<VALMapping<K, V, A>> parse_mapping(libstd::STDTextIterator &it)
{
    using Mapping = VALMapping<K, V, A>;
    return VALRef<Mapping>(static_cast<Mapping *>(reading::read_container(it, reading::ClassOf<Mapping>::value)));
}

}  // namespace libval

#endif
