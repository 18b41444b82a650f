// Whole records read and written in the file's buffer (readRecord and
// writeRecord) against the general reader and writer, field by field:
// the same bytes, values, reports and file positions, for the shapes of
// records the formats use, under every release, with buffers of every
// size, and on damaged and cut-short streams.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "packed_fields.h"
#include "records_internal.h"
#include "record_files.h"
#include "test_support.h"

using namespace ddmtest;

namespace {

enum class Kind { S, A, C, D, L, F };

using Value = std::variant<int64_t, double, std::string>;
using Record = std::vector<Value>;

// The place of one field; texts are cut at 23 characters.
struct Slot {
    char text[24];
    unsigned char byte;
    int64_t integer;
    double real;

    Slot()
    {
        // Bytes a reader has not written show through.
        std::memset(this, 0x5A, sizeof *this);
    }
    bool operator==(const Slot &other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};

template <Kind kind>
auto value(const Value &v)
{
    if constexpr (kind == Kind::S) return ddm::Name{std::get<std::string>(v)};
    else if constexpr (kind == Kind::A) return ddm::Text{std::get<std::string>(v)};
    else if constexpr (kind == Kind::C) return static_cast<unsigned char>(std::get<int64_t>(v));
    else if constexpr (kind == Kind::D) return std::get<int64_t>(v);
    else if constexpr (kind == Kind::L) return ddm::Long{std::get<int64_t>(v)};
    else return std::get<double>(v);
}

template <Kind kind>
decltype(auto) place(Slot &slot)
{
    if constexpr (kind == Kind::S || kind == Kind::A) return ddm::text(slot.text);
    else if constexpr (kind == Kind::C) return (slot.byte);
    else if constexpr (kind == Kind::D) return (slot.integer);
    else if constexpr (kind == Kind::L) return ddm::LongPlace{slot.integer};
    else return (slot.real);
}

// Values near every limit of the encoding, and ordinary ones.
class ValueMaker {
public:
    Value make(Kind kind)
    {
        switch (kind) {
        case Kind::S:
        case Kind::A: return text();
        case Kind::C: return pick(0, 255);
        case Kind::D: return integer({0, 1, -1, 12, 13, -169, 2147483647, -2147483647, 2147483648, -2147483648});
        case Kind::L:
            return integer({0, -1, 2147483648, std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min(), -(int64_t{1} << 62)});
        case Kind::F: return real();
        }
        return int64_t{0};
    }

private:
    int64_t pick(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(_random); }

    Value integer(std::initializer_list<int64_t> edges)
    {
        if (pick(0, 3) == 0) return *(edges.begin() + pick(0, static_cast<int64_t>(edges.size()) - 1));
        const int64_t digits = pick(0, 9);
        int64_t v = pick(0, 13);
        for (int64_t k = 0; k < digits; ++k) v = v * 13 + pick(0, 12);
        return pick(0, 1) == 0 ? v : -v;
    }

    Value real()
    {
        static const double edges[] = {0.0, -0.0, 1e-300, 0.001, -0.0005, 0.1, 1.5, 2147483.647, 2147483647.0,
                                       2147483647.49, 2147483648.0, 1e300, std::nan("")};
        if (pick(0, 3) == 0) return edges[pick(0, std::size(edges) - 1)];
        const double x = static_cast<double>(pick(-2'000'000'000, 2'000'000'000)) / std::pow(10.0, pick(0, 9));
        return x;
    }

    Value text()
    {
        const int64_t length = pick(0, 3) == 0 ? pick(20, 300) : pick(0, 12);
        std::string t;
        // Mostly letters; now and then the largest character the encoding
        // carries, or one beyond it.
        for (int64_t k = 0; k < length; ++k)
            t.push_back(static_cast<char>(pick(0, 40) == 0 ? pick(167, 170) : pick('a', 'z')));
        return t;
    }

    std::mt19937_64 _random{20241216};
};

// Everything written to a file.
std::string contents(FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    std::string bytes;
    for (int c; (c = std::getc(file)) != EOF;) bytes.push_back(static_cast<char>(c));
    return bytes;
}

struct Outcome {
    int result;
    std::vector<Slot> slots;
    long position;
    std::vector<std::string> reports;

    bool operator==(const Outcome &) const = default;
};

template <Kind... kinds>
struct Shape {
    static constexpr size_t size = sizeof...(kinds);

    static std::vector<Record> make(ValueMaker &maker, size_t count)
    {
        std::vector<Record> records(count);
        for (Record &r : records) r = {maker.make(kinds)...};
        return records;
    }

    static int writeWhole(FILE *file, const Record &r) { return writeFields(file, r, std::make_index_sequence<size>()); }

    static int writeGeneral(FILE *file, const Record &r)
    {
        return generalFields(file, r, std::make_index_sequence<size>());
    }

    static Outcome readWhole(FILE *file) { return read(file, true, std::make_index_sequence<size>()); }
    static Outcome readGeneral(FILE *file)
    {
        return read(file, false, std::make_index_sequence<size>());
    }

private:
    template <size_t... I>
    static int writeFields(FILE *file, const Record &r, std::index_sequence<I...>)
    {
        return ddm::writeRecord(file, value<kinds>(r[I])...);
    }
    template <size_t... I>
    static int generalFields(FILE *file, const Record &r, std::index_sequence<I...>)
    {
        ddm::PackWriter writer(file);
        (ddm::writeField(writer, value<kinds>(r[I])), ...);
        return writer.finish();
    }
    template <size_t... I>
    static Outcome read(FILE *file, bool whole, std::index_sequence<I...>)
    {
        clearReports();
        Outcome o{0, std::vector<Slot>(size), 0, {}};
        if (whole) {
            o.result = ddm::readRecord(file, place<kinds>(o.slots[I])...);
        } else {
            ddm::PackReader reader(file);
            (ddm::readField(reader, place<kinds>(o.slots[I])), ...);
            o.result = reader.finish();
        }
        o.position = std::ftell(file);
        o.reports = reports();
        return o;
    }
};

// Writes the records both ways, each way into a file of the given
// buffering, and expects the same results, reports and bytes; returns
// the bytes.
template <typename S>
std::string expectSameWrites(const std::vector<Record> &records, size_t bufferSize)
{
    BytesFile whole("", bufferSize);
    BytesFile general("", bufferSize);
    for (size_t k = 0; k < records.size(); ++k) {
        clearReports();
        const int wholeResult = S::writeWhole(whole, records[k]);
        const std::vector<std::string> wholeReports = reports();
        clearReports();
        const int generalResult = S::writeGeneral(general, records[k]);
        EXPECT_EQ(wholeResult, generalResult) << "record " << k;
        EXPECT_EQ(wholeReports, reports()) << "record " << k;
    }
    std::fflush(whole);
    std::fflush(general);
    const std::string bytes = contents(general);
    EXPECT_EQ(hex(contents(whole)), hex(bytes));
    return bytes;
}

// Reads records from two copies of the bytes, both ways, until both
// have reached the end of the file.
template <typename S>
void expectSameReads(const std::string &bytes, size_t bufferSize)
{
    BytesFile whole(bytes, bufferSize);
    BytesFile general(bytes, bufferSize);
    for (size_t record = 0; record <= bytes.size(); ++record) {
        const Outcome a = S::readWhole(whole);
        const Outcome b = S::readGeneral(general);
        ASSERT_TRUE(a == b) << "record " << record << ": results " << a.result << " and " << b.result
                            << ", positions " << a.position << " and " << b.position;
        if (a.result < 0 && std::feof(general)) break;
    }
}

template <typename S>
void crossCheck(const char *name)
{
    SCOPED_TRACE(name);
    ValueMaker maker;
    for (int release : {3, 301, 302}) {
        SCOPED_TRACE("release " + std::to_string(release));
        ReleaseScope scope(release);
        const std::vector<Record> records = S::make(maker, 300);
        for (size_t bufferSize : {size_t{BUFSIZ}, size_t{7}, size_t{16}, size_t{61}}) {
            SCOPED_TRACE("buffer " + std::to_string(bufferSize));
            const std::string bytes = expectSameWrites<S>(records, bufferSize);
            expectSameReads<S>(bytes, bufferSize);

            // Damaged: bytes replaced by any others; cut short anywhere.
            std::mt19937 random(static_cast<unsigned>(bufferSize));
            std::string damaged = bytes;
            for (size_t k = 0; k < damaged.size() / 50 + 1; ++k)
                damaged[random() % damaged.size()] = static_cast<char>(random());
            expectSameReads<S>(damaged, bufferSize);
            for (int k = 0; k < 4; ++k) expectSameReads<S>(bytes.substr(0, random() % bytes.size()), bufferSize);
        }
    }
}

using Placement = Shape<Kind::S, Kind::D, Kind::D, Kind::D, Kind::D, Kind::S, Kind::D, Kind::D, Kind::D,
                        Kind::D, Kind::D, Kind::D, Kind::D, Kind::D, Kind::D, Kind::D, Kind::D>;
using NetHead = Shape<Kind::S, Kind::A, Kind::D, Kind::D, Kind::S, Kind::D, Kind::D>;
using WithBytes = Shape<Kind::D, Kind::C, Kind::D, Kind::D, Kind::C, Kind::D, Kind::D>;
using WithLong = Shape<Kind::D, Kind::D, Kind::D, Kind::D, Kind::D, Kind::L, Kind::D, Kind::D, Kind::D>;
using Reals = Shape<Kind::F, Kind::F, Kind::F, Kind::F, Kind::F, Kind::F>;
using Pair = Shape<Kind::D, Kind::D>;
using Mixed = Shape<Kind::C, Kind::A, Kind::F, Kind::L, Kind::C, Kind::S, Kind::F>;

}  // namespace

TEST(WholeRecords, AgreeWithTheGeneralReaderAndWriter)
{
    crossCheck<Placement>("placement");
    crossCheck<NetHead>("net");
    crossCheck<WithBytes>("bytes");
    crossCheck<WithLong>("long");
    crossCheck<Reals>("reals");
    crossCheck<Pair>("pair");
    crossCheck<Mixed>("mixed");
}

TEST(WholeRecords, ATextLeavesTheBytesAfterItAsTheyWere)
{
    TempFile file;
    ASSERT_EQ(ddm::writeRecord(file.get(), ddm::Text{"ab"}, int64_t{7}), 0);
    file.rewind();
    char text[16];
    std::memset(text, '#', sizeof text);
    int64_t number = 0;
    ASSERT_EQ(ddm::readRecord(file.get(), ddm::text(text), number), 2);
    EXPECT_EQ(std::string(text, sizeof text), std::string("ab\0", 3) + std::string(13, '#'));
    EXPECT_EQ(number, 7);
}

// The value of a run of digits, for every length a word holds, against
// the value taken digit by digit.
TEST(WholeRecords, LeadingDigitsHaveTheirBase13Value)
{
    std::mt19937_64 random(13);
    std::uniform_int_distribution<uint64_t> digit(0, 12);
    for (int trial = 0; trial < 200; ++trial) {
        uint64_t codes = 0;
        for (unsigned k = 0; k < ddm::nibbles::wordCodes; ++k) codes = codes << 4 | (trial == 0 ? 12 : digit(random));
        uint64_t expected = 0;
        uint64_t weight = 1;
        for (unsigned count = 0; count < ddm::nibbles::wordCodes; ++count) {
            EXPECT_EQ(ddm::nibbles::leadingValue(codes, count), expected) << std::hex << codes << " count " << count;
            expected += (codes >> (60 - 4 * count) & 15) * weight;
            weight *= 13;
        }
        EXPECT_EQ(ddm::nibbles::digitsValue(codes), expected) << std::hex << codes;
    }
}

// The digits a number is written with, least significant first, against
// the digits taken one division at a time: around every power of 13 and
// the limits.
TEST(WholeRecords, NumbersAreWrittenAsTheirBase13Digits)
{
    std::vector<uint32_t> numbers{0, 1, 2196, 2197, 2198, UINT32_MAX};
    for (uint64_t power = 13; power <= UINT32_MAX; power *= 13)
        for (uint64_t n : {power - 1, power, power + 1}) numbers.push_back(static_cast<uint32_t>(n));
    for (const uint32_t number : numbers) {
        uint64_t expected = 0;
        unsigned expectedCount = 0;
        uint32_t rest = number;
        do {
            expected = expected << 4 | rest % 13;
            ++expectedCount;
            rest /= 13;
        } while (rest > 0);
        unsigned count = 0;
        EXPECT_EQ(ddm::nibbles::writtenDigits(number, count), expected) << number;
        EXPECT_EQ(count, expectedCount) << number;
    }
}

// Reals at the edges of both packings, in records of one real after an
// integer (so behind a separator) and of six: powers of ten and the
// values beside them, halves of the last place, the bound of 2^31, zeros,
// denormals, huge values, fractions with zeros after the point and
// fraction digits on either side of the table of short fractions.
TEST(WholeRecords, EdgeRealsAgreeWithTheGeneralReaderAndWriter)
{
    std::vector<double> edges{0.0, 5e-324, 2.2250738585072014e-308, 1e-300, 1e-16, 5e-16, 1e-15,
                              0.0005, 0.001, 0.0015, 0.01, 0.05, 0.1, 0.5, 1.5, 2.5, 0.999999999999999,
                              0.9999999999999999, 5.01, 5.001, 5.0001, 0.1023, 0.1024, 1.023, 1.024, 1023.999,
                              1234.567, 999.999, 2147483.647, 2147483646.999999, 2147483647.0, 2147483647.49,
                              2147483647.5, 2147483648.0, 4294967296.0, 1e300, 1.7976931348623157e308,
                              std::numeric_limits<double>::infinity()};
    for (double power = 1; power <= 1e10; power *= 10)
        for (double x : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300), power + 0.5, power * 1.0005})
            edges.push_back(x);
    const size_t positives = edges.size();
    for (size_t k = 0; k < positives; ++k) edges.push_back(-edges[k]);

    using OneReal = Shape<Kind::D, Kind::F>;
    std::vector<Record> single;
    std::vector<Record> sixes;
    for (size_t k = 0; k < edges.size(); ++k) {
        single.push_back({int64_t{7}, edges[k]});
        std::array<double, Reals::size> six;
        for (size_t j = 0; j < six.size(); ++j) six[j] = edges[(k + j * 7) % edges.size()];
        sixes.emplace_back(six.begin(), six.end());
    }
    for (int release : {3, 302}) {
        SCOPED_TRACE("release " + std::to_string(release));
        ReleaseScope scope(release);
        for (size_t bufferSize : {size_t{BUFSIZ}, size_t{16}}) {
            expectSameReads<OneReal>(expectSameWrites<OneReal>(single, bufferSize), bufferSize);
            expectSameReads<Reals>(expectSameWrites<Reals>(sixes, bufferSize), bufferSize);
        }
    }
}

// Reals whose integer part, fraction or both are 0 -- written with the
// real and given up again when nothing but zeros follows -- mixed with
// integers that are 0 (deferred), with either sign, after texts of every
// length so that they fall at every place of a word, ending records
// anywhere.
TEST(WholeRecords, RealsWithZeroPartsAgreeWithTheGeneralWriterAtEveryPlace)
{
    const std::vector<double> reals{0.0,   -0.0,  3.0,    -3.0,  0.5,   -0.5,     1e-20, -1e-20,
                                    2.25,  -2.25, 1e-15,  -1e-15, 7.0005, 123456789.0, -0.001};
    const std::vector<int64_t> integers{0, 0, 5, -5};
    using ZeroParts = Shape<Kind::A, Kind::D, Kind::F, Kind::F, Kind::D, Kind::F>;
    std::mt19937 random(20261217);
    const auto anyReal = [&] { return reals[random() % reals.size()]; };
    const auto anyInteger = [&] { return integers[random() % integers.size()]; };
    std::vector<Record> records;
    for (size_t length = 0; length <= 16; ++length)
        for (int k = 0; k < 300; ++k)
            records.push_back(
                {std::string(length, 'q'), anyInteger(), anyReal(), anyReal(), anyInteger(), anyReal()});
    for (int release : {3, 302}) {
        SCOPED_TRACE("release " + std::to_string(release));
        ReleaseScope scope(release);
        for (size_t bufferSize : {size_t{BUFSIZ}, size_t{16}, size_t{61}})
            expectSameReads<ZeroParts>(expectSameWrites<ZeroParts>(records, bufferSize), bufferSize);
    }
}

namespace {

// Codes, one per character (the digits 0-9 and a-c, then d, e and f for
// 13 to 15), packed two to a byte, the first in the high half.
std::string packedCodes(const std::string &codes)
{
    std::string bytes;
    for (size_t k = 0; k < codes.size(); k += 2) {
        const auto code = [&](size_t at) { return static_cast<unsigned>(std::stoi(codes.substr(at, 1), nullptr, 16)); };
        bytes.push_back(static_cast<char>(code(k) << 4 | (k + 1 < codes.size() ? code(k + 1) : 14)));
    }
    return bytes;
}

struct RealCodes {
    const char *codes;  // sign or separator, whole number, mark, fraction
    const char *what;
};
const RealCodes edgeReals[] = {
    {"e5e3", "short whole and fraction"},
    {"d5e3", "a minus real"},
    {"e5d3", "a minus fraction"},
    {"e0e0", "zero written out"},
    {"ee", "no digits either side"},
    {"e5", "a whole number, then the end mark"},
    {"d12", "a minus whole number, then the end mark"},
    {"e5e", "a separator with no fraction, then the end mark"},
    {"e5ee", "a separator with no fraction, then another"},
    {"ecce9", "the largest digits"},
    {"e5e50", "a zero after the fraction's digits"},
    {"e5e500", "two zeros after the fraction's digits"},
    {"e5e000", "a fraction of zeros only"},
    {"e1234567e1234567", "seven digits either side"},
    {"e12345678e12345678", "eight digits either side"},
    {"e123456789e1", "nine whole digits"},
    {"e1e123456789", "nine fraction digits"},
    {"e12345678e", "eight whole digits, then a separator only"},
    {"ec9c0e8bc", "a fraction beyond the table of short fractions"},
    {"e5dd3", "two minus signs"},
    {"e5f3", "the end mark in place of the mark"},
    {"e1234567e123456", "the next mark the last code of a word"},
    {"e1234567e1234567", "the next mark just past a word"},
    {"e12345678e1234", "eight whole digits and a short fraction"},
    {"e1e12345678", "a short whole number and eight fraction digits"},
    {"d0d5", "a minus zero whole number and a minus fraction"},
    {"e0e00000000", "a fraction of eight zeros"},
    {"e5e10000000", "seven zeros after the fraction's digits"},
    {"e", "a separator alone"},
    {"d", "a minus sign alone"},
};

// Reads the records made of each edge real both ways, under both
// packings and with buffers that end at many places in them.
template <typename S, typename MakeRecords>
void expectEdgeRealsReadAlike(MakeRecords makeRecords)
{
    for (int release : {3, 302}) {
        SCOPED_TRACE("release " + std::to_string(release));
        ReleaseScope scope(release);
        for (const RealCodes &c : edgeReals) {
            SCOPED_TRACE(c.what);
            const std::string records = makeRecords(std::string(c.codes));
            for (size_t bufferSize : {size_t{BUFSIZ}, size_t{16}, size_t{23}}) expectSameReads<S>(records, bufferSize);
        }
    }
}

}  // namespace

// Reals of the new packing at the edges of the reader's one-word
// shortcut, written code by code: numbers of none to nine digits either
// side (eight is the most it takes), a whole number with no fraction
// before the end mark, a minus fraction, zeros after the fraction's
// digits, marks where no writer puts them.  Each stands after an integer
// of every length, so that it falls at every place of a word and across
// two, and is read as the first real, the last one before the end mark,
// and a real missing at the end of the record.
TEST(WholeRecords, RealsAtTheEdgesOfTheOneWordReaderAgreeWithTheGeneralReader)
{
    expectEdgeRealsReadAlike<Shape<Kind::D, Kind::F, Kind::F>>([](const std::string &codes) {
        std::string records;
        for (size_t length = 0; length <= 16; ++length) {
            const std::string integer(length, '7');
            records += packedCodes(integer + codes + codes + "f");  // two reals
            records += packedCodes(integer + codes + "f");          // the last missing
            records += packedCodes(integer + "ee" + codes + "f");   // the first no digits
        }
        return records;
    });
}

// The same reals as the first fields of a record, where no separator
// comes before the first (given with or without one), and followed by an
// integer, which is read from codes no longer held after a real.  The
// first real's length moves the second to either half of a byte.
TEST(WholeRecords, RealsFirstInARecordAgreeWithTheGeneralReader)
{
    expectEdgeRealsReadAlike<Shape<Kind::F, Kind::F, Kind::D>>([](const std::string &codes) {
        const std::string unseparated = codes[0] == 'e' ? codes.substr(1) : codes;
        std::string records = packedCodes(unseparated + codes + "e12f") + packedCodes(codes + codes + "e12f") +
                              packedCodes(unseparated + "f") + packedCodes(codes + "e5d3e12f");
        for (size_t length = 1; length <= 4; ++length)
            records += packedCodes(std::string(length, '9') + "e3" + codes + "e12f");
        return records;
    });
}

// The table of short fractions holds what the steps of fractionValue
// give, to the bit, and the reader's shortcut agrees with fractionValue
// on and off the table.
TEST(WholeRecords, ShortFractionsAreTheValuesOfTheGeneralSteps)
{
    for (uint64_t digits = 0; digits < ddm::shortFractionDigits + 100; ++digits) {
        for (unsigned zeros : {0u, 1u, 2u, 3u, 5u, 14u}) {
            // The steps written out, at run time.
            volatile double y = static_cast<double>(digits);
            while (y >= 1) y = y * 0.1;
            for (unsigned k = 0; k < zeros && y != 0; ++k) y = y * 0.1;
            const double expected = y;
            ASSERT_EQ(std::bit_cast<uint64_t>(ddm::fractionValue(digits, zeros)), std::bit_cast<uint64_t>(expected))
                << digits << " and " << zeros << " zeros";
            ASSERT_EQ(std::bit_cast<uint64_t>(ddm::quickFractionValue(digits, zeros)), std::bit_cast<uint64_t>(expected))
                << digits << " and " << zeros << " zeros";
        }
    }
    for (uint64_t digits : {uint64_t{2147483647}, uint64_t{999999999999999}, std::numeric_limits<uint64_t>::max()})
        EXPECT_EQ(std::bit_cast<uint64_t>(ddm::quickFractionValue(digits, 1)),
                  std::bit_cast<uint64_t>(ddm::fractionValue(digits, 1)));
}

// Every fraction of one to three codes, which the reader looks up by its
// codes, read both ways: in the middle of a record (a mark after it) and
// last (the end mark after it), after a whole number that moves it to
// either half of a byte.
TEST(WholeRecords, FractionsOfUpToThreeCodesAgreeWithTheGeneralReader)
{
    const std::string digits = "0123456789abc";
    std::vector<std::string> fractions;
    for (char a : digits) {
        fractions.emplace_back(1, a);
        for (char b : digits) {
            fractions.push_back(std::string{a, b});
            for (char c : digits) fractions.push_back(std::string{a, b, c});
        }
    }
    std::string records;
    for (const std::string &f : fractions) {
        records += packedCodes("7e5e" + f + "d12e3f");
        records += packedCodes("7d56e" + f + "f");
    }
    ReleaseScope scope(302);
    for (size_t bufferSize : {size_t{BUFSIZ}, size_t{23}})
        expectSameReads<Shape<Kind::D, Kind::F, Kind::F>>(records, bufferSize);
}

namespace {

template <size_t N>
Record numbersAfter(const std::string &text, const std::array<int64_t, N> &numbers)
{
    Record r;
    r.reserve(N + 1);
    r.emplace_back(std::in_place_type<std::string>, text);
    for (int64_t n : numbers) r.emplace_back(std::in_place_type<int64_t>, n);
    return r;
}

}  // namespace

// Numbers of none, one and two digits -- the decoder's shortcut and the
// values beside it -- after texts of every length, so that they fall at
// every place of a word and across words; then streams of codes drawn
// mostly from digits and marks, which put signs, separators and end marks
// where no writer would.
TEST(WholeRecords, ShortNumbersAgreeWithTheGeneralReaderAtEveryPlace)
{
    using Numbers = Shape<Kind::S, Kind::D, Kind::D, Kind::D, Kind::D, Kind::D, Kind::D, Kind::D, Kind::D>;
    const int64_t shortValues[] = {0, 1, -1, 12, -12, 13, -13, 14, 168, -168, 169, -169};
    std::mt19937 random(7);
    std::vector<Record> records;
    for (size_t length = 0; length <= 17; ++length) {
        for (int k = 0; k < 8; ++k) {
            std::array<int64_t, Numbers::size - 1> numbers;
            for (int64_t &n : numbers) n = shortValues[random() % std::size(shortValues)];
            records.push_back(numbersAfter(std::string(length, 'q'), numbers));
        }
    }
    for (size_t bufferSize : {size_t{BUFSIZ}, size_t{9}, size_t{16}, size_t{33}}) {
        SCOPED_TRACE("buffer " + std::to_string(bufferSize));
        expectSameReads<Numbers>(expectSameWrites<Numbers>(records, bufferSize), bufferSize);
        expectSameReads<Placement>(expectSameWrites<Numbers>(records, bufferSize), bufferSize);
    }

    const unsigned char codes[] = {0, 1, 1, 2, 12, 13, 14, 14, 15};
    for (int trial = 0; trial < 40; ++trial) {
        std::string bytes;
        for (int k = 0; k < 600; ++k)
            bytes.push_back(static_cast<char>(codes[random() % std::size(codes)] << 4 | codes[random() % std::size(codes)]));
        for (size_t bufferSize : {size_t{BUFSIZ}, size_t{16}}) {
            expectSameReads<Numbers>(bytes, bufferSize);
            expectSameReads<Placement>(bytes, bufferSize);
            expectSameReads<WithBytes>(bytes, bufferSize);
            expectSameReads<Pair>(bytes, bufferSize);
        }
    }
}

// Long numbers of L fields, whose codes the encoder puts in two parts:
// every length from 9 to 18 digits (the mark with 14 digits fills the
// first part), both signs, the limits of int64_t, after a deferred zero
// or none, and after texts of every length, so that both parts fall at
// every place of a word and across words.
TEST(WholeRecords, LongNumbersAgreeWithTheGeneralWriterAtEveryPlace)
{
    using Longs = Shape<Kind::S, Kind::L, Kind::L, Kind::D, Kind::L>;
    std::vector<int64_t> longValues = {4294967295, 4294967296, std::numeric_limits<int64_t>::max(),
                                       std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1};
    int64_t power = 13 * 13 * 13 * 13 * 13 * 13 * 13 * 13;  // 13^8, the least of 9 digits
    for (int digits = 9; digits <= 17; ++digits) {
        power *= 13;  // the least of digits + 1 digits
        for (int64_t v : {power / 13, power - 1, power, power + 1}) {
            longValues.push_back(v);
            longValues.push_back(-v);
        }
    }
    std::mt19937 random(11);
    std::vector<Record> records;
    for (size_t length = 0; length <= 17; ++length) {
        for (int64_t v : longValues) {
            Record r;
            r.emplace_back(std::in_place_type<std::string>, std::string(length, 'q'));
            r.emplace_back(std::in_place_type<int64_t>, random() % 2 == 0 ? 0 : v);
            r.emplace_back(std::in_place_type<int64_t>, v);
            r.emplace_back(std::in_place_type<int64_t>, random() % 3 == 0 ? 0 : 7);
            r.emplace_back(std::in_place_type<int64_t>, longValues[random() % longValues.size()]);
            records.push_back(std::move(r));
        }
    }
    for (size_t bufferSize : {size_t{BUFSIZ}, size_t{9}, size_t{16}, size_t{33}}) {
        SCOPED_TRACE("buffer " + std::to_string(bufferSize));
        expectSameReads<Longs>(expectSameWrites<Longs>(records, bufferSize), bufferSize);
    }
}

// The encoder takes texts of 4 to 14 characters a word at a time: every
// character in every byte lane gives the codes of the table, and any
// character beyond the encoding is found, in any lane.
TEST(WholeRecords, CharactersOfAWordAreCodedAsOneByOne)
{
    for (unsigned c = 0; c < 256; ++c) {
        for (unsigned lane = 0; lane < 8; ++lane) {
            const uint64_t word = (0x6162636465666768u & ~(uint64_t{0xFF} << (8 * lane))) | uint64_t{c} << (8 * lane);
            SCOPED_TRACE("character " + std::to_string(c) + " in lane " + std::to_string(lane));
            EXPECT_EQ(ddm::encoding::allCharacters(word), c < ddm::nibbles::characterBytes.size());
            if (c >= ddm::nibbles::characterBytes.size()) continue;
            uint64_t expected = 0;
            for (unsigned k = 8; k-- > 0;)
                expected = expected << 8 | ddm::nibbles::characterBytes[word >> (8 * k) & 0xFF];
            EXPECT_EQ(ddm::encoding::characterCodes(word), expected);
        }
    }
}

// Texts of every length around those taken a word at a time, with an
// edge character (the last the encoding carries, the first it does not,
// and others) at every place, after numbers of 0 to 4 codes, so that
// they start at every place of a word: as the general writer writes them,
// and refused as it refuses them.
TEST(WholeRecords, TextsAgreeWithTheGeneralWriterAtEveryLengthAndPlace)
{
    using Texts = Shape<Kind::D, Kind::A, Kind::D>;
    const unsigned char edges[] = {0, 1, 12, 13, 'a', 127, 128, 167, 168, 169, 200, 255};
    const int64_t leads[] = {0, 5, -5, 170, -2197};
    std::vector<Record> records;
    for (size_t length = 0; length <= 20; ++length) {
        for (unsigned char edge : edges) {
            for (size_t at = 0; at < std::max<size_t>(length, 1); ++at) {
                std::string text(length, 'm');
                if (length > 0) text[at] = static_cast<char>(edge);
                Record r;
                r.emplace_back(std::in_place_type<int64_t>, leads[records.size() % std::size(leads)]);
                r.emplace_back(std::in_place_type<std::string>, text);
                r.emplace_back(std::in_place_type<int64_t>, 3);
                records.push_back(std::move(r));
            }
        }
    }
    for (size_t bufferSize : {size_t{BUFSIZ}, size_t{9}, size_t{16}, size_t{33}}) {
        SCOPED_TRACE("buffer " + std::to_string(bufferSize));
        expectSameReads<Texts>(expectSameWrites<Texts>(records, bufferSize), bufferSize);
    }
}

// Records whose end mark falls at every place of a word, the last word
// full or not, written into buffers of every size from one word to five:
// so that a record ends right at the end of the room, one code short of
// it and one code beyond, both where its last word is full and where it
// is not.  The bytes are the general writer's, and read back alike.
TEST(WholeRecords, RecordsEndingAtEveryPlaceAgreeNearTheEndOfTheRoom)
{
    using Ends = Shape<Kind::D, Kind::A>;
    const int64_t leads[] = {0, 5, -5, 170, -2197};  // 0 to 4 codes
    std::vector<Record> records;
    for (size_t length = 0; length <= 17; ++length) {
        for (int64_t lead : leads) {
            Record r;
            r.emplace_back(std::in_place_type<int64_t>, lead);
            r.emplace_back(std::in_place_type<std::string>, std::string(length, 'q'));
            records.push_back(std::move(r));
        }
    }
    for (size_t bufferSize = 8; bufferSize <= 40; ++bufferSize) {
        SCOPED_TRACE("buffer " + std::to_string(bufferSize));
        expectSameReads<Ends>(expectSameWrites<Ends>(records, bufferSize), bufferSize);
    }
}

// Every code at every place of a word, among digits and among marks: only
// the codes 13 to 15 are marked, each at the top bit of its own nibble.
// The marked form searches only the codes asked for, leaves the last
// code out and sets the marker bits 0 and 1 in its place.
TEST(WholeRecords, MarksAreFoundAtEveryPlaceOfTheWord)
{
    for (uint64_t background : {uint64_t{0}, uint64_t{0xCCCCCCCCCCCCCCCC}, ddm::nibbles::allFourteen,
                                uint64_t{0xFFFFFFFFFFFFFFFF}, uint64_t{0x5A5A5A5A5A5A5A5A}}) {
        for (unsigned place = 0; place < ddm::nibbles::wordCodes; ++place) {
            for (uint64_t code = 0; code < 16; ++code) {
                const uint64_t codes = (background & ~(uint64_t{15} << (4 * place))) | code << (4 * place);
                uint64_t expected = 0;
                for (unsigned k = 0; k < ddm::nibbles::wordCodes; ++k)
                    if ((codes >> (4 * k) & 15) >= 13) expected |= uint64_t{8} << (4 * k);
                ASSERT_EQ(ddm::nibbles::nonDigits(codes), expected) << std::hex << codes;
                for (unsigned skipped = 0; skipped <= 2; ++skipped) {
                    const uint64_t searched = ddm::nibbles::topBits >> (4 * skipped);
                    ASSERT_EQ(ddm::nibbles::nonDigitsMarked(codes, searched), (expected & searched & ~uint64_t{15}) | 3)
                        << std::hex << codes << " skipping " << skipped;
                }
            }
        }
    }
}

namespace {

// A shape of format 14 read by dmGetGeoRecord (both records in one pass
// where the buffer holds them) or record by record by the general reader,
// as the format reads them: the first record, then the second when the
// kind is 3.
struct ShapeOutcome {
    int result;
    std::array<unsigned char, sizeof(DmGeoRecord14)> record;  // bytes not read show through
    long position;
    std::vector<std::string> reports;
    bool operator==(const ShapeOutcome &) const = default;
};

ShapeOutcome readShape(FILE *file, bool whole)
{
    clearReports();
    std::memset(&geoRecord14, 0x5A, sizeof geoRecord14);
    ShapeOutcome o{0, {}, 0, {}};
    if (whole) {
        o.result = dmGetGeoRecord(file, 14);
    } else {
        DmGeoRecord14 &g = geoRecord14;
        ddm::PackReader first(file);
        first.D(g.kind);
        first.D(g.i1);
        if (first.finish() < 0) {
            o.result = 0;
        } else if (g.kind != 3) {
            o.result = 2;
        } else {
            ddm::PackReader second(file);
            for (double *r : {&g.r1, &g.r2, &g.r3, &g.r4, &g.r5, &g.r6}) second.F(*r);
            o.result = second.finish() < 0 ? ddm::records::readFailure(ddm::records::View::layout, 14) : 8;
        }
    }
    std::memcpy(o.record.data(), &geoRecord14, sizeof geoRecord14);
    o.position = std::ftell(file);
    o.reports = reports();
    return o;
}

}  // namespace

// Shapes with reals and shapes of other kinds, whose record has no second
// part, read both ways from sound, damaged and cut-short streams, with
// buffers that end anywhere within either part.
TEST(WholeRecords, TwoPartShapesAgreeWithRecordByRecordReading)
{
    ValueMaker maker;
    std::mt19937 random(14);
    for (int release : {3, 302}) {
        SCOPED_TRACE("release " + std::to_string(release));
        ReleaseScope scope(release);
        for (size_t bufferSize : {size_t{BUFSIZ}, size_t{7}, size_t{16}, size_t{61}}) {
            SCOPED_TRACE("buffer " + std::to_string(bufferSize));
            BytesFile out("", bufferSize);
            for (int k = 0; k < 300; ++k) {
                DmGeoRecord14 &g = geoRecord14;
                const int64_t kinds[] = {3, 3, 3, 0, 1, -1, 4, 2147483647};
                g.kind = kinds[random() % std::size(kinds)];
                g.i1 = std::get<int64_t>(maker.make(Kind::D));
                for (double *r : {&g.r1, &g.r2, &g.r3, &g.r4, &g.r5, &g.r6}) {
                    const Value v = maker.make(Kind::F);
                    *r = std::isnan(std::get<double>(v)) ? 0.25 : std::get<double>(v);
                }
                dmPutGeoRecord(out, 14);
            }
            const std::string bytes = contents(out);
            std::string damaged = bytes;
            for (size_t k = 0; k < damaged.size() / 50 + 1; ++k)
                damaged[random() % damaged.size()] = static_cast<char>(random());
            std::vector<std::string> streams{bytes, damaged};
            for (int k = 0; k < 4; ++k) streams.push_back(bytes.substr(0, random() % bytes.size()));
            for (const std::string &stream : streams) {
                BytesFile whole(stream, bufferSize);
                BytesFile general(stream, bufferSize);
                for (size_t record = 0; record <= stream.size(); ++record) {
                    const ShapeOutcome a = readShape(whole, true);
                    const ShapeOutcome b = readShape(general, false);
                    ASSERT_TRUE(a == b) << "record " << record << ": results " << a.result << " and " << b.result
                                        << ", positions " << a.position << " and " << b.position;
                    if (a.result <= 0) break;
                }
            }
        }
    }
}
