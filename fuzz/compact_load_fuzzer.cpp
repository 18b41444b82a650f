// Fuzzes the reading of the compact form of strings and integers.
//
// Input: byte 0 chooses the class ("i" an integer, anything else a string);
// the rest is the text, read up to its first zero byte.  A value read must
// have consumed part of the text and must read back the same from what
// save() writes of it; a failed read must throw the class's error.
#include <cstdlib>
#include <string>

#include "libstd/STDException.h"
#include "libval/VALInteger.h"
#include "libval/VALRef.h"
#include "libval/VALString.h"
#include "libval/VALTermTable.h"
#include "libval/VALValueIO.h"

using namespace libval;

namespace {

class NoChildWriter : public VALValueWriter {
public:
    void write_child(VALAllocator *const *, const VALAllocator *) override { std::abort(); }
};

class NoChildReader : public VALValueReader {
public:
    using VALValueReader::VALValueReader;
    bool read_child(VALAllocator **) override { std::abort(); }
};

// Loads text into a new object of class T: the object, or null with the
// error's message.
template <class T>
T *load(const char *&position, std::string &error)
{
    auto *value = new T;
    NoChildReader reader(position);
    try {
        if (!value->load(reader)) std::abort();
    } catch (const libstd::STDException &e) {
        error = e.message();
        return nullptr;
    }
    return value;
}

template <class T, typename Same>
void check(const char *text, const char *expected_error, Same same)
{
    const char *position = text;
    std::string error;
    VALRef<T> value(load<T>(position, error));
    if (value.is_null()) {
        if (error != expected_error) std::abort();
        return;
    }
    if (position == text || position > text + std::char_traits<char>::length(text)) std::abort();

    NoChildWriter writer;
    value->save(writer);
    const char *again = writer.text.c_str();
    VALRef<T> reloaded(load<T>(again, error));
    if (reloaded.is_null() || *again != '\0' || !same(*value, *reloaded)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] == 'i')
        check<VALInteger>(text.c_str(), "Invalid integer.",
                          [](const VALInteger &a, const VALInteger &b) { return a.value() == b.value(); });
    else
        check<VALString>(text.c_str(), "Invalid string constant.",
                         [](const VALString &a, const VALString &b) { return a.text() == b.text(); });
    collect();
    return 0;
}
