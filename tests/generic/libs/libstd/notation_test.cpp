/*
 * Tests the notation writers through one helper that runs a writer into a string stream. It covers
 * quoted literals with octal escapes, doubles written as raw bytes in hex, and doubles written in
 * a power-of-ten form.
 */
#include "libstd/notation.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

using namespace libstd;

namespace {

// Calls writer(out, value) and returns everything it wrote, so each case compares the whole
// output. Writer can be any callable that takes a stream and a value.
template <typename Writer, typename Value>
std::string written(Writer writer, Value value)
{
    std::ostringstream out;
    writer(out, value);
    return out.str();
}

std::string as_literal(std::string_view text) { return written(write_quoted, text); }

}  // namespace

TEST(WriteQuoted, Escapes)
{
    // Escapes are a backslash and the octal code with a leading 0, except that zero is written as
    // \0 alone. For example, '\n' is 10, octal 12, so it becomes \012, and 0xff is 255, octal 377,
    // so it becomes \0377.
    const struct {
        std::string text, literal;
    } cases[] = {
        {"", R"("")"},
        {"plain 12", R"("plain 12")"},
        {"a\nb", R"("a\012b")"},
        {std::string("\0", 1), R"("\0")"},
        {std::string("\0" "1", 2), R"("\0\061")"},  // a digit after an escape is escaped
        {"\t7x7", R"("\011\067x7")"},               // ... but only right after it
        {"\xff", R"("\0377")"},
        {"\x7f", R"("\0177")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\"1", R"("\"1")"},  // an escaped quote is written plainly: the digit stays
    };
    for (const auto &c : cases) EXPECT_EQ(as_literal(c.text), c.literal);
}

TEST(AppendQuoted, OctalZeroEscape)
{
    std::string out = "x";
    // In the octal mode the zero byte is written \00, and the '0' after it (48, octal 60) is
    // escaped as \060. The text already in out is kept in front.
    append_quoted(out, std::string("\0" "0a", 3), STDZeroEscape::octal);
    EXPECT_EQ(out, R"(x"\00\060a")");
}

TEST(WriteDoubleHex, BytesInMemoryOrder)
{
    // The IEEE pattern of 1.0 is 3FF0000000000000. Listed byte by byte from the lowest address of
    // a little-endian double, it reads 000000000000F03F.
    EXPECT_EQ(written(write_double_hex, 1.0), "Dx000000000000F03F");
    EXPECT_EQ(written(write_double_hex, -2.5), "Dx00000000000004C0");
    EXPECT_EQ(written(write_double_hex, 0.0), "Dx0000000000000000");
}

// The cases show six significant digits, so 1234567 rounds to 1.23457. The exponent is signed and
// has at least two digits. Moderate values such as 123.456 and 0.0001 stay in plain form.
TEST(WriteDoubleScientific, ExponentAsPowerOfTen)
{
    const struct {
        double value;
        std::string text;
    } cases[] = {
        {1e20, "1*10^+20"},
        {-1.5e-7, "-1.5*10^-07"},
        {123.456, "123.456"},
        {1234567.0, "1.23457*10^+06"},
        {0.0001, "0.0001"},
        {0.0, "0"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto &c : cases) EXPECT_EQ(written(write_double_scientific, c.value), c.text);
}
