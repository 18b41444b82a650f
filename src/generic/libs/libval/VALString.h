// String values: a byte string of any length and any bytes, zero included.
#ifndef LIBVAL_VALSTRING_H
#define LIBVAL_VALSTRING_H

#include <string>
#include <string_view>

#include "libstd/STDString.h"
#include "libstd/notation.h"
#include "libval/VALAllocator.h"
#include "libval/VALStoredClass.h"
#include "libval/VALText.h"
#include "libval/VALValueIO.h"

namespace libval {

// Holds the bytes in a VALText. Equality, ordering, hashing and the text forms are all computed
// from that text.
template <class A>
class VALStringTemplate : public VALRepTemplate<A> {
public:
    using Base = VALRepTemplate<A>;
    using Base::is_term_stored;

    VALStringTemplate() = default;
    explicit VALStringTemplate(std::string_view text) : rep(text) {}

    std::string_view text() const { return rep.view(); }
    void set_text(std::string_view text)
    {
        // The check comes before rep is replaced, so a refused change leaves the old text as it
        // was.
        this->check_changeable();
        rep = VALText(text);
    }

    VALStringTemplate *copy() const override;
    bool term_equal(const A *other) const override;
    // string_hash of the text: bytes after a zero byte do not count.
    uint64_t hash() const override;
    // Byte-wise, bytes unsigned; a prefix comes first.
    int compare(const A *other) const override;
    int compare_deep(const A *other) const override;
    const VALStoredClassBase *stored_class() const override;
    // The quoted literal, with \00 for a zero byte.
    void save(VALValueWriter &writer) const override;
    // Reads a quoted literal; throws "Invalid string constant.".
    bool load(VALValueReader &reader) override;
    // The text itself.
    std::string to_string() const override;
    // The quoted literal.
    void print(std::ostream &out, bool sorted) const override;

protected:
    // Protected, so outside code cannot delete a string through this type; deletion goes through a
    // base pointer.
    ~VALStringTemplate() override = default;

private:
    // Used only by copy(), to build the new object straight from the existing VALText.
    explicit VALStringTemplate(const VALText &text) : rep(text) {}

    VALText rep;
};

template <class A>
inline VALStringTemplate<A> *VALStringTemplate<A>::copy() const
{
    // as_copy receives the new object before it is returned.
    return this->as_copy(new VALStringTemplate(rep));
}

template <class A>
inline bool VALStringTemplate<A>::term_equal(const A *other) const
{
    STD_ASSERT(other != 0);
    STD_ASSERT(Base::is_term());
    STD_ASSERT(other->is_term());
    // Values of different classes are never equal, even when their printed forms match.
    if (!same_class(*this, *other)) return false;
    const VALText &text = static_cast<const VALStringTemplate *>(other)->rep;
    // Texts that share their bytes are equal at once. Otherwise the full views are compared, so
    // "a\0b" and "a\0c" differ.
    return rep.shares_bytes_with(text) || rep.view() == text.view();
}

template <class A>
inline uint64_t VALStringTemplate<A>::hash() const
{
    // c_str() stops at the first zero byte, so "a\0b" and "a\0c" hash alike although they are not
    // equal.
    return libstd::string_hash(rep.c_str());
}

template <class A>
inline int VALStringTemplate<A>::compare(const A *other) const
{
    STD_ASSERT(other != 0);
    // For values of different classes, class_order alone decides the order.
    if (!same_class(*this, *other)) return class_order(*this, *other);
    const int order = rep.view().compare(static_cast<const VALStringTemplate *>(other)->rep.view());
    // The result is reduced to -1, 0 or 1: "ab" against "abc" is negative, so it gives -1.
    return (order > 0) - (order < 0);
}

template <class A>
inline int VALStringTemplate<A>::compare_deep(const A *other) const
{
    // Strings have no children, so the deep order is the same as the plain one.
    return compare(other);
}

template <class A>
inline const VALStoredClassBase *VALStringTemplate<A>::stored_class() const
{
    return &descriptor_of<VALStringTemplate>();
}

template <class A>
inline void VALStringTemplate<A>::save(VALValueWriter &writer) const
{
    libstd::append_quoted(writer.text, rep.view(), libstd::STDZeroEscape::octal);
}

template <class A>
inline bool VALStringTemplate<A>::load(VALValueReader &reader)
{
    // Asserts that this value is not yet a stored term before its contents are replaced.
    STD_ASSERT(!is_term_stored());
    std::string new_rep;
    // If the literal is invalid, the exception leaves rep unchanged.
    if (!read_compact_string(reader.position, new_rep))
        throw libstd::STDException("Invalid string constant.");
    rep = VALText(new_rep);
    return true;
}

template <class A>
inline std::string VALStringTemplate<A>::to_string() const
{
    // Gives the raw bytes, zero bytes included, with no quoting.
    return std::string(rep.view());
}

template <class A>
inline void VALStringTemplate<A>::print(std::ostream &out, bool) const
{
    // The sorted flag is ignored, since a string has nothing to sort.
    libstd::write_quoted(out, rep.view());
}

// Stops every file that includes this header from instantiating the class again.
extern template class VALStringTemplate<VALAllocator>;

}  // namespace libval

#endif
