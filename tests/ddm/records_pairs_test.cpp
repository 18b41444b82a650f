// Lists of pair records (the lists of circuit formats 100, 101, 102 and
// 107) read and written as whole runs in the file's buffer, against the
// same records read and written one at a time by the general reader and
// writer: the same bytes, values, results, reports and file positions,
// with buffers of every size, on lists cut short and on damaged bytes.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "packing.h"
#include "record_files.h"
#include "records_internal.h"
#include "test_support.h"

using namespace ddmtest;

namespace {

struct Pairs {
    std::vector<int64_t> first;
    std::vector<int64_t> second;
    bool operator==(const Pairs &) const = default;
};

// Numbers of every length a pair record may hold, the edges of the range
// and just beyond it, and the zeros a writer defers.
Pairs makePairs(std::mt19937_64 &random, size_t count)
{
    static const int64_t edges[] = {0, 0, 1, -1, 12, 13, -13, 168, 169, 2147483647, -2147483647, 2147483648,
                                    -2147483648};
    auto pick = [&](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); };
    auto number = [&]() -> int64_t {
        if (pick(0, 3) == 0) return edges[pick(0, std::size(edges) - 1)];
        int64_t v = pick(0, 12);
        for (int64_t k = pick(0, 8); k > 0; --k) v = v * 13 + pick(0, 12);
        return pick(0, 1) == 0 ? v : -v;
    };
    Pairs p;
    for (size_t k = 0; k < count; ++k) {
        p.first.push_back(number());
        p.second.push_back(number());
    }
    return p;
}

struct Outcome {
    bool read;
    Pairs pairs;
    long position;
    std::vector<std::string> reports;
    bool operator==(const Outcome &) const = default;
};

Outcome readWhole(FILE *file, int64_t count)
{
    clearReports();
    Outcome o{};
    int64_t *first = nullptr;
    int64_t *second = nullptr;
    o.read = ddm::records::readPairs(file, count, first, second, "_dmDoget_net", "nets");
    if (o.read && count > 0) {
        o.pairs.first.assign(first, first + count);
        o.pairs.second.assign(second, second + count);
    }
    std::free(first);
    std::free(second);
    o.position = std::ftell(file);
    o.reports = reports();
    return o;
}

Outcome readGeneral(FILE *file, int64_t count)
{
    clearReports();
    Outcome o{true, {}, 0, {}};
    for (int64_t k = 0; k < count && o.read; ++k) {
        int64_t x = 0;
        int64_t y = 0;
        ddm::PackReader reader(file);
        reader.D(x);
        reader.D(y);
        o.read = reader.finish() == 2;
        o.pairs.first.push_back(x);
        o.pairs.second.push_back(y);
    }
    if (!o.read) o.pairs = {};
    o.position = std::ftell(file);
    o.reports = reports();
    return o;
}

// Writes the list both ways; expects the same results, reports and bytes,
// and returns the bytes of the list.
std::string expectSameWrites(const Pairs &p, size_t bufferSize)
{
    BytesFile whole("", bufferSize);
    BytesFile general("", bufferSize);
    // A byte first, so that the files have their buffers: lists are
    // written into the buffer only when it is there.
    for (FILE *file : {static_cast<FILE *>(whole), static_cast<FILE *>(general)}) std::fputc(0xEF, file);
    const auto count = static_cast<int64_t>(p.first.size());
    clearReports();
    const bool wholeWritten = ddm::records::writePairs(whole, count, p.first.data(), p.second.data());
    const std::vector<std::string> wholeReports = reports();
    clearReports();
    bool generalWritten = true;
    for (int64_t k = 0; k < count && generalWritten; ++k) {
        ddm::PackWriter writer(general);
        writer.D(p.first[k]);
        writer.D(p.second[k]);
        generalWritten = writer.finish() == 0;
    }
    EXPECT_EQ(wholeWritten, generalWritten);
    EXPECT_EQ(wholeReports, reports());
    const std::string bytes = general.bytes();
    EXPECT_EQ(hex(whole.bytes()), hex(bytes));
    return bytes.substr(1);
}

// Reads lists of count pairs from two copies of the bytes until the end.
// (Lists of more than 2048 pairs take the path that grows as they come.)
void expectSameReads(const std::string &bytes, int64_t count, size_t bufferSize)
{
    BytesFile whole(bytes, bufferSize);
    BytesFile general(bytes, bufferSize);
    for (size_t list = 0; list <= bytes.size(); ++list) {
        const Outcome a = readWhole(whole, count);
        const Outcome b = readGeneral(general, count);
        ASSERT_TRUE(a == b) << "list " << list << ": read " << a.read << " and " << b.read << ", positions "
                            << a.position << " and " << b.position;
        if (!a.read) break;
    }
}

}  // namespace

TEST(PairLists, AgreeWithRecordByRecordReadingAndWriting)
{
    ReleaseScope release(302);
    std::mt19937_64 random(20241217);
    for (size_t bufferSize : {size_t{BUFSIZ}, size_t{7}, size_t{16}, size_t{61}}) {
        SCOPED_TRACE("buffer " + std::to_string(bufferSize));
        for (size_t count : {size_t{0}, size_t{1}, size_t{9}, size_t{400}, size_t{2100}}) {
            SCOPED_TRACE("count " + std::to_string(count));
            const Pairs p = makePairs(random, count);
            const std::string bytes = expectSameWrites(p, bufferSize);
            // Read back in lists of the length written, of one, and of more
            // than there are.
            for (int64_t readCount : {static_cast<int64_t>(count), int64_t{1}, static_cast<int64_t>(count) + 3})
                expectSameReads(bytes, readCount, bufferSize);
            if (bytes.empty()) continue;
            std::string damaged = bytes;
            for (size_t k = 0; k < damaged.size() / 20 + 1; ++k)
                damaged[random() % damaged.size()] = static_cast<char>(random());
            expectSameReads(damaged, static_cast<int64_t>(count), bufferSize);
            expectSameReads(bytes.substr(0, random() % bytes.size()), static_cast<int64_t>(count), bufferSize);
        }
    }
}

// Records the list reader meets in damaged streams, each in front of a
// sound record: the run must stop or go on exactly where the general
// reader does.
TEST(PairLists, OddRecordsReadAsTheGeneralReaderReadsThem)
{
    const char *const cases[] = {
        "EF",                       // both zero
        "F0",                       // an end mark first: both zero, one byte
        "0E 7F",                    // a zero, then 7
        "5F",                       // 5, then a zero left out
        "5E 7E 3F",                 // a third number the format does not read
        "D5 D7 F0",                 // two negative numbers
        "DD 5F",                    // two signs in a row
        "12 34 56 78 9A BC 01 2F",  // a first number running to the end of the word
        "1E 12 34 56 78 9A BC 0F",  // a second number running to the end of the word
        "12 34 56 78 9A BC 01 23 45 67 8E 1F",  // a number longer than a word
        "12 34 56 78 9A BC 01 23 F0",           // a first number of exactly a word
        "1E 12 34 56 78 9A BC 01 2F",           // a second number to the last code and past it
        "D1 23 45 67 89 AB C0 1F",              // a negative number to the last code but one
        "EE EE EE EE EE EE EE EF",  // separators only
        "DF",                       // a minus sign alone, then the end
        "DE 5F",                    // a minus sign without digits, then 5
        "5D F0",                    // 5, then a minus sign without digits
        "5E F0",                    // 5, then a separator and the end
        "5E DF",                    // 5, then a separator and a minus sign
        "F5 E7 F0",                 // digits after the end mark
        "12 34 56 78 9E 1F",        // a first number of nine digits
        "1E 12 34 56 78 9F",        // a second number of nine digits
        "12 34 56 78 E1 2F",        // eight digits, then two
        "5E CC CF",                 // a second number of three digits
        "5E DC CF",                 // a negative second number
        "D1 23 45 67 89 AB C0 1E",  // a negative number, then a separator as the last code
        "12 34 56 78 9A BC 01 2E",  // fifteen digits, then a separator as the last code
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        const std::string bytes = unhex(c) + unhex("3E 4F 5E 6F 7E 8F 9E AF BE CF");
        for (size_t bufferSize : {size_t{BUFSIZ}, size_t{9}})
            for (int64_t count : {1, 2, 6}) expectSameReads(bytes, count, bufferSize);
    }
}

TEST(PairLists, EmptyAndNegativeCounts)
{
    TempFile file(unhex("5E 7F"));
    int64_t *first = reinterpret_cast<int64_t *>(&file);
    int64_t *second = first;
    EXPECT_FALSE(ddm::records::readPairs(file, -1, first, second, "_dmDoget_net", "nets"));
    EXPECT_EQ(first, reinterpret_cast<int64_t *>(&file));
    EXPECT_TRUE(ddm::records::readPairs(file, 0, first, second, "_dmDoget_net", "nets"));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(std::ftell(file), 0);
    EXPECT_FALSE(ddm::records::writePairs(file, -1, nullptr, nullptr));
    EXPECT_TRUE(ddm::records::writePairs(file, 0, nullptr, nullptr));
}
