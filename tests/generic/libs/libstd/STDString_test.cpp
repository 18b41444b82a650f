/*
 * Tests the STDString helpers: reading and writing whole files and descriptors, reading from
 * streams, the small scanners that move a cursor over text, string transformations, hex and hash
 * output, and format_string. Most tests are tables giving an input, the expected result and how
 * far the cursor or iterator moved, so both the value and the consumption are checked. Scanners
 * get a sentinel output value first, which shows whether a failing call leaves it alone. The text
 * iterator carries a source name and a line number; read_number advances them and raise_text_error
 * puts them into its message.
 */
#include "libstd/STDString.h"

#include "libstd/STDException.h"
#include "test_scopes.h"
#include "test_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace libstd;
using libstdtest::message_of;

namespace {

}  // namespace

// ---- text iterator and its error ------------------------------------------

TEST(RaiseTextError, NamesSourceAndLine)
{
    // The iterator is built from the text, a source name and a line. With a name the message
    // starts "name:line N: ", and without one only "line N: ".
    STDTextIterator named{"", "f.txt", 3};
    EXPECT_EQ(message_of([&] { raise_text_error(named, "Read error."); }),
              "f.txt:line 3: Read error.");
    STDTextIterator anonymous{"", nullptr, 12};
    EXPECT_EQ(message_of([&] { raise_text_error(anonymous, "Read error."); }),
              "line 12: Read error.");
    try {
        raise_text_error(named, "Read error.");
    } catch (const STDException &e) {
        EXPECT_EQ(e.level(), STD_ERROR);
    }
}

TEST(STDTextIterator, AtEndOnlyOnTheTerminatingZero)
{
    EXPECT_TRUE((STDTextIterator{"", nullptr, 1}.at_end()));
    EXPECT_FALSE((STDTextIterator{" ", nullptr, 1}.at_end()));
}

// ---- files and descriptors -------------------------------------------------

TEST(ReadFile, MissingFileAndEmptyFile)
{
    stdtest::ScratchDir dir;
    const std::string missing = dir / "missing";
    // A missing file throws the open message, and an empty file reads as an empty string without
    // error.
    EXPECT_EQ(message_of([&] { read_file(missing); }),
              "Unable to open file `" + missing + "'.");
    EXPECT_EQ(read_file(dir.write("empty", "")), "");
}

TEST(ReadFile, UnopenableFileGivesTheSameMessage)
{
    // A socket has a status but cannot be opened, whoever runs the test.
    stdtest::ScratchDir dir;
    const std::string socket_path = dir / "socket";
    // Binding creates a file-system entry at socket_path. sun_path was zeroed by
    // value-initialization, so the copied name stays terminated.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(message_of([&] { read_file(socket_path); }),
              "Unable to open file `" + socket_path + "'.");
    ::close(fd);
}

TEST(ReadFile, KeepsOnlyTheBytesReallyRead)
{
    // A directory opens but reads nothing, although its status has a size.
    stdtest::ScratchDir dir;
    EXPECT_EQ(read_file(dir.path()), "");
}

TEST(WriteFile, RoundTripsBinaryBytesAndTruncates)
{
    stdtest::ScratchDir dir;
    const std::string file = dir / "data";
    // The bytes include a zero, 0xff and CR LF, which must survive unchanged. Writing the longer
    // text first shows that write_file truncates.
    const std::string bytes("a\0b\n\xff\r\n", 7);
    write_file("a much longer first content", file);
    write_file(bytes, file);
    EXPECT_EQ(read_file(file), bytes);
}

TEST(WriteFile, UnopenablePathAndFailedWrite)
{
    stdtest::ScratchDir dir;
    // Opening a directory for writing fails with the open message. On /dev/full the write fails
    // instead, and the message carries the system's text for ENOSPC.
    EXPECT_EQ(message_of([&] { write_file("x", dir.path()); }),
              "Unable to open file `" + dir.path() + "' for writing.");
    // A device that is always full: the failure must not pass unnoticed.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(message_of([] { write_file("data", "/dev/full"); }),
              std::string("While writing file `/dev/full': ") + std::strerror(ENOSPC) + ".");
}

TEST(ReadAvailable, ReadsEveryChunkUpToAShortRead)
{
    // Each size is written into a pipe whose write end is then closed, so read_available ends on
    // end of file after taking everything; size 0 gives an empty string.
    for (std::size_t size : {0u, 5u, 1024u, 2500u}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string sent(size, 'q');
        ASSERT_EQ(::write(fds[1], sent.data(), sent.size()), static_cast<ssize_t>(size));
        ::close(fds[1]);
        EXPECT_EQ(read_available(fds[0]), sent) << size;
        ::close(fds[0]);
    }
}

TEST(ReadAvailable, StopsSilentlyWhenReadingFails)
{
    // A bad descriptor yields an empty string rather than an exception.
    EXPECT_EQ(read_available(-1), "");
    // Non-blocking and empty: the read fails with EAGAIN instead of waiting.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    EXPECT_EQ(read_available(fds[0]), "abc");
    EXPECT_EQ(read_available(fds[0]), "");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(ReadLine, SplitsAtLineEndsAndTellsEmptyLineFromEnd)
{
    // read_line returns "" both for the empty second line and at the end of input; only the
    // stream's fail flag tells them apart.
    std::istringstream in("first\n\nlast");
    EXPECT_EQ(read_line(in), "first");
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(read_line(in), "");
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(read_line(in), "last");
    EXPECT_EQ(read_line(in), "");
    EXPECT_TRUE(in.fail());
}

TEST(ExpectLiteral, MatchMismatchAndEnd)
{
    std::istringstream match("abc");
    EXPECT_TRUE(expect_literal(match, "ab"));
    EXPECT_EQ(match.get(), 'c');

    std::istringstream mismatch("axc");
    EXPECT_FALSE(expect_literal(mismatch, "ab"));
    EXPECT_EQ(mismatch.rdstate(), std::ios::failbit);
    mismatch.clear();
    EXPECT_EQ(mismatch.get(), 'x') << "the first character stays taken, the second does not";

    std::istringstream short_stream("a");
    EXPECT_FALSE(expect_literal(short_stream, "ab"));
    EXPECT_EQ(short_stream.rdstate(), std::ios::failbit) << "eof is cleared, fail alone is set";

    std::istringstream untouched("z");
    // An empty literal matches at once and reads nothing.
    EXPECT_TRUE(expect_literal(untouched, ""));
    EXPECT_EQ(untouched.get(), 'z');
}

// ---- scanners ---------------------------------------------------------------

TEST(ReadIdentifier, Table)
{
    // An identifier starts with an ASCII letter or underscore and continues through letters,
    // digits and underscores. On failure the cursor does not move, and identifier is set to empty,
    // replacing "stale".
    struct Case {
        const char *text;
        bool accepted;
        const char *identifier;
        std::size_t consumed;
    } cases[] = {
        {"_a1-", true, "_a1", 3},
        {"Zeta_9 rest", true, "Zeta_9", 6},
        {"x", true, "x", 1},
        {"1abc", false, "", 0},
        {"-x", false, "", 0},
        {"", false, "", 0},
        {"\xe9t\xe9", false, "", 0},  // only ASCII letters start an identifier
    };
    for (const Case &c : cases) {
        const char *cursor = c.text;
        std::string identifier = "stale";
        EXPECT_EQ(read_identifier(cursor, identifier), c.accepted) << c.text;
        EXPECT_EQ(identifier, c.identifier) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(cursor - c.text), c.consumed) << c.text;
    }
}

TEST(ReadUnsigned, Table)
{
    // Leading zeros are accepted ("0042x" gives 42 after 4 characters), but a sign is not, and a
    // failed call leaves value at 7. 18446744073709551616 is 2^64, which wraps to 0.
    struct Case {
        const char *text;
        bool accepted;
        uint64_t value;
        std::size_t consumed;
    } cases[] = {
        {"0", true, 0, 1},
        {"0042x", true, 42, 4},
        {"18446744073709551615", true, UINT64_MAX, 20},
        {"18446744073709551616", true, 0, 20},  // wraps, no overflow check
        {"-1", false, 7, 0},
        {"+1", false, 7, 0},
        {"", false, 7, 0},
    };
    for (const Case &c : cases) {
        const char *cursor = c.text;
        uint64_t value = 7;
        EXPECT_EQ(read_unsigned(cursor, value), c.accepted) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(cursor - c.text), c.consumed) << c.text;
    }
}

TEST(ReadInteger, Table)
{
    // Only "-" is accepted as a sign. A "-" with no digits after it is still consumed, so the
    // cursor moves one place while the call fails and value keeps its 5. "-9223372036854775808"
    // parses to INT64_MIN exactly.
    struct Case {
        const char *text;
        bool accepted;
        int64_t value;
        std::size_t consumed;
    } cases[] = {
        {"-12a", true, -12, 3},
        {"12a", true, 12, 2},
        {"-0", true, 0, 2},
        {"-9223372036854775808", true, INT64_MIN, 20},
        {"-a", false, 5, 1},  // the "-" stays taken
        {"-", false, 5, 1},
        {"+3", false, 5, 0},
        {"x", false, 5, 0},
    };
    for (const Case &c : cases) {
        const char *cursor = c.text;
        int64_t value = 5;
        EXPECT_EQ(read_integer(cursor, value), c.accepted) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(cursor - c.text), c.consumed) << c.text;
    }
}

TEST(ReadNumber, Table)
{
    // read_number first skips spaces, tabs, CR and newlines, adding one to line for each newline,
    // then takes "+" or "-" and the digits. "\r\n\t\n 0" passes two newlines, so line goes from 1
    // to 3 and 6 characters are used. 4294967297 is 2^32 + 1 and wraps to 1.
    struct Case {
        const char *text;
        int32_t value;
        std::size_t consumed;
        uint64_t line;
    } cases[] = {
        {"  \n+7", 7, 5, 2},
        {"-12x", -12, 3, 1},
        {"\r\n\t\n 0", 0, 6, 3},
        {"2147483647 ", INT32_MAX, 10, 1},
        {"4294967297", 1, 10, 1},  // 32-bit wrap-around, no overflow check
        {"-2147483648", INT32_MIN, 11, 1},
    };
    for (const Case &c : cases) {
        STDTextIterator it{c.text, "n.txt", 1};
        EXPECT_EQ(read_number(it), c.value) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(it.position - c.text), c.consumed) << c.text;
        EXPECT_EQ(it.line, c.line) << c.text;
    }
}

TEST(ReadNumber, ReadErrorsCarrySourceAndLine)
{
    struct Case {
        const char *text;
        const char *message;
        std::size_t consumed;
    } cases[] = {
        {" \t ", "f.txt:line 1: Read error.", 3},
        {"\n\n", "f.txt:line 3: Read error.", 2},
        {"\n-x", "f.txt:line 2: Read error.", 2},  // left after the sign
        {"+", "f.txt:line 1: Read error.", 1},
        {"abc", "f.txt:line 1: Read error.", 0},
    };
    for (const Case &c : cases) {
        STDTextIterator it{c.text, "f.txt", 1};
        EXPECT_EQ(message_of([&] { read_number(it); }), c.message) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(it.position - c.text), c.consumed) << c.text;
    }
}

// ---- transformations ---------------------------------------------------------

TEST(Transformations, Table)
{
    // trim_right drops only trailing spaces, tabs, CR and newlines, and the case changes touch
    // ASCII letters only. A count of zero or less repeats nothing, and pad_right never shortens.
    // indent_lines indents non-empty lines and ends every line with a newline. replace_all scans
    // left to right, resumes after each replacement, and leaves the text alone for an empty
    // pattern.
    struct Case {
        std::string result;
        std::string expected;
    } cases[] = {
        {trim_right(" \t\r\n"), ""},
        {trim_right("  a b \t\r\n"), "  a b"},
        {trim_right("x\n\n"), "x"},
        {trim_right(""), ""},
        {to_upper("abc-XYZ_09\xe9"), "ABC-XYZ_09\xe9"},
        {to_lower("ABC-xyz_09\xc9"), "abc-xyz_09\xc9"},
        {repeat_string("ab", 3), "ababab"},
        {repeat_string("ab", 0), ""},
        {repeat_string("ab", -2), ""},
        {pad_right("abc", 2, '.'), "abc"},
        {pad_right("abc", 3, '.'), "abc"},
        {pad_right("abc", 6, '.'), "abc..."},
        {pad_right("", 2, '\0'), std::string(2, '\0')},
        {indent_lines("one\n\ntwo", 2), "  one\n\n  two\n"},
        {indent_lines("one\n", 3), "   one\n"},
        {indent_lines("\n\n", 2), "\n\n"},
        {indent_lines("", 2), ""},
        {indent_lines("x", 0), "x\n"},
        {replace_all("a.b.c", ".", "::"), "a::b::c"},
        {replace_all("aba", "a", "aa"), "aabaa"},  // never inside inserted text
        {replace_all("aaa", "aa", "b"), "ba"},
        {replace_all("abc", "x", "y"), "abc"},
        {replace_all("", "x", "y"), ""},
        {replace_all("abab", "ab", ""), ""},
        {replace_all("abc", "", "y"), "abc"},  // empty pattern: text unchanged
    };
    for (const Case &c : cases) EXPECT_EQ(c.result, c.expected);
}

TEST(SplitLines, Table)
{
    using Lines = std::vector<std::string>;
    // A final newline does not start another line, so "a\n" gives one line and "\n\n" two empty
    // ones, while empty text gives none.
    struct Case {
        std::string text;
        Lines lines;
    } cases[] = {
        {"a\n\nb", {"a", "", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\n", {"a"}},
        {"", {}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
    };
    for (const Case &c : cases) {
        Lines lines;
        split_lines(c.text, lines);
        EXPECT_EQ(lines, c.lines) << c.text;
    }
    Lines kept{"old"};
    split_lines("new", kept);
    EXPECT_EQ(kept, (Lines{"old", "new"})) << "lines are appended";
}

TEST(ToHex, LowerCaseHighNibbleFirst)
{
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
    EXPECT_EQ(to_hex(bytes, sizeof bytes), "000fa5ff10");
    EXPECT_EQ(to_hex(bytes, 0), "");
}

TEST(StringHash, SignedBytesWrapAroundAndStopAtZero)
{
    // Each step is hash * 5 plus the next byte read as signed: "ab" is 97 * 5 + 98 = 583 and "abc"
    // is 583 * 5 + 99 = 3014. 0xff counts as -1, so it turns 0 into UINT64_MAX, and "a\x80" is 97
    // * 5 - 128 = 357.
    EXPECT_EQ(string_hash(""), 0u);
    EXPECT_EQ(string_hash("ab"), 583u);
    EXPECT_EQ(string_hash("\xff"), UINT64_MAX);          // -1
    EXPECT_EQ(string_hash("a\x80"), 97u * 5 - 128);      // 128 counts as -128
    EXPECT_EQ(string_hash("ab\0cd"), string_hash("ab"));  // stops at the first zero
    // 28 letters overflow 64 bits; the value wraps rather than saturating.
    uint64_t expected = 0;
    for (int i = 0; i < 28; ++i) expected = expected * 5 + 'z';
    EXPECT_EQ(string_hash(std::string(28, 'z').c_str()), expected);
    EXPECT_EQ(string_hash("abc"), 3014u);
}

// The hash orders dumps and term tables, so any faster form must agree with
// the plain byte-at-a-time definition on every length and every byte value.
TEST(StringHash, AgreesWithTheByteAtATimeDefinition)
{
    const auto reference = [](const std::string &text) {
        uint64_t hash = 0;
        // Going through int8_t and int64_t sign-extends each byte before the unsigned add, which
        // is how negative bytes wrap.
        for (char c : text) hash = hash * 5 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(c)));
        return hash;
    };
    std::mt19937 random(20261216);
    // Bytes are drawn from 1 to 255 so a sample holds no zero of its own. Every length from 0 to
    // 64 gets 20 samples.
    std::uniform_int_distribution<int> nonzero_byte(1, 255);
    for (size_t length = 0; length <= 64; ++length) {
        for (int sample = 0; sample < 20; ++sample) {
            std::string text(length, '\0');
            for (char &c : text) c = static_cast<char>(nonzero_byte(random));
            ASSERT_EQ(string_hash(text.c_str()), reference(text)) << "length " << length;
            // A zero byte ends the text wherever it falls.
            if (length > 0) {
                const size_t cut = static_cast<size_t>(random()) % length;
                std::string cut_text = text;
                cut_text[cut] = '\0';
                ASSERT_EQ(string_hash(cut_text.c_str()), reference(text.substr(0, cut))) << "cut at " << cut;
            }
        }
        // Runs of 0x80 and of 0x7f check the most negative and the largest positive byte at every
        // length.
        ASSERT_EQ(string_hash(std::string(length, '\x80').c_str()), reference(std::string(length, '\x80')));
        ASSERT_EQ(string_hash(std::string(length, '\x7f').c_str()), reference(std::string(length, '\x7f')));
    }
}

// ---- format_string -----------------------------------------------------------

TEST(FormatString, FormatsLikePrintfUpToTheBufferSize)
{
    EXPECT_EQ(format_string("%s=%d %05.1f %x", "n", -3, 2.25, 255u), "n=-3 002.2 ff");
    EXPECT_EQ(format_string("plain"), "plain");
    // 2047 characters still fit, while 2048 below fails the len < buflen assertion; together the
    // two checks fix the buffer at 2048 bytes.
    const std::string longest(2047, 'x');
    EXPECT_EQ(format_string("%s", longest.c_str()), longest);
}

TEST(FormatStringDeathTest, ResultThatDoesNotFitIsAnInternalError)
{
    const std::string too_long(2048, 'x');
    // EXPECT_DEATH runs the call in a child process and matches its stderr against this pattern,
    // where backslashes escape the asterisks and dots.
    EXPECT_DEATH(format_string("%s", too_long.c_str()),
                 "\ninternal: \\*\\*\\* Assertion `len < buflen' failed at "
                 "libstd/STDString\\.cpp:[0-9]+\n");
}

TEST(FormatString, SharedBufferIsSafeAcrossThreads)
{
    // Each of four threads formats 2000 strings that differ by thread and count and compares them
    // with std::to_string. Each thread writes only its own flag, which is read after join.
    auto worker = [](int id, bool *ok) {
        for (int i = 0; i < 2000; ++i)
            if (format_string("%d:%d", id, i) != std::to_string(id) + ":" + std::to_string(i))
                *ok = false;
    };
    bool ok[4] = {true, true, true, true};
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id) threads.emplace_back(worker, id, &ok[id]);
    for (std::thread &t : threads) t.join();
    for (bool each : ok) EXPECT_TRUE(each);
}
