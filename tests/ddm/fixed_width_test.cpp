// Records of W fields only: the byte writer and reader against the general
// writer and reader, which they must match byte for byte, value for value,
// report for report and in the file position they leave.
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixed_width.h"
#include "packing.h"
#include "record_files.h"
#include "test_support.h"

using namespace ddmtest;

namespace {

using Row = std::vector<int64_t>;

constexpr int64_t largest = 2147483647;

// What a write left: the result, the file's bytes and the reports.
struct Written {
    int result;
    std::string bytes;
    std::vector<std::string> reports;
};

Written writeGeneral(const Row &row)
{
    clearReports();
    TempFile file;
    ddm::PackWriter writer(file);
    for (int64_t value : row) writer.W(value);
    const int result = writer.finish();
    return {result, file.bytes(), reports()};
}

Written writeFast(const Row &row)
{
    clearReports();
    TempFile file;
    const int result = ddm::writeFixedWidth(file, row);
    return {result, file.bytes(), reports()};
}

// The writer of four fields passed as values.
Written writeFour(const Row &row)
{
    clearReports();
    TempFile file;
    const int result = ddm::writeFixedWidth(file, row.at(0), row.at(1), row.at(2), row.at(3));
    return {result, file.bytes(), reports()};
}

void expectSameWritten(const Written &fast, const Written &general)
{
    EXPECT_EQ(fast.result, general.result);
    EXPECT_EQ(hex(fast.bytes), hex(general.bytes));
    EXPECT_EQ(fast.reports, general.reports);
}

// Both byte writers against the general one (the four-value writer for
// rows of four).
void expectSameWrite(const Row &row)
{
    const Written general = writeGeneral(row);
    expectSameWritten(writeFast(row), general);
    if (row.size() == 4) expectSameWritten(writeFour(row), general);
}

// What a read gave: the result, the values (fields not read keep the
// marker), the file position after it and the reports.
constexpr int64_t untouched = 0x5A5A5A5A;

struct Read {
    int result;
    Row values;
    long position;
    std::vector<std::string> reports;
};

Read readGeneral(FILE *file, size_t fields)
{
    clearReports();
    Row values(fields, untouched);
    ddm::PackReader reader(file);
    for (int64_t &value : values) reader.W(value);
    const int result = reader.finish();
    return {result, values, std::ftell(file), reports()};
}

Read readFast(FILE *file, size_t fields)
{
    clearReports();
    Row values(fields, untouched);
    std::vector<int64_t *> places;
    for (int64_t &value : values) places.push_back(&value);
    const int result = ddm::readFixedWidth(file, places);
    return {result, values, std::ftell(file), reports()};
}

void expectSameRead(const Read &fast, const Read &general)
{
    EXPECT_EQ(fast.result, general.result);
    EXPECT_EQ(fast.values, general.values);
    EXPECT_EQ(fast.position, general.position);
    EXPECT_EQ(fast.reports, general.reports);
}

// Reads records of the given number of fields until a read fails, both
// ways on two copies of the bytes, and expects the same at every step.
void expectSameReads(const std::string &bytes, size_t fields, size_t bufferSize = BUFSIZ)
{
    BytesFile fastFile(bytes, bufferSize);
    BytesFile generalFile(bytes);
    for (int record = 0;; ++record) {
        SCOPED_TRACE("record " + std::to_string(record));
        const Read general = readGeneral(generalFile, fields);
        expectSameRead(readFast(fastFile, fields), general);
        if (general.result < 0) break;
    }
}

std::string repeat(const std::string &text, int times)
{
    std::string out;
    for (int k = 0; k < times; ++k) out += text;
    return out;
}

// A field in hexadecimal: padding bytes, then the given last bytes.
std::string fieldOf(const std::string &tail, int tailBytes) { return repeat("EE ", 16 - tailBytes) + tail + " "; }

}  // namespace

// ---------------------------------------------------------------------
// Writing

TEST(FixedWidth, EdgeValuesAreWrittenAsTheGeneralWriterWritesThem)
{
    const Row rows[] = {
        {0, 0},
        {1, -1, 12, -12},
        {13, -13, 168, -168, 169},
        {-169, 169, -1, 1},
        {largest, -largest, largest, -largest},
        {-largest, 0, 5, -5},
        {-1, 2, -3, 4, -5, 6, -7, 8},
        {7},
        {-7},
        {28560, 28561, -371292, 371293, 4826808},
    };
    ReleaseScope release(302);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::PrintToString(row));
        expectSameWrite(row);
    }
}

// Every value at the edge of a number of digits, of the range, or of the
// 32 bits a magnitude is converted in, at every place of a record of
// four, written by both byte writers and by the general one.
TEST(FixedWidth, EveryEdgeValueAtEveryPlaceIsWrittenAsTheGeneralWriterWritesIt)
{
    constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();
    constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
    constexpr int64_t bit32 = int64_t{1} << 32;
    std::vector<int64_t> edges = {
        0,
        largest - 1,
        largest,
        largest + 1,  // out of range from here on
        -largest - 1,
        bit32 - 1,
        bit32,
        bit32 + 5,  // the low 32 bits alone would be in range
        -bit32 + 5,
        (int64_t{1} << 40) + 7,
        int64Max,
        int64Min,
        int64Min + 1,
        int64Min + 7,
    };
    // 13^k and its neighbours for every number of digits up to nine.
    for (int64_t power = 13; power <= largest; power *= 13)
        for (int64_t value : {power - 1, power, power + 1}) edges.push_back(value);
    const size_t count = edges.size();
    for (size_t k = 0; k < count; ++k)
        if (edges[k] != int64Min) edges.push_back(-edges[k]);
    ReleaseScope release(302);
    for (int64_t edge : edges) {
        for (size_t place = 0; place < 4; ++place) {
            Row row{-5, 170, 0, -2197};
            row[place] = edge;
            SCOPED_TRACE(testing::PrintToString(row));
            expectSameWrite(row);
        }
    }
}

// The range of a record is checked once, on its values' magnitudes
// joined together: rows whose every value is at an end of the range, or
// one past it, beside values that use all the bits of the range.
TEST(FixedWidth, RowsOfValuesAtTheEndsOfTheRangeAreWrittenAsTheGeneralWriterWritesThem)
{
    constexpr int64_t half = int64_t{1} << 30;
    const Row rows[] = {
        {largest, largest, largest, largest},
        {-largest, -largest, -largest, -largest},
        {largest, -largest, largest, -largest},
        {half, half - 1, -half, 1 - half},
        {largest + 1, largest, largest, largest},
        {-largest, -largest, -largest, -largest - 1},
        {half, largest + 1, half - 1, 0},
        {largest, std::numeric_limits<int64_t>::min(), largest, -largest},
        {0, 0, largest + largest + 2, 0},  // 2^32: no bit below 31
        {0, 0, 0, 0},
    };
    ReleaseScope release(302);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::PrintToString(row));
        expectSameWrite(row);
    }
}

TEST(FixedWidth, FieldsHaveTheirFixedBytes)
{
    const struct {
        Row row;
        std::string bytes;
    } cases[] = {
        {{0, 0, 0, 0}, repeat(fieldOf("E0", 1), 4) + "EF"},
        {{13, -13}, fieldOf("01", 1) + fieldOf("ED 01", 2) + "EF"},
        {{-169, 168}, fieldOf("D0 01", 2) + fieldOf("CC", 1) + "EF"},
        {{largest, -largest, 12, -12, 0},
         fieldOf("EA AA 4A B2 82", 5) + fieldOf("DA AA 4A B2 82", 5) + fieldOf("EC", 1) + fieldOf("DC", 1) +
             fieldOf("E0", 1) + "EF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.row));
        const Written fast = writeFast(c.row);
        EXPECT_EQ(fast.result, 0);
        EXPECT_EQ(hex(fast.bytes), hex(unhex(c.bytes)));
        EXPECT_EQ(fast.bytes.size(), 16 * c.row.size() + 1);
        if (c.row.size() == 4) {
            EXPECT_EQ(hex(writeFour(c.row).bytes), hex(unhex(c.bytes)));
        }
    }
}

TEST(FixedWidth, OutOfRangeValuesAreReportedAsByTheGeneralWriter)
{
    const int64_t above = largest + 1;
    const Row rows[] = {
        {above, 1, 2, 3},
        {1, 2, 3, above},
        {-largest - 1, 0},
        {5, std::numeric_limits<int64_t>::min(), above, 7},
        {std::numeric_limits<int64_t>::max()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::PrintToString(row));
        const Written fast = writeFast(row);
        EXPECT_EQ(fast.result, -1);
        EXPECT_EQ(dmErrorNumber, 14);
        EXPECT_EQ(fast.reports, std::vector<std::string>{"_dmPack: Integer Overflow"});
        expectSameWrite(row);
    }
}

TEST(FixedWidth, WritingThroughAnyBufferingGivesTheSameBytes)
{
    const Row row{-1, 2, -largest, largest};
    const std::string expected = writeGeneral(row).bytes;
    for (bool asValues : {false, true}) {
        for (size_t size : {size_t{0}, size_t{7}, size_t{64}, size_t{65}, size_t{66}, size_t{100}, size_t{130}}) {
            SCOPED_TRACE(testing::Message() << "buffer " << size << (asValues ? ", values" : ", span"));
            BytesFile file("", size);
            // Three records, so that room runs out part of the way (or, for
            // 65 and 130, right at the end of a record).
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(asValues ? ddm::writeFixedWidth(file, row[0], row[1], row[2], row[3])
                                   : ddm::writeFixedWidth(file, row),
                          0);
            std::fflush(file);
            std::rewind(file);
            std::string bytes(3 * expected.size() + 1, '\0');
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
            EXPECT_EQ(hex(bytes), hex(repeat(expected, 3)));
        }
    }
}

TEST(FixedWidth, WritingToAFileInErrorFails)
{
    ScratchDir dir;
    const std::string path = dir.write("readonly", "");
    FILE *file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    clearReports();
    EXPECT_EQ(ddm::writeFixedWidth(file, Row{1, 2}), -1);
    EXPECT_EQ(ddm::writeFixedWidth(file, 1, 2, 3, 4), -1);
    EXPECT_TRUE(reports().empty());
    std::fclose(file);
}

// ---------------------------------------------------------------------
// Reading

TEST(FixedWidth, CanonicalRecordsAreReadFromTheBuffer)
{
    if (!ddm::bulkFileBuffer) GTEST_SKIP() << "built without reads in the FILE buffer";
    const Row row{0, -1, largest, -largest, 169};
    const std::string bytes = writeGeneral(row).bytes + writeGeneral(Row{3, 4, 5, 6, 7}).bytes;
    BytesFile file(bytes);
    std::fgetc(file);  // fills the buffer
    std::rewind(file);

    Row values(row.size(), untouched);
    std::vector<int64_t *> places;
    for (int64_t &value : values) places.push_back(&value);
    ASSERT_TRUE(ddm::readFixedWidthBuffered(file, places));
    EXPECT_EQ(values, row);
    EXPECT_EQ(std::ftell(file), 81);
    expectSameReads(bytes, row.size());
}

namespace {

// Bytes from runs of codes, {code, count} each, packed two to a byte.
std::string packedDWW()
{
    TempFile file;
    ddm::PackWriter writer(file);
    writer.D(5);
    writer.W(7);
    writer.W(-9);
    writer.finish();
    return file.bytes();
}

// Whether the byte reader takes the first record of bytes (then it must
// give what the general reader gives) or leaves it untouched.
void expectBufferedRead(const std::string &bytes, size_t fields, bool taken)
{
    // A build without the bulk paths never reads in the FILE buffer.
    taken = taken && ddm::bulkFileBuffer;
    BytesFile file(bytes);
    std::fgetc(file);  // fills the buffer
    std::rewind(file);
    Row values(fields, untouched);
    std::vector<int64_t *> places;
    for (int64_t &value : values) places.push_back(&value);
    EXPECT_EQ(ddm::readFixedWidthBuffered(file, places), taken);
    BytesFile generalFile(bytes);
    const Read general = readGeneral(generalFile, fields);
    if (taken) {
        EXPECT_EQ(values, general.values);
        EXPECT_EQ(std::ftell(file), general.position);
    } else {
        EXPECT_EQ(values, Row(fields, untouched));
        EXPECT_EQ(std::ftell(file), 0);
    }
}

}  // namespace

TEST(FixedWidth, OtherEncodingsAreLeftToTheGeneralReader)
{
    const std::string zero = fromCodes({{14, 31}, {0, 1}});
    const struct {
        const char *name;
        std::string bytes;
        size_t fields;
    } cases[] = {
        {"a padding code short", fromCodes({{14, 30}, {5, 1}, {14, 31}, {7, 1}, {15, 1}}), 2},
        {"a padding code too many", fromCodes({{14, 32}, {5, 1}, {14, 31}, {7, 1}, {15, 1}}), 2},
        {"more digits than a W number has", fromCodes({{14, 21}, {5, 1}, {0, 10}}) + zero + "\xEF", 2},
        {"no padding at all", fromCodes({{1, 32}}) + zero + "\xEF", 2},
        {"a field of padding only", fromCodes({{14, 32}}) + zero + "\xEF", 2},
        {"a minus sign without digits", fromCodes({{14, 31}, {13, 1}}) + zero + "\xEF", 2},
        {"a minus sign then padding", fromCodes({{14, 29}, {13, 1}, {14, 1}, {5, 1}}) + zero + "\xEF", 2},
        {"two minus signs", fromCodes({{14, 28}, {13, 2}, {5, 1}, {1, 1}}) + zero + "\xEF", 2},
        {"an end mark inside a field", fromCodes({{14, 30}, {5, 1}, {15, 1}}) + zero + "\xEF", 2},
        {"an end mark in the padding", fromCodes({{14, 1}, {15, 1}, {14, 29}, {5, 1}}) + zero + "\xEF", 2},
        {"padding broken by a digit", fromCodes({{14, 5}, {1, 1}, {14, 25}, {5, 1}}) + zero + "\xEF", 2},
        {"padding broken in the second half", fromCodes({{14, 18}, {1, 1}, {14, 12}, {5, 1}}) + zero + "\xEF", 2},
        {"no end mark after the last field", zero + zero + zero, 2},
        {"an end byte other than EF", zero + zero + "\xFF", 2},
        {"a D-packed record", unhex("5E 7E 1E 2F"), 4},
        {"a record of DWW", packedDWW(), 3},
        {"only an end mark", "\xEF", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.bytes + writeGeneral(Row(c.fields, 3)).bytes;
        expectBufferedRead(bytes, c.fields, false);
        expectSameReads(bytes, c.fields);
    }
}

TEST(FixedWidth, LeadingZeroDigitsWithinNineAreReadFromTheBuffer)
{
    // The writer never makes them, but they are plain digits to both
    // readers.
    const std::string bytes = fromCodes({{14, 28}, {5, 1}, {0, 3}, {14, 22}, {13, 1}, {1, 1}, {0, 8}}) + "\xEF";
    expectBufferedRead(bytes, 2, true);
    expectSameReads(bytes, 2);
}

TEST(FixedWidth, FieldsOfEveryShapeAtTheEdgeOfTheByteReader)
{
    // One field of 32 codes: padding, then the given tail.  The tails sit
    // at the edges of the byte reader's checks: the number of digits (1
    // to 9 taken, 10 or more left), what stands right above them (14, 13
    // or anything else) and the largest nine digits, whose value needs
    // more than 32 bits.
    const auto field = [](std::initializer_list<std::pair<int, int>> tail) {
        int codes = 0;
        for (const auto &run : tail) codes += run.second;
        std::vector<std::pair<int, int>> runs{{14, 32 - codes}};
        runs.insert(runs.end(), tail);
        std::string out;
        for (const auto &[code, count] : runs) out += std::string(static_cast<size_t>(count), static_cast<char>(code));
        return out;
    };
    const struct {
        const char *name;
        std::string codes;
        bool taken;
    } cases[] = {
        {"one digit", field({{7, 1}}), true},
        {"one digit, negative", field({{13, 1}, {7, 1}}), true},
        {"a zero", field({{0, 1}}), true},
        {"a negative zero", field({{13, 1}, {0, 1}}), true},
        {"eight digits", field({{12, 8}}), true},
        {"nine digits", field({{3, 1}, {0, 7}, {1, 1}}), true},
        {"the largest nine digits", field({{12, 9}}), true},
        {"the largest nine digits, negative", field({{13, 1}, {12, 9}}), true},
        {"ten digits", field({{1, 10}}), false},
        {"ten digits, negative", field({{13, 1}, {1, 10}}), false},
        {"fifteen digits", field({{1, 15}}), false},
        {"padding only", field({}), false},
        {"a minus sign only", field({{13, 1}}), false},
        {"an end mark above the digits", field({{15, 1}, {4, 2}}), false},
        {"a minus sign above the end mark", field({{13, 1}, {15, 1}, {4, 2}}), false},
        {"two minus signs", field({{13, 2}, {4, 2}}), false},
        {"a minus sign in the padding", field({{13, 1}, {14, 3}, {4, 2}}), false},
        {"a digit in the padding of the back half", field({{2, 1}, {14, 5}, {4, 2}}), false},
        {"a minus sign in the front half", field({{13, 1}, {14, 16}, {4, 1}}), false},
    };
    // Every shape at every place of records of 1 to 8 fields: some sizes
    // are decoded as a loop, others field by field, and a field that is
    // not taken must leave the whole record to the general reader
    // wherever it stands.
    for (const auto &c : cases) {
        for (size_t fields = 1; fields <= ddm::maxFixedWidthFields; ++fields) {
            for (size_t place = 0; place < fields; ++place) {
                SCOPED_TRACE(std::string(c.name) + ", field " + std::to_string(place) + " of " + std::to_string(fields));
                std::string codes;
                for (size_t k = 0; k < fields; ++k)
                    codes += k == place ? c.codes : field({{13, static_cast<int>(k % 2)}, {static_cast<int>(k + 1), 2}});
                std::string bytes;
                for (size_t k = 0; k + 1 < codes.size(); k += 2)
                    bytes += static_cast<char>(codes[k] << 4 | codes[k + 1]);
                bytes += "\xEF" + writeGeneral(Row(fields, -5)).bytes;
                expectBufferedRead(bytes, fields, c.taken);
                expectSameReads(bytes, fields);
            }
        }
    }
}

TEST(FixedWidth, RecordsAcrossTheBufferEndReadAsBefore)
{
    std::string bytes;
    for (int64_t k = 0; k < 12; ++k) bytes += writeGeneral(Row{k, -k * 1000, k * 99999, -largest + k}).bytes;
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{64}, size_t{65}, size_t{66}, size_t{100}, size_t{131}}) {
        SCOPED_TRACE(size);
        expectSameReads(bytes, 4, size);
    }

    // The second record starts 65 bytes into a buffer of 100: it is not
    // whole in the buffer, and is read through the general reader.
    BytesFile file(bytes, 100);
    ASSERT_EQ(readFast(file, 4).result, 4);
    Row values(4, untouched);
    std::array places{&values[0], &values[1], &values[2], &values[3]};
    EXPECT_FALSE(ddm::readFixedWidthBuffered(file, places));
    EXPECT_EQ(std::ftell(file), 65);
    EXPECT_EQ(readFast(file, 4).values, (Row{1, -1000, 99999, -largest + 1}));
}

TEST(FixedWidth, TruncatedFilesAreReportedAsBefore)
{
    const std::string record = writeGeneral(Row{1, -2, 3, -4}).bytes;
    for (size_t length : {size_t{0}, size_t{1}, size_t{16}, size_t{40}, size_t{63}, size_t{64}, size_t{65 + 30}}) {
        SCOPED_TRACE(length);
        expectSameReads((record + record).substr(0, length), 4);
    }
    BytesFile file(record.substr(0, 64));
    EXPECT_EQ(readFast(file, 4).reports, std::vector<std::string>{"_dmUnpack: premature End Of File"});
}

TEST(FixedWidth, AFileInErrorFailsTheReadAsBefore)
{
    // A write to a file opened for reading sets its error flag and leaves
    // the bytes read ahead in its buffer.
    ScratchDir dir;
    const std::string path = dir.write("records", "x" + writeGeneral(Row{1, 2}).bytes);
    Read reads[2];
    for (int k = 0; k < 2; ++k) {
        FILE *file = std::fopen(path.c_str(), "r");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fgetc(file), 'x');
        ASSERT_EQ(std::fputc('y', file), EOF);
        ASSERT_TRUE(std::ferror(file));
        reads[k] = k == 0 ? readFast(file, 2) : readGeneral(file, 2);
        std::fclose(file);
    }
    EXPECT_EQ(reads[0].result, -1);
    expectSameRead(reads[0], reads[1]);
}

TEST(FixedWidth, AByteTakenAndPutBackIsReadAgain)
{
    const std::string bytes = writeGeneral(Row{1, 2}).bytes + writeGeneral(Row{-3, 4}).bytes;
    BytesFile file(bytes);
    ASSERT_EQ(readFast(file, 2).result, 2);
    EXPECT_EQ(std::ungetc(std::getc(file), file), 0xEE);
    const Read second = readFast(file, 2);
    EXPECT_EQ(second.result, 2);
    EXPECT_EQ(second.values, (Row{-3, 4}));
    EXPECT_EQ(second.position, 66);
}

TEST(FixedWidth, FormatsOfWLettersOnlyTakeTheseRoutines)
{
    EXPECT_EQ(ddm::fixedWidthFields("WWWW"), 4u);
    EXPECT_EQ(ddm::fixedWidthFields("W"), 1u);
    EXPECT_EQ(ddm::fixedWidthFields("WWWWWWWW"), 8u);
    EXPECT_EQ(ddm::fixedWidthFields("WWWWWWWWW"), 0u);
    EXPECT_EQ(ddm::fixedWidthFields("W W"), 0u);
    EXPECT_EQ(ddm::fixedWidthFields("WD"), 0u);
    EXPECT_EQ(ddm::fixedWidthFields(""), 0u);

    TempFile file;
    ASSERT_EQ(_dmPack(file, "WWW", int64_t{-9}, int64_t{0}, int64_t{largest}), 0);
    EXPECT_EQ(file.bytes(), writeGeneral(Row{-9, 0, largest}).bytes);
    int64_t a = 0, b = 1, c = 0;
    EXPECT_EQ(_dmUnpack(file, "WWW", &a, &b, &c), 3);
    EXPECT_EQ(a, -9);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, largest);
    EXPECT_EQ(_dmUnpack(file, "WWW", &a, &b, &c), -1);
}

// ---------------------------------------------------------------------
// Random records, written and read both ways.

namespace {

class RowMaker {
public:
    Row make(size_t fields)
    {
        Row row(fields);
        for (int64_t &value : row) value = pickValue();
        return row;
    }

    size_t pickFields() { return static_cast<size_t>(pick(1, static_cast<int64_t>(ddm::maxFixedWidthFields))); }

private:
    int64_t pick(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(_random); }

    // Powers of 13 and their neighbours change the number of digits; a
    // value out of range turns up now and then.
    int64_t pickValue()
    {
        const int64_t sign = pick(0, 1) ? -1 : 1;
        switch (pick(0, 9)) {
        case 0: return 0;
        case 1: {
            int64_t power = 1;
            for (int64_t k = pick(0, 8); k > 0; --k) power *= 13;
            return sign * (power + pick(-1, 1));
        }
        case 2: return sign * (largest - pick(0, 2));
        case 3: return pick(0, 19) == 0 ? sign * (largest + pick(1, 3)) : pick(-20, 20);
        default: return pick(-largest, largest);
        }
    }

    std::mt19937_64 _random{20240613};
};

}  // namespace

TEST(FixedWidth, RandomRecordsMatchTheGeneralPath)
{
    ReleaseScope release(302);
    RowMaker maker;
    TempFile fastFile;
    TempFile generalFile;
    TempFile fourFile;  // the rows of four again, by the four-value writer
    TempFile generalFourFile;
    std::vector<Row> rows;
    for (int k = 0; k < 3000; ++k) {
        const Row row = maker.make(maker.pickFields());
        clearReports();
        ddm::PackWriter writer(generalFile);
        for (int64_t value : row) writer.W(value);
        const int general = writer.finish();
        const std::vector<std::string> generalReports = reports();
        clearReports();
        ASSERT_EQ(ddm::writeFixedWidth(fastFile, row), general) << testing::PrintToString(row);
        ASSERT_EQ(reports(), generalReports);
        if (row.size() == 4) {
            ddm::PackWriter fourWriter(generalFourFile);
            for (int64_t value : row) fourWriter.W(value);
            ASSERT_EQ(fourWriter.finish(), general);
            clearReports();
            ASSERT_EQ(ddm::writeFixedWidth(fourFile, row[0], row[1], row[2], row[3]), general);
            ASSERT_EQ(reports(), generalReports);
        }
        if (general == 0) rows.push_back(row);
    }
    const std::string bytes = fastFile.bytes();
    ASSERT_EQ(hex(bytes), hex(generalFile.bytes()));
    ASSERT_EQ(hex(fourFile.bytes()), hex(generalFourFile.bytes()));

    // Only the complete records were kept: a failed one leaves part of a
    // record behind, which the reader could not tell from the next one.
    TempFile complete;
    for (const Row &row : rows) ASSERT_EQ(ddm::writeFixedWidth(complete, row), 0);
    BytesFile fast(complete.bytes());
    BytesFile general(complete.bytes());
    for (const Row &row : rows) {
        const Read fastRead = readFast(fast, row.size());
        ASSERT_EQ(fastRead.values, row);
        expectSameRead(fastRead, readGeneral(general, row.size()));
    }
    EXPECT_EQ(readFast(fast, 1).result, -1);
}
