// Mappings: entries of a key and a value, with unique keys.  The key class
// K is VALAllocator (any value) or VALString; the value class V is
// VALAllocator, VALString or VALStringMapping.
//
// Keys are always stored terms, and entries are ordered by the address of
// the key (a null key first): the entry order is fixed for the life of the
// keys, but depends on where they were allocated.
#ifndef LIBVAL_VALMAPPING_H
#define LIBVAL_VALMAPPING_H

#include <cstddef>
#include <map>

#include "libval/VALAllocator.h"
#include "libval/VALRef.h"
#include "libval/VALStoredClass.h"
#include "libval/VALString.h"
#include "libval/VALTermTable.h"
#include "libval/traversal.h"

namespace libval {

template <class K, class V, class A>
class VALMapping : public VALRepTemplate<A> {
public:
    using Base = VALRepTemplate<A>;
    using Base::is_term_stored;
    using Entries = std::map<VALCommonRef<K>, VALCommonRef<V>, VALIdentityOrder>;

    VALMapping() = default;

    // Sets the value of the key's term, replacing an earlier value; a
    // mapping that is a term gets the value's term.  A stored term cannot
    // be changed.  The caller's key is not changed.
    void set(K *key, V *value);
    template <class RK, class RV>
    void set(const VALRef<RK> &key, const VALRef<RV> &value)
    {
        set(key.get(), value.get());
    }
    // The value of the key's term, or null.
    V *get(K *key) const;
    template <class RK>
    V *get(const VALRef<RK> &key) const
    {
        return get(key.get());
    }

    size_t size() const { return rep.size(); }
    const Entries &entries() const { return rep; }

    // For each entry, the key slot, then the value slot.
    void visit_children(VALCollector &collector) override;
    VALMapping *copy() const override;
    // Same class, same size, the same key and value objects entry by entry.
    bool term_equal(const A *other) const override;
    // The exclusive-or of the addresses of the keys and values.
    uint64_t hash() const override;
    // Fewer entries first; then entry by entry, key before value.
    int compare(const A *other) const override;
    int compare_deep(const A *other) const override;
    const VALStoredClassBase *stored_class() const override;
    // "{", each key and value written by the writer and joined by ":",
    // entries in entry order separated by ",", "}".
    void save(VALValueWriter &writer) const override;
    // Reads that form into an empty mapping, each child by the reader.
    bool load(VALValueReader &reader) override;
    // "{", each key and value joined by ":", entries separated by ",", "}".
    std::string to_string() const override;
    // "{(", the entries, ")}"; with `sorted`, in the order of the keys.
    void print(std::ostream &out, bool sorted) const override;

protected:
    ~VALMapping() override = default;

private:
    Entries rep;
};

template <class K, class V, class A>
inline void VALMapping<K, V, A>::set(K *key, V *value)
{
    this->check_changeable();
    VALCommonRef<K> key_term(key);
    to_term(&key_term.rep);
    VALCommonRef<V> slot(value);
    if (Base::is_term()) to_term(&slot.rep);
    rep.insert_or_assign(key_term, slot);
}

template <class K, class V, class A>
inline V *VALMapping<K, V, A>::get(K *key) const
{
    VALCommonRef<K> key_term(key);
    to_term(&key_term.rep);
    const auto entry = rep.find(key_term);
    return entry == rep.end() ? nullptr : entry->second.get();
}

template <class K, class V, class A>
inline void VALMapping<K, V, A>::visit_children(VALCollector &collector)
{
    for (auto &[key, value] : rep) {
        // Keys are stored terms, which no collector replaces, so the map's
        // order cannot change under it.
        collector.visit(const_cast<VALAllocator **>(&key.rep));
        collector.visit(&value.rep);
    }
}

template <class K, class V, class A>
inline VALMapping<K, V, A> *VALMapping<K, V, A>::copy() const
{
    auto *mapping = new VALMapping;
    mapping->rep = rep;
    return this->as_copy(mapping);
}

template <class K, class V, class A>
inline bool VALMapping<K, V, A>::term_equal(const A *other) const
{
    STD_ASSERT(other != 0);
    STD_ASSERT(Base::is_term());
    STD_ASSERT(other->is_term());
    if (!same_class(*this, *other)) return false;
    const Entries &entries = static_cast<const VALMapping *>(other)->rep;
    if (entries.size() != rep.size()) return false;
    for (auto i = rep.begin(), j = entries.begin(); i != rep.end(); ++i, ++j)
        if (i->first.rep != j->first.rep || i->second.rep != j->second.rep) return false;
    return true;
}

template <class K, class V, class A>
inline uint64_t VALMapping<K, V, A>::hash() const
{
    uint64_t h = 0;
    for (const auto &[key, value] : rep) {
        if (key.rep != nullptr) h ^= key.rep->hash_address();
        if (value.rep != nullptr) h ^= value.rep->hash_address();
    }
    return h;
}

template <class K, class V, class A>
inline int VALMapping<K, V, A>::compare(const A *other) const
{
    STD_ASSERT(other != 0);
    return compare_values(*this, *other, false);
}

template <class K, class V, class A>
inline int VALMapping<K, V, A>::compare_deep(const A *other) const
{
    STD_ASSERT(other != 0);
    return compare_values(*this, *other, true);
}

template <class K, class V, class A>
inline const VALStoredClassBase *VALMapping<K, V, A>::stored_class() const
{
    return &descriptor_of<VALMapping>();
}

template <class K, class V, class A>
inline void VALMapping<K, V, A>::save(VALValueWriter &writer) const
{
    VALValueWriter::Nesting nesting(writer, this);
    writer.text += '{';
    bool first = true;
    for (const auto &[key, value] : rep) {
        if (!first) writer.text += ',';
        first = false;
        writer.write_child(&key.rep, key.rep);
        writer.text += ':';
        writer.write_child(&value.rep, value.rep);
    }
    writer.text += '}';
}

template <class K, class V, class A>
inline bool VALMapping<K, V, A>::load(VALValueReader &reader)
{
    STD_ASSERT(rep.size() == 0);
    VALValueReader::Nesting nesting(reader);
    const char *&p = reader.position;
    if (*p != '{') throw libstd::STDException("A mapping should start with a '{' character.");
    ++p;
    if (*p == '}') {
        ++p;
        return true;
    }
    for (;;) {
        VALAllocator *key = nullptr;
        if (!reader.read_child(&key)) throw libstd::STDException("Invalid mapping key element.");
        if (!is_of_class<K>(key)) throw libstd::STDException("Incompatible mapping key element.");
        if (*p != ':') throw libstd::STDException("Invalid mapping separator. Should use a ':' here.");
        ++p;
        VALAllocator *value = nullptr;
        if (!reader.read_child(&value)) throw libstd::STDException("Invalid mapping value element.");
        if (!is_of_class<V>(value)) throw libstd::STDException("Incompatible mapping value element.");
        set(static_cast<K *>(key), static_cast<V *>(value));
        if (*p == '}') break;
        if (*p != ',') throw libstd::STDException("Invalid mapping separator. Should use a ',' here.");
        ++p;
    }
    if (*p != '}') throw libstd::STDException("A mapping should end with a '}' character.");
    ++p;
    return true;
}

template <class K, class V, class A>
inline std::string VALMapping<K, V, A>::to_string() const
{
    return display_form(*this);
}

template <class K, class V, class A>
inline void VALMapping<K, V, A>::print(std::ostream &out, bool sorted) const
{
    write_notation(out, *this, sorted);
}

extern template class VALMapping<VALAllocator, VALAllocator, VALAllocator>;
extern template class VALMapping<VALString, VALAllocator, VALAllocator>;
extern template class VALMapping<VALString, VALString, VALAllocator>;
extern template class VALMapping<VALString, VALStringMapping, VALAllocator>;

}  // namespace libval

#endif
