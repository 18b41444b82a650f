// The reader of the notation.
#include "libval/read.h"

#include "test_values.h"

#include <cstdint>
#include <functional>

using namespace valtest;
using libstd::STDTextIterator;
using libstdtest::message_of;

namespace {

using ReadTest = ValuesTest;

STDTextIterator iterator_at(const std::string &text, const char *source = nullptr)
{
    return STDTextIterator{text.c_str(), source, 1};
}

// What reading the text gives: the value printed with sorted entries, or
// the error message.
std::string outcome(const std::string &text,
                    const std::function<VALAllocator *(STDTextIterator &)> &read = [](STDTextIterator &it) {
                        // By default any value is read, whatever its kind; the typed tests pass
                        // their own reader in its place.
                        return parse_value(it).get();
                    })
{
    STDTextIterator it = iterator_at(text);
    std::string result;
    const std::string error = message_of([&] {
        // Only a reader that returns normally reaches printing; a throw leaves result empty and
        // message_of keeps the text.
        VALRef<VALAllocator> value(read(it));
        result = printed(*value, true);
    });
    return result.empty() ? "error: " + error : result;
}

}  // namespace

// Each row shows what a text reads as, or the exact error with its line.
TEST_F(ReadTest, ValuesAndMessages)
{
    // The texts are raw strings where quotes and backslashes matter, so the escapes reach the
    // reader exactly as written.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        // Containers, with blanks anywhere they are allowed.
        {R"({( "a" : 1 , "b" : { 2 , "x" } )})", R"({("a":1,"b":{2,"x"})})"},
        {"{()}", "{()}"},
        {"{( )}", "{()}"},
        {"{}", "{}"},
        {" \t\r\n{ }", "{}"},
        {R"({("a":1,"a":2)})", R"({("a":2)})"},  // a later equal key replaces the value
        {R"({({1,"k"}:{()})})", R"({({1,"k"}:{()})})"},
        // Strings: escapes, all the octal digits after \0, modulo 256.
        {R"("a\0101")", R"("aA")"},
        {R"("\0477")", R"("?")"},  // 0477 = 319, and 319 - 256 = 63
        {R"("\"\\\n\t\q")", R"("\"\\\012\011q")"},
        {"\"open", R"("open")"},  // the end of the text ends the literal
        {R"("")", R"("")"},
        // Integers wrap around in 64 bits.
        {"+7", "7"},
        {"-0", "0"},
        {"  -12", "-12"},
        {"99999999999999999999", "7766279631452241919"},  // 10^20 - 1 modulo 2^64
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "-9223372036854775808"},
        // Errors.
        {"", "error: line 1: Read error."},
        {" \n ", "error: line 2: Read error."},
        {"#NULL", "error: line 1: Unrecognized value."},
        {"{ (", "error: line 1: Unrecognized value."},
        {"{1,}", "error: line 1: Unrecognized value."},
        {R"({("a":1,)})", "error: line 1: Unrecognized value."},
        {"{1 2}", "error: line 1: Read error."},
        {"{1,", "error: line 1: Read error."},
        {"{", "error: line 1: Read error."},
        {"{(", "error: line 1: Read error."},
        {R"({("a" 1)})", "error: line 1: "},
        {R"({("a":)})", "error: line 1: Unrecognized value."},
        {R"({("a":1})", "error: line 1: Read error."},
        {R"({("a":1)])", "error: line 1: A mapping should be enclosed within `{(' and `)}'."},
        {R"({("a":1) })", "error: line 1: A mapping should be enclosed within `{(' and `)}'."},
        {R"({("a":1))", "error: line 1: Read error."},
        {R"({()})", "{()}"},
        {"{()", "error: line 1: Read error."},
        {"- 5", "error: line 1: Read error."},
        {"+", "error: line 1: Read error."},
        {"\"two\nlines\"", "error: line 1: Unexpected newline in string literal."},
        {"\"ends in \\", "error: line 1: Read error."},
        // Lines are counted in blanks and in escaped line feeds.
        {"{\n\n1,\n x}", "error: line 4: Unrecognized value."},
        {"{\"a\\\nb\",", "error: line 2: Read error."},
    };
    // The input text is added to each failure report, so a broken row can be told apart from the
    // others.
    for (const auto &c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST_F(ReadTest, ErrorsNameTheSource)
{
    const std::string text = "{1,\n\n2 3}";
    STDTextIterator it = iterator_at(text, "f.txt");
    EXPECT_EQ(message_of([&] { parse_value(it); }), "f.txt:line 3: Read error.");
    // On an error the iterator is not moved back; it stays where reading stopped.
    EXPECT_EQ(it.position, text.c_str() + 7);  // left at the "3"
    EXPECT_EQ(it.line, 3u);
}

TEST_F(ReadTest, PositionIsLeftAfterTheValue)
{
    // The leading blank is skipped, but reading stops right after the closing brace. The two
    // blanks before "rest" remain for the caller.
    const std::string text = " {1, \"a\"}  rest";
    STDTextIterator it = iterator_at(text);
    VALRef<VALAllocator> value = parse_value(it);
    EXPECT_EQ(std::string(it.position), "  rest");
    // A freshly read list is an ordinary value, not yet turned into a term.
    EXPECT_FALSE(value->is_term());
}

TEST_F(ReadTest, OnlyKeysAreTerms)
{
    const std::string text = R"({({1}:{2})})";
    STDTextIterator it = iterator_at(text);
    // Wrapping the result as a generic mapping relies on parse_value returning that class for `{(`
    // texts.
    VALRef<VALGenericMapping> m(parse_value(it));
    ASSERT_EQ(m->size(), 1u);
    const auto &[key, value] = *m->entries().begin();
    // A key is stored as a term even when it is a list, while the value beside it and the mapping
    // holding both stay ordinary values.
    EXPECT_TRUE(key.rep->is_term_stored());
    EXPECT_FALSE(value.rep->is_term());
    EXPECT_FALSE(m->is_term());
}

// The entry points of one class read with the readers of their child
// classes, and check their own opening.
TEST_F(ReadTest, TypedReaders)
{
    // Each lambda adapts one typed reader to the signature outcome expects, so one table can check
    // them all.
    const auto string_list = [](STDTextIterator &it) -> VALAllocator * {
        return parse_list<VALString, VALAllocator>(it).get();
    };
    const auto generic_list = [](STDTextIterator &it) -> VALAllocator * {
        return parse_list<VALAllocator, VALAllocator>(it).get();
    };
    const auto generic_mapping = [](STDTextIterator &it) -> VALAllocator * {
        return parse_mapping<VALAllocator, VALAllocator, VALAllocator>(it).get();
    };
    const auto string_string = [](STDTextIterator &it) -> VALAllocator * {
        return parse_mapping<VALString, VALString, VALAllocator>(it).get();
    };
    const auto mapping_mapping = [](STDTextIterator &it) -> VALAllocator * {
        return parse_mapping<VALString, VALStringMapping, VALAllocator>(it).get();
    };
    const auto string = [](STDTextIterator &it) -> VALAllocator * { return parse_string(it).get(); };
    const auto integer = [](STDTextIterator &it) -> VALAllocator * { return parse_integer(it).get(); };

    const struct {
        std::function<VALAllocator *(STDTextIterator &)> read;
        std::string text;
        std::string expected;
    } cases[] = {
        {string_list, R"({"a", "b"})", R"({"a","b"})"},
        {string_list, R"({"a",1})", "error: line 1: A string literal was expected."},
        {generic_list, "x", "error: line 1: A list should be enclosed within '{' and '}'."},
        {generic_list, "{({1}:2)}", "error: line 1: Unrecognized value."},
        {generic_mapping, "{1}", "error: line 1: A mapping should be enclosed within `{(' and `)}'."},
        {generic_mapping, "(", "error: line 1: A mapping should be enclosed within `{(' and `)}'."},
        {generic_mapping, " {", "error: line 1: Read error."},
        {string_string, R"({("k":"v")})", R"({("k":"v")})"},
        {string_string, R"({("k":{()})})", "error: line 1: A string literal was expected."},
        {mapping_mapping, R"({("k":{("a":{1})})})", R"({("k":{("a":{1})})})"},
        {mapping_mapping, R"({("k":{1})})", "error: line 1: A mapping should be enclosed within `{(' and `)}'."},
        {string, "7", "error: line 1: A string literal was expected."},
        {string, "", "error: line 1: Read error."},
        {integer, "\"7\"", "error: line 1: Read error."},
        {integer, "\n-3", "-3"},
    };
    for (const auto &c : cases) EXPECT_EQ(outcome(c.text, c.read), c.expected) << c.text;

    // The plain readers give C++ values instead of allocated ones. Octal 0101 is 65, which is "A",
    // and the blank before -42 is skipped.
    std::string text = R"( "plain \0101" -42)";
    STDTextIterator it = iterator_at(text);
    EXPECT_EQ(parse_string_bytes(it), "plain A");
    EXPECT_EQ(parse_integer_value(it), -42);
    // After the integer nothing is left, so both plain readers consumed exactly what they read.
    EXPECT_TRUE(it.at_end());
}

// Nesting is counted: up to the limit a text is read without using the
// call stack, one level more is refused where it begins.
TEST_F(ReadTest, NestingDepthIsLimited)
{
    // For example, nested(2) is "{{7}}", which also prints back as the same text.
    const auto nested = [](size_t depth) {
        return std::string(depth, '{') + "7" + std::string(depth, '}');
    };
    EXPECT_EQ(outcome(nested(max_nesting_depth)), nested(max_nesting_depth));

    // The leading line feed checks that the refusal reports the line where the too-deep brace
    // stands.
    std::string too_deep = "\n" + nested(max_nesting_depth + 1);
    STDTextIterator it = iterator_at(too_deep);
    EXPECT_EQ(message_of([&] { parse_value(it); }), "line 2: Read error.");
    // One character for the line feed plus max_nesting_depth braces leaves the iterator on the
    // first brace past the limit.
    EXPECT_EQ(it.position, too_deep.c_str() + 1 + max_nesting_depth);

    // Mappings count as well, and a million braces are refused at once.
    std::string mappings;
    // Each "{(1:" opens one mapping level, giving max_nesting_depth + 1 levels with nothing
    // closed.
    for (size_t i = 0; i <= max_nesting_depth; ++i) mappings += "{(1:";
    EXPECT_EQ(outcome(mappings), "error: line 1: Read error.");
    EXPECT_EQ(outcome(std::string(1000000, '{')), "error: line 1: Read error.");
}

// What print() writes reads back as the same term, sorted or not.
TEST_F(ReadTest, PrintedValuesReadBack)
{
    // The NUL and the "1" are separate literals so that "\01" is not read as a single octal
    // escape. The explicit length 7 keeps the NUL inside the string.
    VALRef<VALAllocator> value(list({
        str(std::string("\0" "1\x7f\xff\"\\\n", 7)),
        num(INT64_MIN),
        num(-1),
        list({}),
        mapping({{str("b"), list({str("7"), num(0)})}, {num(3), mapping({})}, {list({num(1)}), str("")}}),
    }));
    // Both the insertion order and the sorted order must read back.
    for (const bool sorted : {false, true}) {
        const std::string text = printed(*value, sorted);
        STDTextIterator it = iterator_at(text);
        VALRef<VALAllocator> again = parse_value(it);
        // Reading must consume the printed text to its very end.
        EXPECT_TRUE(it.at_end()) << text;
        // The check compares pointers, so it holds only when both values turn into the very same
        // canonical term object.
        EXPECT_EQ(term(again.get()), term(value.get())) << text;
    }
}
