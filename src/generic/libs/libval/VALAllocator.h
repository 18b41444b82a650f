// The value objects of the value library: the root classes, the object
// header, the virtual operations every value class answers, the allocation
// list and the visitors that walk children.
//
// Value objects live on the heap and are never freed by their holders:
// every object is linked into the allocation list when it is made, and
// collect() (VALTermTable.h) deletes the objects that no reference
// (VALRef.h) reaches.  The destructors are protected, so a value can be
// neither made on the stack nor deleted by hand.
//
// A value can be turned into a term, its canonical copy: stored in the term
// table, equal to no other stored term, and never changed again.  The
// header's two flags tell the three states apart: plain value (neither),
// unstored term (_is_term) and stored term (both).
//
// The library is single-threaded: nothing here is locked.
#ifndef LIBVAL_VALALLOCATOR_H
#define LIBVAL_VALALLOCATOR_H

#include <cstdint>
#include <ostream>
#include <string>

#include "libstd/STDException.h"
#include "libval/VALForward.h"

namespace libval {

// Root of every value object.
class VALRepGround {
public:
    virtual ~VALRepGround();
};

// The collectable value object.  Its own objects are bare values without
// contents; the concrete classes derive from VALRepTemplate.
template <>
class VALAllocatorTemplate<unsigned long> : public VALRepGround {
public:
    VALAllocatorTemplate();
    VALAllocatorTemplate(const VALAllocatorTemplate &) = delete;
    VALAllocatorTemplate &operator=(const VALAllocatorTemplate &) = delete;

    // Value objects come from slabs of blocks of their size, kept for
    // reuse after a collection has deleted them (VALObjectPool.h).
    static void *operator new(size_t size);
    static void operator delete(void *object, size_t size);

    // The virtual operations, in slot order.

    // Hands the address of every child slot to the collector, in the
    // class's child order.
    virtual void visit_children(VALCollector &collector);
    // A new object of the same class and contents, sharing the children.
    // It is a term when this object is one, but never a stored term.
    virtual VALAllocatorTemplate *copy() const;
    // Whether two terms have the same contents, children compared by
    // identity.  Objects of different classes are never equal.
    virtual bool term_equal(const VALAllocatorTemplate *other) const;
    virtual uint64_t hash() const;
    // Three-way orders: negative, zero or positive.  Objects of different
    // classes are ordered by their classes.  compare() orders children
    // that are stored terms on both sides by address; compare_deep() always
    // by their contents.
    virtual int compare(const VALAllocatorTemplate *other) const;
    virtual int compare_deep(const VALAllocatorTemplate *other) const;
    // The descriptor of the class in the class registry.
    virtual const VALStoredClassBase *stored_class() const;
    // The compact form: appended to the writer's text, or read at the
    // reader's position into an empty object.
    virtual void save(VALValueWriter &writer) const;
    virtual bool load(VALValueReader &reader);
    // The display form, for messages.
    virtual std::string to_string() const;
    // The notation; with `sorted`, mapping entries in the order of their keys.
    virtual void print(std::ostream &out, bool sorted) const;

    bool is_term() const
    {
        check_invariant();
        return _is_term;
    }
    bool is_term_stored() const { return _is_term_stored; }
    void check_invariant() const { STD_ASSERT(_is_term || !is_term_stored()); }

    // What a container's hash is made of: the address of a child, which
    // must be a stored term so that equal children have equal addresses.
    uint64_t hash_address() const
    {
        STD_ASSERT(is_term_stored());
        return reinterpret_cast<uintptr_t>(this);
    }

    // The allocation list: every value object that exists.
    static const VALAllocatorTemplate *allocation_list() { return _allocation_list; }
    const VALAllocatorTemplate *next_allocated() const { return next; }

protected:
    ~VALAllocatorTemplate() override;

    // A stored term never changes: every operation that changes an object
    // checks this first.
    void check_changeable() const { STD_ASSERT(!is_term_stored()); }

    // Gives a fresh object made by copy() the term flag of this one.
    template <class T>
    T *as_copy(T *fresh) const
    {
        fresh->_is_term = _is_term;
        return fresh;
    }

private:
    friend class VALTermTable;
    friend class VALSaveCollector;
    friend void to_term(VALAllocatorTemplate **slot);
    friend void collect();

    // The link comes first so that the four small fields share one word:
    // with the vtable pointer the header is 24 bytes.
    VALAllocatorTemplate *next;
    uint8_t mark = 0;  // reached by the running collection
    bool _is_term = false;
    bool _is_term_stored = false;
    uint32_t _term_entry = 0;  // a stored term's entry in the term table

    static VALAllocatorTemplate *_allocation_list;
};

// Base of the concrete value classes.  Its own objects are bare values that
// display as "[rep]".
template <class A>
class VALRepTemplate : public A {
public:
    VALRepTemplate() = default;

    VALRepTemplate *copy() const override;
    std::string to_string() const override;
    void print(std::ostream &out, bool sorted) const override;

protected:
    ~VALRepTemplate() override = default;
};

template <class A>
inline VALRepTemplate<A> *VALRepTemplate<A>::copy() const
{
    return this->as_copy(new VALRepTemplate);
}

template <class A>
inline std::string VALRepTemplate<A>::to_string() const
{
    return "[rep]";
}

template <class A>
inline void VALRepTemplate<A>::print(std::ostream &out, bool) const
{
    out << to_string();
}

extern template class VALRepTemplate<VALAllocator>;

// A visitor of child slots, handed to visit_children().  A visitor may
// replace the value in a slot (the term conversion does), except in the
// key slots of a mapping, whose keys are stored terms already.
class VALCollector {
public:
    virtual ~VALCollector();
    virtual void visit(VALAllocator **slot) = 0;
};

// The order between objects of two classes: negative when a's class comes
// first.  The system's classes come in this order: the string-keyed
// mappings (to string-keyed mappings, to any values, to strings), the
// generic mapping, VALRep, strings, integers, VALAllocator, the list of
// strings, the generic list.  Other classes are placed by the byte-wise
// order of their type names, which is that order too.
int class_order(const VALAllocator &a, const VALAllocator &b);
bool same_class(const VALAllocator &a, const VALAllocator &b);

inline bool VALAllocator::term_equal(const VALAllocatorTemplate *other) const
{
    STD_ASSERT(other != 0);
    STD_ASSERT(is_term());
    STD_ASSERT(other->is_term());
    // Bare objects have no contents, so those of one class are all equal;
    // an object of another class never is.
    return same_class(*this, *other);
}

inline int VALAllocator::compare(const VALAllocatorTemplate *other) const
{
    STD_ASSERT(other != 0);
    return same_class(*this, *other) ? 0 : class_order(*this, *other);
}

inline void VALAllocator::save(VALValueWriter &) const { STD_UNREACHABLE(); }

inline bool VALAllocator::load(VALValueReader &) { STD_UNREACHABLE(); }

}  // namespace libval

#endif
