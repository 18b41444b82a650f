// Strings and integers.
#include "libval/VALString.h"

#include "libval/VALInteger.h"
#include "test_values.h"

#include <cstdint>

using namespace valtest;
using libstdtest::message_of;

using ScalarTest = ValuesTest;
using ScalarDeathTest = ValuesTest;

TEST_F(ScalarTest, Hashes)
{
    // Working each string hash with h = h * 5 + byte: "ab" gives 97 * 5 + 98 = 583, and "abc"
    // gives 583 * 5 + 99 = 3014. The zero byte in "ab\0x" stops the hash at 583.
    const struct {
        std::string text;
        uint64_t hash;
    } strings[] = {
        {"", 0},
        {"abc", 3014},  // 97 * 25 + 98 * 5 + 99
        {"\xc8", static_cast<uint64_t>(-56)},  // bytes above 127 count as negative
        {std::string("ab\0x", 4), 583},        // nothing after a zero byte counts
    };
    for (const auto &s : strings) EXPECT_EQ(VALRef<VALString>(str(s.text))->hash(), s.hash) << s.text;
    // An integer hashes to its value reinterpreted as uint64_t, so -5 becomes UINT64_MAX - 4.
    EXPECT_EQ(VALRef<VALInteger>(num(-5))->hash(), UINT64_MAX - 4);
    EXPECT_EQ(VALRef<VALInteger>(num(7))->hash(), 7u);
}

TEST_F(ScalarTest, Orders)
{
    // Strings compare byte by byte and unsigned, so 0xc8 (200) sorts after 0x64 (100). A shorter
    // prefix comes first.
    const struct {
        VALAllocator *left, *right;
        int order;
    } cases[] = {
        {str("ab"), str("abc"), -1},
        {str("abc"), str("abd"), -1},
        {str("abc"), str("abc"), 0},
        {str("\xc8"), str("\x64"), 1},  // bytes compare unsigned
        {str(""), str("a"), -1},
        {str(std::string("a\0b", 3)), str(std::string("a\0a", 3)), 1},
        {num(-5), num(3), -1},
        {num(INT64_MIN), num(INT64_MAX), -1},
        {num(3), num(3), 0},
        {str("z"), num(0), -1},  // strings before integers
    };
    for (const auto &c : cases) {
        VALRef<VALAllocator> left(c.left), right(c.right);
        EXPECT_EQ(left->compare(right.get()), c.order) << left->to_string() << " " << right->to_string();
        EXPECT_EQ(left->compare_deep(right.get()), c.order);
        // Swapping the operands must negate the order.
        EXPECT_EQ(right->compare(left.get()), -c.order);
    }
}

TEST_F(ScalarTest, TextForms)
{
    const struct {
        VALAllocator *value;
        std::string display, notation;
    } cases[] = {
        {num(-12), "-12", "-12"},
        {num(0), "0", "0"},
        {num(INT64_MIN), "-9223372036854775808", "-9223372036854775808"},
        {str("a\"b"), "a\"b", R"("a\"b")"},
        {str("A\n7"), "A\n7", R"("A\012\067")"},
        {str(std::string("\0", 1)), std::string("\0", 1), R"("\0")"},
    };
    // to_string writes the raw text; printed quotes it and escapes it.
    for (const auto &c : cases) {
        VALRef<VALAllocator> value(c.value);
        EXPECT_EQ(value->to_string(), c.display);
        // Escapes are octal and loading reads every digit that follows (see LoadString). That is
        // why the 7 after \012 in "A\n7" is written as \067 rather than as a bare digit.
        EXPECT_EQ(printed(*value), c.notation);
    }
}

TEST_F(ScalarTest, SaveWritesTheCompactForm)
{
    NoChildWriter writer;
    VALRef<VALString>(str(std::string("\0", 1)))->save(writer);
    VALRef<VALInteger>(num(-3))->save(writer);
    VALRef<VALString>(str("q\"\\"))->save(writer);
    // In the compact saved form a zero byte appears as \00, and a quote or backslash is preceded
    // by a backslash.
    EXPECT_EQ(writer.text, R"("\00"-3"q\"\\")");
}

TEST_F(ScalarTest, LoadString)
{
    const struct {
        std::string text;
        std::string loaded;  // or the error
        size_t consumed;
    } cases[] = {
        {R"("abc"rest)", "abc", 5},
        {R"("a\0101")", "aA", 8},  // all digits after the zero belong to the escape
        {R"("\0400")", std::string("\0", 1), 7},  // octal 400 reduced modulo 256
        {R"("\00")", std::string("\0", 1), 5},
        {R"("\n\t\"\\\q")", "\n\t\"\\q", 12},
        {"\"line\nfeed\"", "line\nfeed", 11},  // a raw line feed is taken as is
        {R"("")", "", 2},
        {R"("abc)", "Invalid string constant.", 0},
        {R"("ab\)", "Invalid string constant.", 0},
        {"abc", "Invalid string constant.", 0},
        {"", "Invalid string constant.", 0},
    };
    // message_of returns the message of an exception thrown in the lambda, or "(no exception)" if
    // none was thrown. A failing case must leave the string empty, and a successful one must
    // advance position by consumed.
    for (const auto &c : cases) {
        const char *position = c.text.c_str();
        NoChildReader reader(position);
        VALRef<VALString> s(new VALString);
        const std::string error = message_of([&] { EXPECT_TRUE(s->load(reader)); });
        if (c.consumed == 0) {
            EXPECT_EQ(error, c.loaded) << c.text;
            EXPECT_EQ(s->text(), "");
        } else {
            EXPECT_EQ(error, "(no exception)") << c.text;
            EXPECT_EQ(s->text(), c.loaded) << c.text;
            EXPECT_EQ(position, c.text.c_str() + c.consumed) << c.text;
        }
    }
}

TEST_F(ScalarTest, LoadInteger)
{
    // A leading '+' is rejected, '-' with no digits is rejected, and leading zeros are accepted.
    const struct {
        std::string text;
        int64_t value;
        size_t consumed;  // 0: "Invalid integer."
    } cases[] = {
        {"42", 42, 2},
        {"-12x", -12, 3},
        {"-0", 0, 2},
        {"007", 7, 3},
        {"99999999999999999999", static_cast<int64_t>(7766279631452241919ULL), 20},  // wraps around
        {"+7", 0, 0},
        {"-", 0, 0},
        {"x", 0, 0},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        const char *position = c.text.c_str();
        NoChildReader reader(position);
        VALRef<VALInteger> n(new VALInteger);
        const std::string error = message_of([&] { EXPECT_TRUE(n->load(reader)); });
        if (c.consumed == 0) {
            EXPECT_EQ(error, "Invalid integer.") << c.text;
        } else {
            EXPECT_EQ(n->value(), c.value) << c.text;
            EXPECT_EQ(position, c.text.c_str() + c.consumed) << c.text;
        }
    }
}

TEST_F(ScalarTest, SaveThenLoadGivesTheSameString)
{
    std::string every_byte;
    // The text covers all 256 byte values, then digits that could merge into an octal escape, then
    // a quote and a backslash.
    for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
    every_byte += "0123\"\\";
    NoChildWriter writer;
    VALRef<VALString>(str(every_byte))->save(writer);
    const char *position = writer.text.c_str();
    NoChildReader reader(position);
    VALRef<VALString> loaded(new VALString);
    loaded->load(reader);
    EXPECT_EQ(loaded->text(), every_byte);
    // Loading must stop exactly at the end of the saved text.
    EXPECT_EQ(*position, '\0');
}

TEST_F(ScalarDeathTest, StoredTermsNeverChange)
{
    VALRef<VALString> s(term(str("fixed")));
    VALRef<VALInteger> n(term(num(1)));
    const char *text = "\"x\"";
    NoChildReader reader(text);
    // load asserts in the class headers, while the setters assert in VALAllocator.h.
    EXPECT_DEATH(s->load(reader), assertion("!is_term_stored()", "VALString.h"));
    EXPECT_DEATH(n->load(reader), assertion("!is_term_stored()", "VALInteger.h"));
    EXPECT_DEATH(s->set_text("y"), assertion("!is_term_stored()", "VALAllocator.h"));
    EXPECT_DEATH(n->set_value(2), assertion("!is_term_stored()", "VALAllocator.h"));
}
