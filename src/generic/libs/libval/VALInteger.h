// Integer values: a signed 64-bit number.
#ifndef LIBVAL_VALINTEGER_H
#define LIBVAL_VALINTEGER_H

#include <cstdint>
#include <string>

#include "libstd/STDString.h"
#include "libval/VALAllocator.h"
#include "libval/VALStoredClass.h"
#include "libval/VALValueIO.h"

namespace libval {

// Holds a signed 64-bit number in rep. set_value calls check_changeable before every write.
template <class A>
class VALIntegerTemplate : public VALRepTemplate<A> {
public:
    using Base = VALRepTemplate<A>;
    using Base::is_term_stored;

    VALIntegerTemplate() = default;
    // Explicit, so a plain integer never converts to a value object implicitly.
    explicit VALIntegerTemplate(int64_t value) : rep(value) {}

    int64_t value() const { return rep; }
    void set_value(int64_t value)
    {
        this->check_changeable();
        rep = value;
    }

    VALIntegerTemplate *copy() const override;
    bool term_equal(const A *other) const override;
    // The value taken as unsigned.
    uint64_t hash() const override;
    int compare(const A *other) const override;
    int compare_deep(const A *other) const override;
    const VALStoredClassBase *stored_class() const override;
    // The decimal form.
    void save(VALValueWriter &writer) const override;
    // An optional "-" and decimal digits; throws "Invalid integer.".
    bool load(VALValueReader &reader) override;
    std::string to_string() const override;
    void print(std::ostream &out, bool sorted) const override;

protected:
    // A protected destructor means outside code can neither delete an integer through its own type
    // nor create one on the stack.
    ~VALIntegerTemplate() override = default;

private:
    int64_t rep = 0;
};

template <class A>
inline VALIntegerTemplate<A> *VALIntegerTemplate<A>::copy() const
{
    return this->as_copy(new VALIntegerTemplate(rep));
}

template <class A>
inline bool VALIntegerTemplate<A>::term_equal(const A *other) const
{
    STD_ASSERT(other != 0);
    STD_ASSERT(Base::is_term());
    STD_ASSERT(other->is_term());
    // Objects of different classes are never equal, whatever their numbers.
    return same_class(*this, *other) && rep == static_cast<const VALIntegerTemplate *>(other)->rep;
}

template <class A>
inline uint64_t VALIntegerTemplate<A>::hash() const
{
    // Negative numbers wrap: -1 hashes to 18446744073709551615.
    return static_cast<uint64_t>(rep);
}

template <class A>
inline int VALIntegerTemplate<A>::compare(const A *other) const
{
    STD_ASSERT(other != 0);
    // Objects of different classes are ordered by class_order, so numbers are compared only with
    // numbers.
    if (!same_class(*this, *other)) return class_order(*this, *other);
    const int64_t value = static_cast<const VALIntegerTemplate *>(other)->rep;
    // Gives -1, 0 or 1 without subtracting. For rep = INT64_MIN and value = 1, rep - value would
    // overflow, but here the result is 0 - 1 = -1.
    return (rep > value) - (rep < value);
}

template <class A>
inline int VALIntegerTemplate<A>::compare_deep(const A *other) const
{
    // An integer has no children, so the deep comparison equals the shallow one.
    return compare(other);
}

template <class A>
inline const VALStoredClassBase *VALIntegerTemplate<A>::stored_class() const
{
    return &descriptor_of<VALIntegerTemplate>();
}

template <class A>
inline void VALIntegerTemplate<A>::save(VALValueWriter &writer) const
{
    writer.text += to_string();
}

template <class A>
inline bool VALIntegerTemplate<A>::load(VALValueReader &reader)
{
    // Loading is allowed only into an object that is not yet a stored term.
    STD_ASSERT(!is_term_stored());
    int64_t value;
    if (!libstd::read_integer(reader.position, value)) throw libstd::STDException("Invalid integer.");
    rep = value;
    return true;
}

template <class A>
inline std::string VALIntegerTemplate<A>::to_string() const
{
    // For example, rep = -42 gives "-42", which load accepts.
    return std::to_string(rep);
}

template <class A>
inline void VALIntegerTemplate<A>::print(std::ostream &out, bool) const
{
    // The sorted flag does not apply, since there are no children to order.
    out << to_string();
}

// Stops each includer from instantiating the template; VALInteger.cpp provides the instantiation.
extern template class VALIntegerTemplate<VALAllocator>;

}  // namespace libval

#endif
