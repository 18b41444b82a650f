/*
 * Tests the packed record format from both ends. Small helpers turn a list of variant values into
 * the callbacks that ddm::packFormat and ddm::unpackFormat call, so each case can write a record,
 * compare its exact bytes and read it back. After the byte-exact tables, the file covers refused
 * values, damaged and truncated input, file position and stdio buffering, random round trips under
 * releases 3, 301 and 302, and checks that the integer-based real splitting agrees digit for digit
 * with printing the fraction. ReleaseScope is set before each case, because byte layout, name
 * length and real packing all depend on the active release.
 */
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "packing.h"
#include "printed_reals.h"
#include "record_files.h"
#include "test_support.h"

using namespace ddmtest;

namespace {

// A field value: integers (also for C), reals and texts.
using Value = std::variant<int64_t, double, std::string>;
using Values = std::vector<Value>;

// Feeds packFormat from a list of values.
struct ValueSource {
    // Values are handed out strictly in format order through one shared cursor. at() throws if the
    // format asks for more fields than were given, and std::get throws if a field's type does not
    // match its letter.
    const Values &values;
    size_t next = 0;

    std::string_view text() { return std::get<std::string>(values.at(next++)); }
    // C fields are stored as int64_t in Value and narrowed to int here.
    int byte() { return static_cast<int>(std::get<int64_t>(values.at(next++))); }
    int64_t integer() { return std::get<int64_t>(values.at(next++)); }
    double real() { return std::get<double>(values.at(next++)); }
};

// Gives unpackFormat a fresh place for each field and collects the fields
// in format order.
struct ReadBack {
    // Capacity reported to the reader for every text field; the test on long texts raises it so
    // 1000 characters fit.
    size_t textCapacity = 512;
    // Deques keep element addresses stable across emplace_back, so pointers already handed to the
    // reader stay valid while later fields are requested.
    std::deque<std::string> texts;
    std::deque<unsigned char> bytes;
    std::deque<int64_t> integers;
    std::deque<double> reals;
    // One kind letter per field in the order the reader asked for them; values() uses it to
    // interleave the four deques again.
    std::vector<char> order;

    std::pair<char *, size_t> text()
    {
        order.push_back('S');
        // The buffer is filled with '#', so a text the reader left unterminated would show up as
        // '#' characters in values().
        texts.emplace_back(textCapacity + 1, '#');
        return {texts.back().data(), textCapacity};
    }
    unsigned char *byte()
    {
        order.push_back('C');
        return &bytes.emplace_back(0);
    }
    int64_t *integer()
    {
        order.push_back('D');
        return &integers.emplace_back(0);
    }
    double *real()
    {
        order.push_back('F');
        return &reals.emplace_back(0);
    }

    // Walks order with a separate cursor per deque, so the k-th text, byte, integer or real lands
    // back in its original field position. Integer letters share 'D'.
    Values values() const
    {
        Values out;
        size_t t = 0, b = 0, i = 0, r = 0;
        for (char kind : order) {
            switch (kind) {
            // Each text is cut at its first null byte, which is where the reader ends it.
            case 'S': out.emplace_back(std::string(texts[t++].c_str())); break;
            // Bytes widen to int64_t so they compare equal to the C values that were written.
            case 'C': out.emplace_back(int64_t{bytes[b++]}); break;
            case 'D': out.emplace_back(integers[i++]); break;
            default: out.emplace_back(reals[r++]); break;
            }
        }
        return out;
    }
};

int pack(FILE *file, const char *format, const Values &values)
{
    ValueSource source{values};
    return ddm::packFormat(file, format, source);
}

// The out list is replaced even when the read fails and returns -1.
int unpack(FILE *file, const char *format, Values &values, size_t textCapacity = 512)
{
    ReadBack readBack;
    readBack.textCapacity = textCapacity;
    int count = ddm::unpackFormat(file, format, readBack);
    values = readBack.values();
    return count;
}

// Counts only format letters, so spaces and unknown characters are ignored; this is the field
// count a complete read returns. "S A C" gives 3.
int letters(const char *format)
{
    int count = 0;
    for (const char *p = format; *p != '\0'; ++p)
        if (std::strchr("SACDWLF", *p) != nullptr) ++count;
    return count;
}

std::string repeat(const std::string &text, int times)
{
    std::string out;
    for (int k = 0; k < times; ++k) out += text;
    return out;
}

// ---------------------------------------------------------------------
// Records written byte for byte and read back.

struct PackCase {
    const char *name;
    // Release number that ReleaseScope makes active for the case.
    int release;
    const char *format;
    Values values;
    // Expected file contents as spaced hexadecimal bytes.
    std::string bytes;
    Values readBack;  // empty: the values written
};

// The bytes of one W field holding 0; four of them in a row show that a zero W takes the same room
// each time.
const std::string w0 = repeat("EE ", 15) + "E0 ";  // a W field holding 0

// Builds zeros copies of 0 followed by last; zerosThen(19, 5) gives twenty D values.
Values zerosThen(size_t zeros, int64_t last)
{
    Values values(zeros, Value{int64_t{0}});
    values.emplace_back(last);
    return values;
}

// Each case packs into a fresh file, expects these exact bytes, then reads the record back.
// Expected read-back values are listed only where the format changes them, such as rounding to
// thousandths, cutting names, or returning int64 min as minus max.
const PackCase packCases[] = {
    {"two small integers", 302, "DD", {int64_t{5}, int64_t{7}}, "5E 7F", {}},
    {"text", 302, "S", {std::string("ab")}, "76 77 EF", {}},
    {"real with fraction", 302, "F", {1.25}, "1E C1 EF", {}},
    {"negative real below one", 302, "F", {-0.05}, "0D 50 EF", {}},
    {"zeros inside and at the end", 302, "DDDDD",
     {int64_t{1}, int64_t{0}, int64_t{0}, int64_t{4}, int64_t{0}}, "1E 0E 0E 4F", {}},
    {"trailing zeros cost nothing", 302, "DDD", {int64_t{1}, int64_t{0}, int64_t{0}}, "1F", {}},
    {"only a zero", 302, "D", {int64_t{0}}, "EF", {}},
    {"many zeros waiting for a number", 302, "DDDDDDDDDDDDDDDDDDDD", zerosThen(19, 5), repeat("0E ", 19) + "5F", {}},
    {"most negative D", 302, "D", {int64_t{-2147483647}}, "DA AA 4A B2 82 EF", {}},
    {"one tenth", 302, "F", {0.1}, "0E 1F", {}},
    {"two and a half", 302, "F", {2.5}, "2E 5F", {}},
    {"real with integer and fraction", 302, "F", {12345.678}, "80 85 E2 04 EF", {}},
    {"real zero", 302, "F", {0.0}, "EF", {}},
    {"whole real before an integer", 302, "F D", {5.0, int64_t{7}}, "5E 0E 7F", {}},
    {"two fractions", 302, "FF", {0.5, 0.5}, "0E 5E 0E 5F", {}},
    {"thousandths round", 3, "F", {0.0015}, "2F", {0.002}},
    {"negative thousandths", 3, "F", {-1.5}, "D5 B8 EF", {}},
    {"old packing ignores fractions below half a thousandth", 3, "F", {0.0004}, "EF", {0.0}},
    // The minus mark of a real that packs to nothing stays with it.
    {"tiny negative real, old packing", 3, "F D", {-0.0004, int64_t{5}}, "0E 5F", {0.0, int64_t{5}}},
    {"tiny negative real, new packing", 302, "F D", {-1e-20, int64_t{5}}, "0E 0E 5F",
     {0.0, int64_t{5}}},
    {"byte, then a number without separator", 302, "CD", {int64_t{0xAB}, int64_t{7}}, "AB 7F", {}},
    {"byte between numbers", 302, "DCD", {int64_t{1}, int64_t{0x0F}, int64_t{2}}, "1E 0F 2F", {}},
    {"deferred zero before a text", 302, "DS", {int64_t{0}, std::string("a")}, "0E 76 EF", {}},
    {"null-free empty text", 302, "SD", {std::string(), int64_t{3}}, "E3 EF", {}},
    {"large L", 302, "L", {int64_t{1} << 40}, "32 94 68 6B 8C 7F", {}},
    {"most negative L is written as the largest with a minus", 302, "L",
     {std::numeric_limits<int64_t>::min()}, "D7 3C 33 45 70 94 59 62 B0 1F",
     {-std::numeric_limits<int64_t>::max()}},
    {"negative W", 302, "W", {int64_t{-5}}, repeat("EE ", 15) + "D5 EF", {}},
    {"W zeros have a fixed size", 302, "WWWW", {int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}},
     repeat(w0, 4) + "EF", {}},
    {"W after a deferred zero", 302, "DW", {int64_t{0}, int64_t{0}}, "0E " + repeat("EE ", 15) + "0F", {}},
    {"longest name of release 301", 301, "S", {std::string(40, 'a')}, repeat("76 ", 32) + "EF",
     {std::string(32, 'a')}},
    {"longest name of release 302", 302, "S", {std::string(40, 'a')}, repeat("76 ", 40) + "EF", {}},
    {"longest name of release 3", 3, "S", {std::string(20, 'a')}, repeat("76 ", 14) + "EF",
     {std::string(14, 'a')}},
    {"A is not cut", 3, "A", {std::string(20, 'a')}, repeat("76 ", 20) + "EF", {}},
    {"text characters up to 168", 302, "S", {std::string("\x80\xA8")}, "9B CC EF", {}},
};

// ASSERT_EQ returns from this helper only, so a size mismatch stops the comparison before indexing
// past either list. Doubles are compared within a few units in the last place; everything else
// must match exactly.
void expectSameValues(const Values &actual, const Values &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        if (std::holds_alternative<double>(expected[k]))
            EXPECT_DOUBLE_EQ(std::get<double>(actual[k]), std::get<double>(expected[k])) << "field " << k;
        else
            EXPECT_EQ(actual[k], expected[k]) << "field " << k;
    }
}

}  // namespace

TEST(PackedRecords, WriteExactBytesAndReadBack)
{
    for (const PackCase &c : packCases) {
        SCOPED_TRACE(c.name);
        // Sets the release for this case only, so cases with different releases do not leak into
        // each other.
        ReleaseScope release(c.release);
        clearReports();
        TempFile file;
        EXPECT_EQ(pack(file, c.format, c.values), 0);
        // Both sides go through hex, so they are compared in the same spelling and a failure
        // prints readable bytes.
        EXPECT_EQ(hex(file.bytes()), hex(unhex(c.bytes)));

        Values read;
        EXPECT_EQ(unpack(file, c.format, read), letters(c.format));
        expectSameValues(read, c.readBack.empty() ? c.values : c.readBack);
        // A clean write and read must leave no report behind.
        EXPECT_TRUE(reports().empty());
    }
}

// Calls the variadic entry points directly. S and A take char pointers, C an int, D, W and L an
// int64_t, and F a double; spaces in the format are allowed.
TEST(PackedRecords, VariableArgumentsOfEveryLetter)
{
    ReleaseScope release(302);
    TempFile file;
    ASSERT_EQ(_dmPack(file, "S A C D W L F", "name", "a text", 0x5A, int64_t{-12}, int64_t{99},
                      int64_t{1} << 50, -3.75),
              0);
    // A null S is written like an empty text and reads back as "".
    ASSERT_EQ(_dmPack(file, "SD", static_cast<const char *>(nullptr), int64_t{4}), 0);
    file.rewind();

    char name[16];
    char text[16];
    unsigned char byte = 0;
    int64_t d = 0, w = 0, l = 0;
    double f = 0;
    // Each text destination is followed by its buffer size. The return value counts the seven
    // letters, not the spaces.
    EXPECT_EQ(_dmUnpack(file, "S A C D W L F", name, sizeof name, text, sizeof text, &byte, &d, &w, &l, &f), 7);
    EXPECT_STREQ(name, "name");
    EXPECT_STREQ(text, "a text");
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(d, -12);
    EXPECT_EQ(w, 99);
    EXPECT_EQ(l, int64_t{1} << 50);
    EXPECT_EQ(f, -3.75);

    EXPECT_EQ(_dmUnpack(file, "SD", name, sizeof name, &d), 2);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(d, 4);
    // After the last record, another read returns -1.
    EXPECT_EQ(_dmUnpack(file, "D", &d), -1);
}

// ---------------------------------------------------------------------
// Values that cannot be written.

namespace {

struct RefusedCase {
    const char *name;
    int release;
    const char *format;
    Values values;
    // Bytes already in the file when the refusal happens. Fields before the failing one, or a long
    // text, can reach the file first.
    std::string bytesBefore;  // what the incomplete record left
    const char *report;
};

const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Each case must return -1, set error number 14 and leave exactly one report. D and W accept the
// symmetric range of plus or minus 2147483647, so 2147483648 and -2147483648 both fail. Under
// release 3, 2147483.648 fails because its thousandths reach 2^31.
const RefusedCase refusedCases[] = {
    {"D above the range", 302, "D", {int64_t{2147483648}}, "", "_dmPack: Integer Overflow"},
    {"D below the range", 302, "D", {int64_t{-2147483648}}, "", "_dmPack: Integer Overflow"},
    {"W above the range", 302, "W", {int64_t{1} << 40}, "", "_dmPack: Integer Overflow"},
    {"overflow after two fields", 302, "DDD", {int64_t{5}, int64_t{7}, int64_t{1} << 31}, "5E",
     "_dmPack: Integer Overflow"},
    {"thousandths of 2^31", 3, "F", {2147483.648}, "", "_dmPack: Integer Overflow"},
    {"real above 2^31 - 1", 302, "F", {2147483648.0}, "", "_dmPack: Integer Overflow"},
    {"infinite real", 302, "F", {-infinity}, "", "_dmPack: Integer Overflow"},
    {"NaN, new packing", 302, "F", {nan}, "", "_dmPack: Integer Overflow"},
    {"NaN, old packing", 3, "F", {nan}, "", "_dmPack: Integer Overflow"},
    {"text character beyond the code", 302, "DS", {int64_t{1}, std::string("a\xC8")}, "",
     "_dmPack: Character out of range"},
    // The writer has passed part of this record to the file already.
    {"overflow after a long text", 302, "AD", {std::string(300, 'a'), int64_t{1} << 31}, repeat("76 ", 300),
     "_dmPack: Integer Overflow"},
};

}  // namespace

TEST(PackedRecords, OutOfRangeValuesFailTheRecord)
{
    for (const RefusedCase &c : refusedCases) {
        SCOPED_TRACE(c.name);
        ReleaseScope release(c.release);
        clearReports();
        TempFile file;
        EXPECT_EQ(pack(file, c.format, c.values), -1);
        EXPECT_EQ(dmErrorNumber, 14);
        EXPECT_EQ(reports(), std::vector<std::string>{c.report});
        EXPECT_EQ(hex(file.bytes()), hex(unhex(c.bytesBefore)));
    }
}

// Accepts the edge of each range: D at 2147483647, W at -2147483647, and F at 2147483647.0 under
// release 302.
TEST(PackedRecords, LimitsOfTheRanges)
{
    ReleaseScope release(302);
    clearReports();
    TempFile file;
    EXPECT_EQ(_dmPack(file, "DWF", int64_t{2147483647}, int64_t{-2147483647}, 2147483647.0), 0);
    file.rewind();
    int64_t d = 0, w = 0;
    double f = 0;
    EXPECT_EQ(_dmUnpack(file, "DWF", &d, &w, &f), 3);
    EXPECT_EQ(d, 2147483647);
    EXPECT_EQ(w, -2147483647);
    EXPECT_EQ(f, 2147483647.0);
    EXPECT_TRUE(reports().empty());
}

// An unknown letter is reported and skipped without using up a value, so "DXD" with two values
// still writes "5E 7F" and returns 0 while setting error number 2.
TEST(PackedRecords, BadFormatLettersAreReportedAndSkipped)
{
    ReleaseScope release(302);
    clearReports();
    TempFile file;
    EXPECT_EQ(_dmPack(file, "DXD", int64_t{5}, int64_t{7}), 0);
    EXPECT_EQ(dmErrorNumber, 2);
    EXPECT_EQ(reports(), std::vector<std::string>{"_dmPack: bad fmt"});
    EXPECT_EQ(hex(file.bytes()), "5E 7F");

    clearReports();
    int64_t a = 0, b = 0;
    // Unknown letters are skipped on reading too, and the return value counts only the two D
    // fields.
    EXPECT_EQ(_dmUnpack(file, "D?D", &a, &b), 2);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(dmErrorNumber, 2);
    EXPECT_EQ(reports(), std::vector<std::string>{"_dmUnpack: bad fmt"});
}

// ---------------------------------------------------------------------
// Reading.

TEST(PackedRecords, EndOfFileIsMinusOneWithoutReport)
{
    // Reading at end of file returns -1 with no report and leaves the destination untouched, so v
    // keeps 9.
    clearReports();
    TempFile empty;
    int64_t v = 9;
    EXPECT_EQ(_dmUnpack(empty, "DD", &v, &v), -1);
    EXPECT_EQ(v, 9);

    TempFile one(unhex("5F"));
    EXPECT_EQ(_dmUnpack(one, "D", &v), 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(_dmUnpack(one, "D", &v), -1);
    EXPECT_TRUE(reports().empty());
}

// A file that ends partway through a record returns -1, sets error number 15 and leaves one
// report, whether the cut falls between fields, after a byte, inside a text, in W padding or
// inside a fraction.
TEST(PackedRecords, FileEndingInsideARecordIsPrematureEnd)
{
    const struct {
        const char *name;
        const char *bytes;
        const char *format;
    } cases[] = {
        {"fields missing", "1E", "DDD"},
        {"end mark cut off at a byte boundary", "5E 01", "DD"},
        {"text cut before the next field", "76", "SD"},
        {"W cut in its padding", "EE EE", "W"},
        {"real cut in its fraction", "1E C1", "F"},
    };
    ReleaseScope release(302);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearReports();
        TempFile file(unhex(c.bytes));
        Values read;
        EXPECT_EQ(unpack(file, c.format, read), -1);
        EXPECT_EQ(dmErrorNumber, 15);
        EXPECT_EQ(reports(), std::vector<std::string>{"_dmUnpack: premature End Of File"});
    }
}

// Once the end mark is read, the remaining fields read as zero or empty and still count, so
// "DDSFW" returns 5.
TEST(PackedRecords, FieldsBeyondTheEndMarkReadAsZero)
{
    ReleaseScope release(302);
    TempFile file(unhex("5F 7F"));
    Values read;
    // "5F" holds the whole first record; "7F" is left for the next read.
    EXPECT_EQ(unpack(file, "DDSFW", read), 5);
    expectSameValues(read, {int64_t{5}, int64_t{0}, std::string(), 0.0, int64_t{0}});
    // The next record starts at the next byte.
    EXPECT_EQ(unpack(file, "D", read), 1);
    expectSameValues(read, {int64_t{7}});
}

// With no ReleaseScope this test runs under whatever release is active.
TEST(PackedRecords, TextsAreCutToTheCallersBuffer)
{
    TempFile file;
    ASSERT_EQ(_dmPack(file, "SD", "abcdef", int64_t{42}), 0);
    ASSERT_EQ(_dmPack(file, "SD", "xyz", int64_t{43}), 0);
    file.rewind();

    char small[4];
    // The '#' fill shows that the reader writes its own terminator: four bytes hold "abc" plus the
    // null.
    std::memset(small, '#', sizeof small);
    int64_t v = 0;
    EXPECT_EQ(_dmUnpack(file, "SD", small, sizeof small, &v), 2);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(v, 42);
    // No room at all: the text is read and dropped.
    EXPECT_EQ(_dmUnpack(file, "SD", static_cast<char *>(nullptr), size_t{0}, &v), 2);
    EXPECT_EQ(v, 43);
}

// A format shorter than the record stops the reader partway through the record, with no skip to
// the record's end.
TEST(PackedRecords, ShorterFormatLeavesTheReaderInsideTheRecord)
{
    TempFile file;
    ASSERT_EQ(_dmPack(file, "DD", int64_t{5}, int64_t{7}), 0);
    file.rewind();
    int64_t v = 0;
    EXPECT_EQ(_dmUnpack(file, "D", &v), 1);
    EXPECT_EQ(v, 5);
    // The rest of the record ("7F") reads as a record of its own.
    EXPECT_EQ(_dmUnpack(file, "D", &v), 1);
    EXPECT_EQ(v, 7);
}

// No number has more than 18 base-13 digits and no W field more than 32
// codes: a longer one is a damaged record, found without reading further.
TEST(PackedRecords, NumbersAndWFieldsLongerThanTheWriterMakesAreDamaged)
{
    const struct {
        const char *name;
        const char *format;
        std::string bytes;
        bool damaged;
        // Release 3 reals are whole thousandths with no fraction part, so the fraction cases are
        // skipped under it.
        bool newRealsOnly = false;  // old packing has no fraction to read
    } cases[] = {
        {"18 digits", "D", fromCodes({{1, 18}, {14, 1}, {15, 1}}), false},
        {"19 digits", "D", fromCodes({{1, 19}, {15, 1}}), true},
        {"19 digits after a separator", "DD", fromCodes({{1, 1}, {14, 1}, {1, 19}, {15, 1}}), true},
        {"19 digits after a minus", "L", fromCodes({{13, 1}, {1, 19}, {14, 1}, {15, 1}}), true},
        {"19 zero digits", "D", fromCodes({{0, 19}, {15, 1}}), true},
        {"W of 32 codes", "W", fromCodes({{14, 31}, {5, 1}, {14, 1}, {15, 1}}), false},
        {"W of 32 codes, negative", "W", fromCodes({{14, 30}, {13, 1}, {5, 1}, {14, 1}, {15, 1}}), false},
        {"W of 33 codes", "W", fromCodes({{14, 32}, {5, 1}, {15, 1}}), true},
        {"W of 33 codes, negative", "W", fromCodes({{14, 31}, {13, 1}, {5, 1}, {15, 1}}), true},
        {"W of 32 codes of padding, then more", "W", fromCodes({{14, 40}, {15, 1}, {14, 1}}), true},
        {"W of 19 digits", "W", fromCodes({{14, 13}, {1, 19}, {15, 1}, {14, 1}}), true},
        {"real with 19 integer digits", "F", fromCodes({{1, 19}, {15, 1}}), true},
        {"real with 18 fraction digits", "F", fromCodes({{1, 1}, {14, 1}, {1, 18}, {15, 1}, {14, 1}}), false, true},
        {"real with 19 fraction digits", "F", fromCodes({{1, 1}, {14, 1}, {1, 19}, {15, 1}}), true, true},
    };
    // Every case runs under both packings, since the length limits must hold in both.
    for (int release : {3, 302}) {
        ReleaseScope scope(release);
        for (const auto &c : cases) {
            if (c.newRealsOnly && release == 3) continue;
            SCOPED_TRACE(std::string(c.name) + ", release " + std::to_string(release));
            clearReports();
            TempFile file(c.bytes);
            Values read;
            // A damaged record returns -1; an accepted one returns its full letter count.
            EXPECT_EQ(unpack(file, c.format, read), c.damaged ? -1 : letters(c.format));
            if (c.damaged) {
                EXPECT_EQ(dmErrorNumber, 15);
                EXPECT_EQ(reports(), std::vector<std::string>{"_dmUnpack: damaged record"});
            } else {
                EXPECT_TRUE(reports().empty());
            }
        }
    }
}

// L keeps the whole int64_t range except its minimum, which reads back as minus the maximum, as in
// the byte-exact table.
TEST(PackedRecords, LargestNumbersOfTheWriterReadBack)
{
    TempFile file;
    ASSERT_EQ(_dmPack(file, "LLLW", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                      int64_t{-1}, int64_t{-2147483647}),
              0);
    file.rewind();
    int64_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(_dmUnpack(file, "LLLW", &a, &b, &c, &d), 4);
    EXPECT_EQ(a, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(b, -std::numeric_limits<int64_t>::max());
    EXPECT_EQ(c, -1);
    EXPECT_EQ(d, -2147483647);
}

// An endless run of zero bytes (a device, or a huge sparse file) is a
// damaged record at once, whatever the field, and however it is read.
TEST(PackedRecords, EndlessZeroBytesAreADamagedRecord)
{
    // /dev/zero never ends, so only a reader that gives up early can finish this loop; the test is
    // skipped where the device is missing.
    FILE *zeros = std::fopen("/dev/zero", "rb");
    if (zeros == nullptr) GTEST_SKIP() << "no /dev/zero";
    for (const char *format : {"D", "W", "L", "F", "WWWW", "WWWWWWWWW", "CD", "DDW"}) {
        SCOPED_TRACE(format);
        clearReports();
        Values read;
        EXPECT_EQ(unpack(zeros, format, read), -1);
        EXPECT_EQ(dmErrorNumber, 15);
        EXPECT_EQ(reports(), std::vector<std::string>{"_dmUnpack: damaged record"});
    }
    clearReports();
    // The record-level reader returns 0 on the same input and passes on the damaged-record report.
    EXPECT_EQ(dmGetGeoRecord(zeros, 0), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{"_dmUnpack: damaged record"});
    std::fclose(zeros);

    // The same from a file of padding codes.
    TempFile padding(std::string(1 << 20, '\xEE'));
    clearReports();
    Values read;
    EXPECT_EQ(unpack(padding, "W", read), -1);
    EXPECT_EQ(reports(), std::vector<std::string>{"_dmUnpack: damaged record"});
    // The position shows the reader gave up within the first 64 bytes instead of scanning the
    // whole megabyte.
    EXPECT_LT(std::ftell(padding), 64);
}

// ---------------------------------------------------------------------
// Round trips of random records of every letter under both packings.

namespace {

struct RandomRecord {
    std::string format;
    Values values;
    // Values expected back after name cutting; reals are rounded later in expectRoundTrip.
    Values expected;
};

// Builds random one-record formats with matching values. A fixed seed makes every run produce the
// same records.
class RecordMaker {
public:
    // newReals chooses the real range, and longestName is where S texts are cut in the expected
    // values.
    explicit RecordMaker(bool newReals, size_t longestName) : _newReals(newReals), _longestName(longestName) {}

    RandomRecord make()
    {
        RandomRecord r;
        int fields = pick(1, 10);
        // Picks among all seven letters with equal weight, one to ten fields per record.
        for (int k = 0; k < fields; ++k) add(r, "SACDWLF"[pick(0, 6)]);
        return r;
    }

private:
    // The bounds are inclusive, as uniform_int_distribution makes them.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(_random); }
    int64_t pick64(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(_random); }

    // Small values, zeros and extremes turn up often: they take the
    // encoding's special paths.
    int64_t integer(int64_t limit)
    {
        // Five equally likely branches: zero, a small value in -20..20, plus or minus the limit,
        // or (two of the five) a uniform value in the full range.
        switch (pick(0, 4)) {
        case 0: return 0;
        case 1: return pick64(-20, 20);
        case 2: return pick(0, 1) ? limit : -limit;
        default: return pick64(-limit, limit);
        }
    }

    std::string text()
    {
        // Characters are 1..127, never 0, because values() cuts a text at its first null byte and
        // a zero would not round trip.
        std::string t(static_cast<size_t>(pick(0, 40)), ' ');
        for (char &c : t) c = static_cast<char>(pick(1, 127));
        return t;
    }

    double real()
    {
        double sign = pick(0, 1) ? -1.0 : 1.0;
        switch (pick(0, 4)) {
        case 0: return 0.0;
        case 1: return sign * static_cast<double>(pick64(0, 2147483647));
        // A six-digit integer over a power of ten, for example 123456 / 10^3 = 123.456.
        case 2: return sign * static_cast<double>(pick64(0, 999999)) / std::pow(10.0, pick(1, 9));
        // Magnitudes below one thousandth, which old packing rounds to zero.
        case 3: return sign * std::uniform_real_distribution<double>(0, 1e-3)(_random);
        default: return sign * std::uniform_real_distribution<double>(0, 2e9)(_random);
        }
    }

    void add(RandomRecord &r, char letter)
    {
        r.format.push_back(letter);
        switch (letter) {
        case 'S': {
            std::string t = text();
            r.values.emplace_back(t);
            // Only S is cut to the release's longest name; A comes back whole.
            r.expected.emplace_back(t.substr(0, _longestName));
            break;
        }
        case 'A': {
            std::string t = text();
            r.values.emplace_back(t);
            r.expected.emplace_back(t);
            break;
        }
        case 'C': {
            int64_t b = pick(0, 255);
            r.values.emplace_back(b);
            r.expected.emplace_back(b);
            break;
        }
        case 'D':
        case 'W': {
            int64_t v = integer(2147483647);
            r.values.emplace_back(v);
            r.expected.emplace_back(v);
            break;
        }
        case 'L': {
            int64_t v = integer(std::numeric_limits<int64_t>::max());
            r.values.emplace_back(v);
            r.expected.emplace_back(v);
            break;
        }
        default: {
            double x = real();
            // Old packing refuses thousandths from 2^31 up, so fmod keeps |x| below 2147483 while
            // keeping its sign.
            if (!_newReals) x = std::fmod(x, 2147483.0);
            r.values.emplace_back(x);
            r.expected.emplace_back(x);
            break;
        }
        }
    }

    // Fixed seed, so failures reproduce.
    std::mt19937_64 _random{20240611};
    bool _newReals;
    size_t _longestName;
};

// Reals come back as thousandths (old packing) or to about nine
// significant fraction digits (new packing).
void expectRoundTrip(const Values &read, const RandomRecord &r, bool newReals)
{
    // Integers and texts must match exactly; reals are checked according to the packing in use.
    ASSERT_EQ(read.size(), r.expected.size());
    for (size_t k = 0; k < read.size(); ++k) {
        if (!std::holds_alternative<double>(r.expected[k])) {
            EXPECT_EQ(read[k], r.expected[k]) << r.format << " field " << k;
            continue;
        }
        double x = std::get<double>(r.expected[k]);
        double got = std::get<double>(read[k]);
        if (newReals) {
            // Relative tolerance of 1e-9 plus 1e-12 absolute, so zero and tiny values are still
            // covered.
            EXPECT_NEAR(got, x, std::fabs(x) * 1e-9 + 1e-12) << r.format << " field " << k;
        } else {
            // Rounds half away from zero to thousandths: 0.0004 gives floor(0.4 + 0.5) / 1000 = 0.
            // A tiny negative expects -0.0, which compares equal to 0.0.
            double thousandths = std::floor(std::fabs(x) * 1000 + 0.5) / 1000;
            EXPECT_EQ(got, x < 0 ? -thousandths : thousandths) << r.format << " field " << k;
        }
    }
}

}  // namespace

TEST(PackedRecords, RandomRecordsRoundTripUnderEveryRelease)
{
    for (int releaseNumber : {3, 301, 302}) {
        SCOPED_TRACE(releaseNumber);
        ReleaseScope release(releaseNumber);
        clearReports();
        // newRealPacking and maxNameLength are read after ReleaseScope, so they reflect the
        // release being tested.
        RecordMaker maker(ddm::newRealPacking, static_cast<size_t>(ddm::maxNameLength));
        std::vector<RandomRecord> records;
        for (int k = 0; k < 2000; ++k) records.push_back(maker.make());

        TempFile file;
        // All 2000 records are written back to back before any is read, so each read must stop
        // exactly at its record's end.
        for (const RandomRecord &r : records) ASSERT_EQ(pack(file, r.format.c_str(), r.values), 0) << r.format;
        file.rewind();
        for (const RandomRecord &r : records) {
            Values read;
            // Random formats have no spaces, so the format length is the field count.
            ASSERT_EQ(unpack(file, r.format.c_str(), read), static_cast<int>(r.format.size())) << r.format;
            expectRoundTrip(read, r, ddm::newRealPacking);
        }
        Values rest;
        // One more read must hit end of file, which shows nothing extra was written.
        EXPECT_EQ(unpack(file, "D", rest), -1);
        EXPECT_TRUE(reports().empty());
    }
}

TEST(PackedRecords, RandomRecordsRoundTripThroughAnyBuffering)
{
    // Tiny stdio buffers put the end of the buffered bytes at every place
    // inside fields and W padding.
    const struct {
        const char *name;
        int mode;
        size_t size;
    } bufferings[] = {{"unbuffered", _IONBF, 0}, {"7 bytes", _IOFBF, 7}, {"64 bytes", _IOFBF, 64}};
    ReleaseScope release(302);
    for (const auto &b : bufferings) {
        SCOPED_TRACE(b.name);
        clearReports();
        // With names cut at 255, the 0..40-character random texts are never cut under release 302.
        RecordMaker maker(true, 255);
        std::vector<RandomRecord> records;
        for (int k = 0; k < 300; ++k) records.push_back(maker.make());

        TempFile file;
        // One spare byte keeps data() non-null even for a size of 0.
        std::vector<char> buffer(b.size + 1);
        // setvbuf runs before any write, because the C standard requires it to come before other
        // operations on the stream.
        ASSERT_EQ(std::setvbuf(file, b.mode == _IONBF ? nullptr : buffer.data(), b.mode, b.size), 0);
        for (const RandomRecord &r : records) ASSERT_EQ(pack(file, r.format.c_str(), r.values), 0) << r.format;
        file.rewind();
        for (const RandomRecord &r : records) {
            Values read;
            ASSERT_EQ(unpack(file, r.format.c_str(), read), static_cast<int>(r.format.size())) << r.format;
            expectRoundTrip(read, r, true);
        }
        Values rest;
        EXPECT_EQ(unpack(file, "D", rest), -1);
        EXPECT_TRUE(reports().empty());
    }
}

// ---------------------------------------------------------------------
// Records longer than the writer's buffer, and the file position that
// reading leaves behind.

namespace {

// Codes packed two to a byte, as hexadecimal bytes.
std::string packedCodes(const std::vector<int> &codes)
{
    std::string bytes;
    // Two codes per byte, the first in the high nibble. An odd last code is dropped by the k + 1 <
    // size bound.
    for (size_t k = 0; k + 1 < codes.size(); k += 2) bytes.push_back(static_cast<char>(codes[k] << 4 | codes[k + 1]));
    return hex(bytes);
}

}  // namespace

// The leading 1 takes one code, so each 32-code W field starts halfway through a byte. The total
// is 1 + 40 × 32 + 1 = 1282 codes, exactly 641 bytes.
TEST(PackedRecords, LongRecordsAreWrittenWhole)
{
    ReleaseScope release(302);
    // One code for the 1, so every W field after it straddles bytes; 40
    // fields of 32 codes are more than the writer gathers at once.
    std::string format = "D" + std::string(40, 'W');
    Values values{int64_t{1}};
    std::vector<int> codes{1};
    for (int k = 0; k < 40; ++k) {
        // Padding, then a separator (for 0) or a minus, then the digits.
        values.emplace_back(int64_t{-k});
        // Base-13 digits, least significant first: 27 = 2 × 13 + 1 gives {1, 2}.
        std::vector<int> digits = k < 13 ? std::vector<int>{k} : std::vector<int>{k % 13, k / 13};
        // Padding fills each W field to 32 codes: 31 minus the digits, plus one separator or minus
        // code.
        codes.insert(codes.end(), 31 - digits.size(), 14);
        codes.push_back(k == 0 ? 14 : 13);
        codes.insert(codes.end(), digits.begin(), digits.end());
    }
    // Code 15 closes the record.
    codes.push_back(15);

    TempFile file;
    ASSERT_EQ(pack(file, format.c_str(), values), 0);
    EXPECT_EQ(hex(file.bytes()), packedCodes(codes));
    Values read;
    EXPECT_EQ(unpack(file, format.c_str(), read), 41);
    expectSameValues(read, values);

    TempFile text;
    const std::string long1000(1000, 'a');
    ASSERT_EQ(pack(text, "AD", {long1000, int64_t{7}}), 0);
    EXPECT_EQ(hex(text.bytes()), hex(unhex(repeat("76 ", 1000) + "E7 EF")));
    // The capacity is raised to 2000 so the 1000-character text is not cut at the default 512.
    EXPECT_EQ(unpack(text, "AD", read, 2000), 2);
    expectSameValues(read, {long1000, int64_t{7}});
}

TEST(PackedRecords, ReadingLeavesTheFileAfterTheRecord)
{
    ReleaseScope release(302);
    TempFile file;
    ASSERT_EQ(pack(file, "DD", {int64_t{5}, int64_t{7}}), 0);
    ASSERT_EQ(pack(file, "W", {int64_t{-5}}), 0);
    ASSERT_EQ(pack(file, "S", {std::string("ab")}), 0);
    file.rewind();

    Values read;
    EXPECT_EQ(unpack(file, "DD", read), 2);
    // "5E 7F" is two bytes, so the reader stops right after them.
    EXPECT_EQ(std::ftell(file), 2);
    EXPECT_EQ(unpack(file, "W", read), 1);
    // The -5 W record is 15 padding bytes plus "D5 EF", 17 bytes, so the position is 2 + 17 = 19.
    EXPECT_EQ(std::ftell(file), 19);
    // A byte taken and put back is read again by the next record.
    EXPECT_EQ(std::getc(file), 0x76);
    EXPECT_EQ(std::ungetc(0x76, file), 0x76);
    EXPECT_EQ(unpack(file, "S", read), 1);
    expectSameValues(read, {std::string("ab")});
    // The "ab" text record is 3 bytes, so 19 + 3 = 22, the end of the file.
    EXPECT_EQ(std::ftell(file), 22);
    EXPECT_EQ(std::getc(file), EOF);
}


// ---------------------------------------------------------------------
// Reals of the new packing are split with integer arithmetic; it must
// give what printing the fraction gives, digit for digit.

namespace {

// Both integer-based splitters must produce the same whole part, fraction digits and leading
// fraction zeros as splitRealByPrinting. std::hexfloat prints x exactly when a check fails.
void expectSplitAsPrinted(double x)
{
    const ddm::SplitReal printed = splitRealByPrinting(x);
    for (const ddm::SplitReal split : {ddm::splitReal(x), ddm::splitRealByDecimals(x)}) {
        EXPECT_EQ(split.whole, printed.whole) << std::hexfloat << x;
        EXPECT_EQ(split.fraction, printed.fraction) << std::hexfloat << x;
        EXPECT_EQ(split.leadingZeros, printed.leadingZeros) << std::hexfloat << x;
    }
}

}  // namespace

TEST(PackedRecords, RealsAreSplitAsPrintingTheFractionSplitsThem)
{
    // Where the number of places changes: around the powers of ten and
    // the writer's bound 0.999999999999999, a few steps either way.
    std::vector<double> values;
    // The bound grows tenfold each pass, giving about 0.999999999999999, 9.99999999999999 and so
    // on, up to near 1e9. nearbyint adds the power of ten next to each bound.
    for (double boundary = 0.999999999999999; boundary < 3e9; boundary *= 10) {
        for (double power : {boundary, std::nearbyint(boundary)}) {
            double below = power;
            double above = power;
            for (int k = 0; k < 8; ++k) {
                values.push_back(below);
                values.push_back(above);
                below = std::nextafter(below, 0.0);
                above = std::nextafter(above, 1e10);
            }
        }
    }
    // Halves of the last place, which printf rounds to even, and values
    // just beside them.
    for (int bits = 1; bits <= 60; ++bits)
        for (uint64_t odd : {uint64_t{1}, uint64_t{3}, uint64_t{5}, uint64_t{12345}, uint64_t{999999}})
            for (double whole : {0.0, 1.0, 7.0, 123456.0}) {
                // An odd multiple of 2^-bits sits exactly halfway between decimals at some place,
                // testing round-half-to-even.
                const double x = whole + std::ldexp(static_cast<double>(odd), -bits);
                // Only positive values within the F range are kept.
                if (x <= 0 || x > 2147483647.0) continue;
                values.push_back(x);
                values.push_back(std::nextafter(x, 0.0));
                values.push_back(std::nextafter(x, 1e10));
            }
    // Decimals as tools write them, tiny and huge values, and fractions
    // that round up to 1.
    for (double x : {0.1, 0.05, 1.25, 2.5, 12345.678, 0.0015, 1e-300, 5e-324, 1e-16, 4.9e-16, 5e-16, 5.1e-16,
                     2147483647.0, 2147483646.999999, 0.9999999999999999, 2.9999999999999996, 1e9 + 0.5})
        values.push_back(x);
    std::mt19937_64 random(20240614);
    for (int k = 0; k < 20000; ++k) {
        // Decimal-looking values: an integer below 2e9 divided by 10^0 through 10^9.
        values.push_back(static_cast<double>(random() % 2000000000) / std::pow(10.0, static_cast<int>(random() % 10)));
        values.push_back(std::uniform_real_distribution<double>(0, 2147483647.0)(random));
        values.push_back(std::ldexp(std::uniform_real_distribution<double>(0.5, 1)(random),
                                    -static_cast<int>(random() % 120)));
    }
    for (double x : values) {
        // !(x > 0) also drops NaN, and values above the D range are skipped.
        if (!(x > 0) || x > 2147483647.0) continue;
        expectSplitAsPrinted(x);
        // Stops at the first failing value instead of piling up thousands of messages.
        if (HasFailure()) break;
    }
}

// Whole thousandths, which the writer splits by a shortcut, from the
// smallest to the largest integer parts, and the doubles beside them.
TEST(PackedRecords, ThousandthsAreSplitAsPrintingTheFractionSplitsThem)
{
    // Integer parts around the powers of ten and near the range limit, each with every thousandth
    // 0..999.
    for (double whole : {0.0, 1.0, 9.0, 10.0, 99.0, 999.0, 1000.0, 12345.0, 999999.0, 1000000.0, 2147482.0,
                         2147483.0, 99999999.0, 2147483646.0}) {
        for (int k = 0; k < 1000; ++k) {
            const double x = (whole * 1000 + k) / 1000;
            // Tests both ways of forming the value, which can differ by one unit in the last
            // place, for example 1005 / 1000 against 1 + 0.005, plus the doubles on either side of
            // x.
            for (double y : {x, whole + k / 1000.0, std::nextafter(x, 0.0), std::nextafter(x, 1e10)}) {
                if (!(y > 0) || y > 2147483647.0) continue;
                expectSplitAsPrinted(y);
            }
            // Ends the whole test at the first failure, since one bad split usually repeats across
            // its neighbours.
            if (HasFailure()) return;
        }
    }
}
