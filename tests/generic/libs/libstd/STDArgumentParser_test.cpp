/*
 * Tests of STDArgumentParser. make_parser registers options with zero, fixed and variable (-1)
 * argument counts, plus two aliases, and each test parses a list of words. Results are read either
 * through the query methods or by cutting the "parsed data" section out of the parser's stream
 * output. Parse and query errors arrive as STDArgumentException, whose message text the tables
 * compare exactly.
 */
#include "libstd/STDArgumentParser.h"

#include "libstd/STDException.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace libstd;

namespace {

// The options of the maintenance program, plus one of each other kind of
// count and a short option with an argument.
STDArgumentParser make_parser()
{
    STDArgumentParser parser;
    parser.add_option("--help", 0);
    parser.add_option("--patch", 1);
    parser.add_option("--version", 0);
    parser.add_option("--pair", 2);
    parser.add_option("--many", -1);
    parser.add_option("-v", 0);
    parser.add_option("-o", 1);
    parser.add_option("-m", -1);
    parser.add_alias("-h", "--help");
    parser.add_alias("--out", "-o");
    return parser;
}

std::string dump(const STDArgumentParser &parser)
{
    std::ostringstream out;
    out << parser;
    return out.str();
}

// The "parsed data" section of the debug output: every option with the
// arguments of each occurrence, in name order.
std::string parsed(const STDArgumentParser &parser)
{
    const std::string text = dump(parser);
    // 13 is the length of "parsed data:\n", and the section stops before the closing "}\n", so
    // parsing {"--help"} gives "    --help: []\n".
    const size_t begin = text.find("parsed data:\n") + 13;
    return text.substr(begin, text.rfind("}\n") - begin);
}

// What parsing the words gives: the parsed data, or the message thrown.
std::string outcome(const std::vector<const char *> &words)
{
    STDArgumentParser parser = make_parser();
    try {
        // The words are the arguments only, with no program name in front.
        parser.parse(static_cast<int>(words.size()), words.data());
    } catch (const STDArgumentException &e) {
        // Errors come back as text with the same "error: " prefix the tables expect, so one string
        // field covers both outcomes.
        return "error: " + e.message();
    }
    return parsed(parser);
}

}  // namespace

TEST(ArgumentParser, CommandLines)
{
    // The table shows the parser's rules: a -1 count takes words up to the next option, "=" splits
    // only at its first occurrence, short options group, and a positional word followed by any
    // option or "--" is a parse error.
    struct Case {
        std::vector<const char *> words;
        const char *expected;
    } cases[] = {
        // Options and their arguments.
        {{}, ""},
        {{"--help"}, "    --help: []\n"},
        {{"-h"}, "    --help: []\n"},
        {{"--patch", "p.tgz"}, "    --patch: [p.tgz]\n"},
        {{"--patch=p.tgz"}, "    --patch: [p.tgz]\n"},
        {{"--patch="}, "    --patch: []\n"},
        {{"--patch=a=b", "rest"}, "    --: [rest]\n    --patch: [a=b]\n"},
        {{"--patch", "a", "b"}, "    --: [b]\n    --patch: [a]\n"},
        {{"--patch", "a", "--patch", "b"}, "    --patch: [a] [b]\n"},
        {{"--pair", "a", "b", "c"}, "    --: [c]\n    --pair: [a b]\n"},
        {{"--many", "a", "b", "-v", "c"}, "    --: [c]\n    --many: [a b]\n    -v: []\n"},
        {{"--many"}, "    --many: []\n"},
        {{"--out", "file"}, "    -o: [file]\n"},
        {{"--out=file"}, "    -o: [file]\n"},
        // Short options, grouped or not.
        {{"-vh"}, "    --help: []\n    -v: []\n"},
        {{"-vo", "file", "rest"}, "    --: [rest]\n    -o: [file]\n    -v: []\n"},
        {{"-o=file"}, "    -o: [file]\n"},
        {{"-vo=a=b"}, "    -o: [a=b]\n    -v: []\n"},
        {{"-o="}, "    -o: []\n"},
        {{"-mv", "x", "y"}, "    -m: [x y]\n    -v: []\n"},
        {{"-m", "a", "b"}, "    -m: [a b]\n"},
        {{"-", "-v"}, "    -v: []\n"},
        // Positional arguments.
        {{"a", "b"}, "    --: [a b]\n"},
        {{"", "b"}, "    --: [ b]\n"},
        {{"--", "--help", "-x"}, "    --: [--help -x]\n"},
        {{"--"}, "    --: []\n"},
        {{"-v", "--", "a"}, "    --: [a]\n    -v: []\n"},
        // Errors.
        {{"--bogus"}, "error: Unknown option `--bogus'."},
        {{"--bogus=1"}, "error: Unknown option `--bogus'."},
        {{"-5"}, "error: Unknown option `-5'."},
        {{"-vx"}, "error: Unknown option `-x'."},
        {{"-=x"}, "error: Unknown option `-='."},
        {{"--patch"}, "error: Option `--patch' should have exactly 1 argument."},
        {{"--patch", "-v"}, "error: Option `--patch' should have exactly 1 argument."},
        {{"--out"}, "error: Option `--out' should have exactly 1 argument."},
        {{"-o"}, "error: Option `-o' should have exactly 1 argument."},
        {{"--help=yes"}, "error: Option `--help' should have no arguments."},
        {{"-h=yes"}, "error: Option `-h' should have no arguments."},
        {{"--pair", "a"}, "error: Option `--pair' should have exactly 2 arguments."},
        {{"--pair=a"}, "error: Option `--pair' should have exactly 2 arguments."},
        {{"-ov", "file"}, "error: Option `-o' needs arguments."},
        {{"file", "--help"}, "error: Parse error."},
        {{"file", "-"}, "error: Parse error."},
        {{"file", "--"}, "error: Parse error."},
    };
    for (const Case &c : cases) {
        std::string line;
        // Builds a line such as " --patch p.tgz" so a failing case names its words.
        for (const char *word : c.words) line += std::string(" ") + word;
        EXPECT_EQ(outcome(c.words), c.expected) << "words:" << line;
    }
}

// Validation looks at the options in name order, whatever the order on
// the command line.
TEST(ArgumentParser, ValidationReportsTheFirstOptionByName)
{
    // --pair comes first on the command line, but "--help" sorts before "--pair", so the --help
    // error is the one thrown.
    EXPECT_EQ(outcome({"--pair", "a", "--help=1"}),
              "error: Option `--help' should have no arguments.");
}

TEST(ArgumentParser, QueriesAnswerFromTheLastOccurrence)
{
    STDArgumentParser parser = make_parser();
    const char *words[] = {"-h", "--patch", "first", "--patch=second", "--many", "x", "y"};
    parser.parse(7, words);

    EXPECT_TRUE(parser.is_given("--help"));
    // Queries take the registered name only; the alias -h was turned into --help during parsing.
    EXPECT_FALSE(parser.is_given("-h"));  // aliases are not query names
    EXPECT_FALSE(parser.is_given("--version"));
    // --patch occurred twice, and get_string answers from the last occurrence, "second".
    EXPECT_EQ(parser.get_string("--patch"), "second");

    int32_t count = -1;
    const char *const *arguments = nullptr;
    ASSERT_TRUE(parser.get_arguments("--many", count, arguments));
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(arguments[0], "x");
    EXPECT_STREQ(arguments[1], "y");
    // The argument array is terminated by a null pointer after the count entries.
    EXPECT_EQ(arguments[2], nullptr);

    // No positional words were given, so "--" has no entry; get_arguments answers false and sets
    // count to 0.
    EXPECT_FALSE(parser.get_arguments("--", count, arguments));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(parser.get_arguments("--version", count, arguments));
    EXPECT_EQ(count, 0);
}

TEST(ArgumentParser, StringAndIntegerQueries)
{
    STDArgumentParser parser = make_parser();
    const char *words[] = {"-o", " -42abc", "--many", "a", "b", "-v"};
    parser.parse(6, words);

    // get_integer skips leading whitespace and stops at the first non-digit, so " -42abc" gives
    // -42, while get_string returns the text unchanged.
    EXPECT_EQ(parser.get_integer("-o"), -42);
    EXPECT_EQ(parser.get_string("-o"), " -42abc");

    struct Case {
        const char *name;
        bool integer;
        const char *message;
    } cases[] = {
        {"--patch", false, "Option `--patch' is not specified."},
        {"--patch", true, "Option `--patch' is not specified."},
        {"--many", false, "Option `--many' takes one argument."},
        {"--many", true, "Option `--many' takes one integer argument."},
        {"-v", false, "Option `-v' takes one argument."},
        {"-v", true, "Option `-v' takes one integer argument."},
    };
    // Each query on an option that is absent or has other than one argument must throw at
    // STD_ERROR level; integer queries say "integer" in the message.
    for (const Case &c : cases) {
        try {
            if (c.integer)
                parser.get_integer(c.name);
            else
                parser.get_string(c.name);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const STDArgumentException &e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.level(), STD_ERROR);
        }
    }

    STDArgumentParser words_only = make_parser();
    const char *no_digits[] = {"-o", "abc"};
    words_only.parse(2, no_digits);
    // Text with no leading digits gives 0 rather than an error.
    EXPECT_EQ(words_only.get_integer("-o"), 0);
}

TEST(ArgumentParser, RegisteringTwiceChangesNothing)
{
    STDArgumentParser parser;
    parser.add_option("--patch", 1);
    // A second registration changes nothing: --patch keeps 1 argument and -p stays an alias of
    // --patch, so "-p file" sets --patch.
    parser.add_option("--patch", 0);
    parser.add_alias("-p", "--patch");
    parser.add_alias("-p", "--other");
    const char *words[] = {"-p", "file"};
    parser.parse(2, words);
    EXPECT_EQ(parser.get_string("--patch"), "file");
}

TEST(ArgumentParser, AliasOfAnUnregisteredOptionIsUnknown)
{
    STDArgumentParser parser;
    parser.add_alias("-x", "--missing");
    const char *words[] = {"-x"};
    try {
        // An alias whose target was never registered is reported under the alias's own name.
        parser.parse(1, words);
        FAIL() << "no exception";
    } catch (const STDArgumentException &e) {
        EXPECT_EQ(e.message(), "Unknown option `-x'.");
    }
}

TEST(ArgumentParser, DebugOutput)
{
    STDArgumentParser parser = make_parser();
    const char *words[] = {"-h", "--pair", "a", "b", "--pair", "c", "d", "rest"};
    parser.parse(8, words);
    // Options and aliases are listed in name order, where "--" names sort before "-" names; each
    // --pair occurrence shows as its own bracketed group.
    EXPECT_EQ(dump(parser),
              "argument parser\n"
              "{\n"
              "option info:\n"
              "    --help (#args=0)\n"
              "    --many (#args=-1)\n"
              "    --pair (#args=2)\n"
              "    --patch (#args=1)\n"
              "    --version (#args=0)\n"
              "    -m (#args=-1)\n"
              "    -o (#args=1)\n"
              "    -v (#args=0)\n"
              "aliases:\n"
              "    --out aliases -o\n"
              "    -h aliases --help\n"
              "parsed data:\n"
              "    --: [rest]\n"
              "    --help: []\n"
              "    --pair: [a b] [c d]\n"
              "}\n");
}

TEST(ArgumentParser, ParseAndReportPrintsTheMessageOnce)
{
    STDArgumentParser parser = make_parser();
    const char *words[] = {"--bogus"};
    testing::internal::CaptureStderr();
    // parse_and_report catches the exception, prints its message to stderr once with an "error: "
    // prefix and answers false.
    EXPECT_FALSE(parser.parse_and_report(1, words));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: Unknown option `--bogus'.\n");

    STDArgumentParser good = make_parser();
    const char *help[] = {"-h"};
    EXPECT_TRUE(good.parse_and_report(1, help));
    EXPECT_TRUE(good.is_given("--help"));
}
