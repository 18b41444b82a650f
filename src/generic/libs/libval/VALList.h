// Lists: an ordered sequence of children, any of which may be null.  The
// element class E is VALAllocator (any value) or VALString.
#ifndef LIBVAL_VALLIST_H
#define LIBVAL_VALLIST_H

#include <cstddef>
#include <vector>

#include "libval/VALAllocator.h"
#include "libval/VALRef.h"
#include "libval/VALStoredClass.h"
#include "libval/VALString.h"
#include "libval/VALTermTable.h"
#include "libval/traversal.h"

namespace libval {

template <class E, class A>
class VALList : public VALRepTemplate<A> {
public:
    using Base = VALRepTemplate<A>;
    using Base::is_term_stored;

    VALList() = default;

    // Adds the child at the end; a list that is a term gets the child's
    // term.  A stored term cannot be changed.
    void append(E *child);
    template <class R>
    void append(const VALRef<R> &child)
    {
        append(child.get());
    }

    size_t size() const { return rep.size(); }
    E *at(size_t i) const
    {
        STD_ASSERT(i < rep.size());
        return rep[i].get();
    }

    void visit_children(VALCollector &collector) override;
    VALList *copy() const override;
    // Same class, same size, the same child objects position by position.
    bool term_equal(const A *other) const override;
    // The exclusive-or of the addresses of the children.
    uint64_t hash() const override;
    // The shorter list first; then child by child.
    int compare(const A *other) const override;
    int compare_deep(const A *other) const override;
    const VALStoredClassBase *stored_class() const override;
    // "{", the children written by the writer separated by ",", "}".
    void save(VALValueWriter &writer) const override;
    // Reads that form into an empty list, each child by the reader.
    bool load(VALValueReader &reader) override;
    // "{", the children separated by ",", "}"; a null child is "#NULL".
    std::string to_string() const override;
    void print(std::ostream &out, bool sorted) const override;

protected:
    ~VALList() override = default;

private:
    std::vector<VALCommonRef<E>> rep;
};

template <class E, class A>
inline void VALList<E, A>::append(E *child)
{
    this->check_changeable();
    VALCommonRef<E> slot(child);
    if (Base::is_term()) to_term(&slot.rep);
    rep.push_back(slot);
}

template <class E, class A>
inline void VALList<E, A>::visit_children(VALCollector &collector)
{
    for (VALCommonRef<E> &child : rep) collector.visit(&child.rep);
}

template <class E, class A>
inline VALList<E, A> *VALList<E, A>::copy() const
{
    auto *list = new VALList;
    list->rep = rep;
    return this->as_copy(list);
}

template <class E, class A>
inline bool VALList<E, A>::term_equal(const A *other) const
{
    STD_ASSERT(other != 0);
    STD_ASSERT(Base::is_term());
    STD_ASSERT(other->is_term());
    if (!same_class(*this, *other)) return false;
    const auto &children = static_cast<const VALList *>(other)->rep;
    if (children.size() != rep.size()) return false;
    for (size_t i = 0; i < rep.size(); ++i)
        if (rep[i].rep != children[i].rep) return false;
    return true;
}

template <class E, class A>
inline uint64_t VALList<E, A>::hash() const
{
    uint64_t h = 0;
    for (const VALCommonRef<E> &child : rep)
        if (child.rep != nullptr) h ^= child.rep->hash_address();
    return h;
}

template <class E, class A>
inline int VALList<E, A>::compare(const A *other) const
{
    STD_ASSERT(other != 0);
    return compare_values(*this, *other, false);
}

template <class E, class A>
inline int VALList<E, A>::compare_deep(const A *other) const
{
    STD_ASSERT(other != 0);
    return compare_values(*this, *other, true);
}

template <class E, class A>
inline const VALStoredClassBase *VALList<E, A>::stored_class() const
{
    return &descriptor_of<VALList>();
}

template <class E, class A>
inline void VALList<E, A>::save(VALValueWriter &writer) const
{
    VALValueWriter::Nesting nesting(writer, this);
    writer.text += '{';
    for (size_t i = 0; i < rep.size(); ++i) {
        if (i > 0) writer.text += ',';
        writer.write_child(&rep[i].rep, rep[i].rep);
    }
    writer.text += '}';
}

template <class E, class A>
inline bool VALList<E, A>::load(VALValueReader &reader)
{
    STD_ASSERT(rep.size() == 0);
    VALValueReader::Nesting nesting(reader);
    const char *&p = reader.position;
    if (*p != '{') throw libstd::STDException("List should start with a '{' character.");
    ++p;
    if (*p == '}') {
        ++p;
        return true;
    }
    for (;;) {
        VALAllocator *child = nullptr;
        if (!reader.read_child(&child)) throw libstd::STDException("Invalid list element.");
        if (!is_of_class<E>(child)) throw libstd::STDException("Incompatible list element.");
        append(static_cast<E *>(child));
        if (*p == '}') break;
        if (*p != ',') throw libstd::STDException("Invalid list item separator. Should use comma.");
        ++p;
    }
    if (*p != '}') throw libstd::STDException("List should end with a '}' character.");
    ++p;
    return true;
}

template <class E, class A>
inline std::string VALList<E, A>::to_string() const
{
    return display_form(*this);
}

template <class E, class A>
inline void VALList<E, A>::print(std::ostream &out, bool sorted) const
{
    write_notation(out, *this, sorted);
}

extern template class VALList<VALAllocator, VALAllocator>;
extern template class VALList<VALString, VALAllocator>;

}  // namespace libval

#endif
