// Shared by the libval tests: building values in one expression, counting
// the allocation list, and a reader and writer for the compact forms of
// values without children.
#ifndef LIBVAL_TEST_VALUES_H
#define LIBVAL_TEST_VALUES_H

#include <cstddef>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "libval/VALInteger.h"
#include "libval/VALList.h"
#include "libval/VALMapping.h"
#include "libval/VALRef.h"
#include "libval/VALString.h"
#include "libval/VALTermTable.h"
#include "libval/VALValueIO.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace valtest {

using namespace libval;

inline size_t allocated()
{
    size_t n = 0;
    for (const VALAllocator *v = VALAllocator::allocation_list(); v != nullptr; v = v->next_allocated()) ++n;
    return n;
}

inline bool is_allocated(const VALAllocator *value)
{
    for (const VALAllocator *v = VALAllocator::allocation_list(); v != nullptr; v = v->next_allocated())
        if (v == value) return true;
    return false;
}

inline VALString *str(std::string text) { return new VALString(std::move(text)); }
inline VALInteger *num(int64_t value) { return new VALInteger(value); }

inline VALGenericList *list(std::initializer_list<VALAllocator *> children)
{
    auto *l = new VALGenericList;
    for (VALAllocator *child : children) l->append(child);
    return l;
}

inline VALGenericMapping *mapping(std::initializer_list<std::pair<VALAllocator *, VALAllocator *>> entries)
{
    auto *m = new VALGenericMapping;
    for (const auto &[key, value] : entries) m->set(key, value);
    return m;
}

// The canonical term of a value.
inline VALAllocator *term(VALAllocator *value)
{
    to_term(&value);
    return value;
}

inline std::string printed(const VALAllocator &value, bool sorted = false)
{
    std::ostringstream out;
    value.print(out, sorted);
    return out.str();
}

// Values without children need no child reader or writer.
class NoChildWriter : public VALValueWriter {
public:
    void write_child(VALAllocator *const *, const VALAllocator *) override { ADD_FAILURE(); }
};

class NoChildReader : public VALValueReader {
public:
    using VALValueReader::VALValueReader;
    bool read_child(VALAllocator **) override { return false; }
};

// Each test starts from an allocation list that holds only what references
// reach, whatever ran before it in the process.
class ValuesTest : public ::testing::Test {
protected:
    void SetUp() override { collect(); }
};

// A death-test pattern for the assertion report of the condition in the
// header.
inline std::string assertion(const std::string &condition, const std::string &header)
{
    return libstdtest::literal("internal: *** Assertion `" + condition + "' failed at libval/" + header + ":");
}

}  // namespace valtest

#endif
