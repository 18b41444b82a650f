// References to values.
//
// A VALRef is a root: while it exists, what it holds (and everything below)
// survives collect().  Every VALRef is linked into one global reference
// list when it is made and unlinked when it is destroyed; assigning to a
// reference changes the value it holds and leaves the link alone.
//
// Containers hold their children as VALCommonRef, a bare pointer that is
// not a root.  Reading a typed child checks that it is of the right class.
#ifndef LIBVAL_VALREF_H
#define LIBVAL_VALREF_H

#include <cstdint>
#include <functional>
#include <typeinfo>

#include "libstd/STDException.h"
#include "libstd/STDIntrusiveListComponent.h"
#include "libval/VALAllocator.h"
#include "libval/VALTermTable.h"

namespace libval {

// Holder of one value pointer; null is allowed.
template <class A>
class VALAllocatorRef {
public:
    VALAllocatorRef() = default;
    explicit VALAllocatorRef(A *value) : rep(value) {}

    bool is_null() const { return rep == nullptr; }
    // Null counts as a term, and as a stored one.
    bool is_term() const { return rep == nullptr || rep->is_term(); }
    bool is_term_stored() const { return rep == nullptr || (rep->check_invariant(), rep->is_term_stored()); }

    A *rep = nullptr;
};

// A holder typed by the class R of the values it may hold.
template <class R>
class VALCommonRef : public VALAllocatorRef<VALAllocator> {
public:
    using Base = VALAllocatorRef<VALAllocator>;

    VALCommonRef() = default;
    explicit VALCommonRef(R *value) : Base(value) {}

    R *get() const
    {
        if (Base::rep != 0) Base::rep->check_invariant();
        check_class();
        return static_cast<R *>(Base::rep);
    }

protected:
    // The value held is an R.  An object of exactly that class needs no
    // search of the class tree.
    void check_class() const
    {
        if (Base::rep == 0 || typeid(*Base::rep) == typeid(R)) return;
        STD_ASSERT(Base::rep == 0 || dynamic_cast<R*>(Base::rep) != 0);
    }
};

// Whether a value may be held where an R is expected: null, or an R.
template <class R>
bool is_of_class(const VALAllocator *value)
{
    return value == nullptr || typeid(*value) == typeid(R) || dynamic_cast<const R *>(value) != nullptr;
}

// The global list of references, made when the first reference is.
struct VALReferenceList {
    uint64_t count = 0;
    libstd::STDIntrusiveListComponent *first = nullptr;
    libstd::STDIntrusiveListComponent *last = nullptr;
};

extern VALReferenceList *_reference_list;

// Makes the reference list if it does not exist yet.
VALReferenceList &reference_list();

template <typename Word>
class VALAllocatorTemplateRefBase;

// The rooting part of a reference: its link in the reference list.
template <>
class VALAllocatorTemplateRefBase<unsigned long> : public libstd::STDIntrusiveListComponent {
public:
    // What the reference holds; the collection reads every root this way.
    virtual VALAllocator *get() const = 0;

    virtual ~VALAllocatorTemplateRefBase()
    {
        STD_ASSERT(_reference_list != 0);
        (previous != nullptr ? previous->next : _reference_list->first) = next;
        (next != nullptr ? next->previous : _reference_list->last) = previous;
        --_reference_list->count;
    }

protected:
    // New references, copies included, are linked at the front.
    VALAllocatorTemplateRefBase() { link(); }
    VALAllocatorTemplateRefBase(const VALAllocatorTemplateRefBase &) : STDIntrusiveListComponent() { link(); }
    VALAllocatorTemplateRefBase &operator=(const VALAllocatorTemplateRefBase &) { return *this; }

private:
    void link()
    {
        VALReferenceList &list = reference_list();
        next = list.first;
        previous = nullptr;
        (list.first != nullptr ? list.first->previous : list.last) = this;
        list.first = this;
        ++list.count;
    }
};

// A rooted reference to a value of class R (or null).
template <class R>
class VALRef : public VALAllocatorTemplateRefBase<unsigned long>, public VALCommonRef<R> {
public:
    using Base = VALCommonRef<R>;

    VALRef() = default;
    VALRef(R *value) : Base(value) {}
    VALRef(const VALRef &other) : VALAllocatorTemplateRefBase(other), Base(other) {}

    // From a value or a reference of another class, which must hold an R.
    template <class S>
    explicit VALRef(S *value)
    {
        Base::rep = value;
        Base::check_class();
    }
    template <class S>
    explicit VALRef(const VALRef<S> &other) : VALRef(other.get())
    {
    }

    VALRef &operator=(const VALRef &other)
    {
        Base::rep = other.rep;
        return *this;
    }
    VALRef &operator=(R *value)
    {
        Base::rep = value;
        return *this;
    }

    R *get() const override
    {
        if (Base::rep != 0) Base::rep->check_invariant();
        Base::check_class();
        return static_cast<R *>(Base::rep);
    }
    R *operator->() const { return get(); }
    R &operator*() const { return *get(); }

    // Replaces the value by its canonical term.
    void to_term() { libval::to_term(&this->rep); }
};

// The identity order of terms: by address, null first.  Both sides must be
// terms, so that equal contents are one address.
struct VALIdentityOrder {
    bool operator()(const VALAllocatorRef<VALAllocator> &ref1,
                    const VALAllocatorRef<VALAllocator> &ref2) const
    {
        STD_ASSERT(ref1.is_term());
        STD_ASSERT(ref2.is_term());
        return std::less<const VALAllocator *>()(ref1.rep, ref2.rep);
    }
};

}  // namespace libval

#endif
