// Fuzzes the reading of the compact form: strings, integers, lists and
// mappings of every class, children read by VALCompactReader.
//
// Input: byte 0 chooses the class ("i" an integer, "l" a generic list, "L"
// a list of strings, "m" a generic mapping, "M", "S" and "N" the mappings
// with string keys to any values, to strings and to string-keyed mappings,
// "v" a whole value as save_value() writes it, anything else a string); the
// rest is the text, read up to its first zero byte.  A value read must have
// consumed part of the text and must read back as the same term from what
// save() writes of it; a failed read must throw one of the form's messages.
#include <cstdlib>
#include <string>
#include <type_traits>

#include "libstd/STDException.h"
#include "libval/VALCompactForm.h"
#include "libval/VALInteger.h"
#include "libval/VALList.h"
#include "libval/VALMapping.h"
#include "libval/VALRef.h"
#include "libval/VALString.h"
#include "libval/VALTermTable.h"

using namespace libval;

namespace {

const char *const messages[] = {
    "Invalid string constant.",
    "Invalid integer.",
    "List should start with a '{' character.",
    "Invalid list element.",
    "Incompatible list element.",
    "Invalid list item separator. Should use comma.",
    "A mapping should start with a '{' character.",
    "Invalid mapping key element.",
    "Incompatible mapping key element.",
    "Invalid mapping separator. Should use a ':' here.",
    "Invalid mapping value element.",
    "Incompatible mapping value element.",
    "Invalid mapping separator. Should use a ',' here.",
    "A value nested more than 1000 levels deep cannot be read.",
    "Invalid value.",
};

bool is_load_error(const std::string &error)
{
    for (const char *message : messages)
        if (error == message) return true;
    return false;
}

// Loads the text into a new object of class T (or a whole value for
// VALAllocator); null when it fails with one of the messages.
template <class T>
VALAllocator *load(const char *&position)
{
    try {
        if constexpr (std::is_same_v<T, VALAllocator>) {
            return load_value(position).get();
        } else {
            auto *value = new T;
            VALCompactReader reader(position);
            if (!value->load(reader)) std::abort();
            return value;
        }
    } catch (const libstd::STDException &e) {
        if (!is_load_error(e.message())) std::abort();
        return nullptr;
    }
}

template <class T>
std::string saved(const VALAllocator &value)
{
    if constexpr (std::is_same_v<T, VALAllocator>) {
        return save_value(&value);
    } else {
        VALCompactWriter writer;
        value.save(writer);
        return writer.text;
    }
}

template <class T>
void check(const std::string &text)
{
    const char *position = text.c_str();
    VALRef<VALAllocator> value(load<T>(position));
    if (value.is_null()) return;
    if (position == text.c_str() || position > text.c_str() + text.size()) std::abort();

    const std::string again = saved<T>(*value);
    const char *again_position = again.c_str();
    VALRef<VALAllocator> reloaded(load<T>(again_position));
    if (reloaded.is_null() || *again_position != '\0') std::abort();
    value.to_term();
    reloaded.to_term();
    if (value.get() != reloaded.get()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::string text(input.c_str());  // up to the first zero byte
    switch (data[0]) {
    case 'i': check<VALInteger>(text); break;
    case 'l': check<VALGenericList>(text); break;
    case 'L': check<VALStringList>(text); break;
    case 'm': check<VALGenericMapping>(text); break;
    case 'M': check<VALStringMapping>(text); break;
    case 'S': check<VALStringStringMapping>(text); break;
    case 'N': check<VALStringMappingMapping>(text); break;
    case 'v': check<VALAllocator>(text); break;
    default: check<VALString>(text); break;
    }
    collect();
    return 0;
}
