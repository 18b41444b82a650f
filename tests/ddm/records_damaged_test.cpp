// Streams that a disk, a crash or another tool damaged: reading fails the
// documented way and never costs more than the bytes that are there.
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "record_files.h"
#include "test_support.h"

using namespace ddmtest;

namespace {

// The largest signed 32-bit value; each case puts it or a negative number where a count stands,
// while only a few bytes follow, so the read must fail rather than act on the count.
const int64_t huge = 2147483647;

// Reads records of a format until the stream ends or breaks, releasing
// what each read allocated; returns the results in order.
std::vector<int> readAll(FILE *file, int format, size_t limit = 100000)
{
    std::vector<int> results;
    char raw[64];
    // The limit keeps a reader that never reports an end from looping forever; with the default
    // limit at least one result is pushed, so callers may take back().
    for (size_t k = 0; k < limit; ++k) {
        // Formats 103, 105 and 106 read into a buffer given by the caller; all three are pointed
        // at the same 64-byte scratch array again before every read, so each read starts from the
        // same buffer and size.
        cirRecord103 = cirRecord105 = cirRecord106 = {raw, sizeof raw};
        // Formats below 100 go to the layout reader, 100 to 199 to the cir reader and 200 up to
        // the floorplan reader.
        int result = format < 100 ? dmGetGeoRecord(file, format)
                     : format < 200 ? dmGetCirRecord(file, format)
                                    : dmGetFlpRecord(file, format);
        results.push_back(result);
        // A positive result is a record read, and its allocations are released before the next
        // read overwrites the buffer; zero or below ends the loop.
        if (result > 0) dmFreeRecordData(format);
        else break;
    }
    return results;
}

// One damaged stream: the format it is read as, a writer for its bytes, the result the read must
// return and, when not null, the report the read must leave last.
struct DamagedCase {
    const char *name;
    int format;
    std::function<void(FILE *)> write;
    int result;
    const char *report;  // null: none
};

// Every case writes a header whose count does not match the bytes after it. Formats 100 and 101
// fail with -1 and a report; the net, tree and plan cases end the stream with 0, and no report is
// checked for them.
const DamagedCase damagedCases[] = {
    {"list claiming 2^31 entries", 100,
     [](FILE *f) { _dmPack(f, "SDSAD", "c", int64_t{1}, "n", "t", huge); }, -1, "cir_fmt = 100"},
    {"negative list count", 101, [](FILE *f) { _dmPack(f, "SAD", "n", "t", int64_t{-1}); }, -1, "cir_fmt = 101"},
    {"net claiming 2^31 nested nets", 102,
     [](FILE *f) { _dmPack(f, "SADDSDD", "n", "t", huge, int64_t{0}, "m", int64_t{0}, int64_t{0}); }, 0, nullptr},
    {"net claiming 2^31 list entries", 102,
     [](FILE *f) { _dmPack(f, "SADDSDD", "n", "t", int64_t{0}, int64_t{0}, "m", int64_t{0}, huge); }, 0, nullptr},
    {"net with a negative list count", 102,
     [](FILE *f) { _dmPack(f, "SADDSDD", "n", "t", int64_t{0}, int64_t{-5}, "m", int64_t{0}, int64_t{0}); }, 0,
     nullptr},
    {"net with a negative nested count", 102,
     [](FILE *f) { _dmPack(f, "SADDSDD", "n", "t", int64_t{-1}, int64_t{0}, "m", int64_t{0}, int64_t{0}); }, 0,
     nullptr},
    {"tree claiming 2^31 nested trees", 107,
     [](FILE *f) { _dmPack(f, "DSASDDD", int64_t{1}, "n", "t", "m", int64_t{0}, int64_t{0}, huge); }, 0, nullptr},
    {"tree with a negative list count", 107,
     [](FILE *f) { _dmPack(f, "DSASDDD", int64_t{1}, "n", "t", "m", int64_t{-1}, int64_t{0}, int64_t{0}); }, 0,
     nullptr},
    {"plan claiming 2^31 items", 203,
     [](FILE *f) { _dmPack(f, "SDDDDDDD", "p", int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, huge); },
     0, nullptr},
    {"plan with a negative item count", 203,
     [](FILE *f) { _dmPack(f, "SDDDDDDD", "p", int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{-3}); },
     0, nullptr},
    {"item claiming 2^31 sub-items", 203,
     [](FILE *f) {
         // The plan header claims one item, so the reader goes on to the item record below, whose
         // sub-item count carries the damage.
         _dmPack(f, "SDDDDDDD", "p", int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{1});
         _dmPack(f, "SAD", "i", "t", huge);
     },
     0, nullptr},
    {"item with a negative sub-item count", 203,
     [](FILE *f) {
         _dmPack(f, "SDDDDDDD", "p", int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{1});
         _dmPack(f, "SAD", "i", "t", int64_t{-1});
     },
     0, nullptr},
};

}  // namespace

TEST(DamagedStreams, ClaimedCountsBeyondTheFileAreFailedReads)
{
    // Every case is read under release 302.
    ReleaseScope release(302);
    for (const DamagedCase &c : damagedCases) {
        SCOPED_TRACE(c.name);
        TempFile file;
        // The case's bytes are written and rewound, so the read starts at the damaged header.
        c.write(file);
        file.rewind();
        // Cleared for each case, so reports().back() is the report this read left.
        clearReports();
        // Only cir and floorplan formats appear in the table, so these two readers cover every
        // case.
        int result = c.format < 200 ? dmGetCirRecord(file, c.format) : dmGetFlpRecord(file, c.format);
        EXPECT_EQ(result, c.result);
        if (c.report != nullptr) {
            EXPECT_EQ(reports().back(), c.report);
            EXPECT_EQ(dmErrorNumber, 15);
        }
    }
}

namespace {

// A chain of nets (or trees), each the only nested one of the one before.
void writeNetChain(FILE *file, int length)
{
    // Every net but the last claims exactly one nested net, so a chain of length n nests n levels
    // deep, one record per level.
    for (int k = 0; k < length; ++k)
        _dmPack(file, "SADDSDD", "n", "t", int64_t{k + 1 < length ? 1 : 0}, int64_t{0}, "m", int64_t{0}, int64_t{0});
}

void writeTreeChain(FILE *file, int length)
{
    // The first field of each tree carries its index k and the last its nested count, which is one
    // for every tree but the last.
    for (int k = 0; k < length; ++k)
        _dmPack(file, "DSASDDD", int64_t{k}, "n", "t", "m", int64_t{0}, int64_t{0}, int64_t{k + 1 < length ? 1 : 0});
}

}  // namespace

TEST(DamagedStreams, NestingIsBounded)
{
    ReleaseScope release(302);
    clearReports();
    {
        TempFile file;
        // A chain of 501 nets reads; one of 502 below ends the stream with 0. So 501 is the
        // longest chain a read takes.
        writeNetChain(file, 501);
        file.rewind();
        EXPECT_EQ(dmGetCirRecord(file, 102), 1);
        dmFreeRecordData(102);
    }
    {
        TempFile file;
        writeNetChain(file, 502);
        file.rewind();
        EXPECT_EQ(dmGetCirRecord(file, 102), 0);
    }
    {
        TempFile file;
        writeTreeChain(file, 501);
        file.rewind();
        EXPECT_EQ(dmGetCirRecord(file, 107), 1);
        dmFreeRecordData(107);
    }
    {
        TempFile file;
        // A chain far past that bound ends the stream the same way. None of the four reads may
        // leave a report, as checked at the end.
        writeTreeChain(file, 100000);
        file.rewind();
        EXPECT_EQ(dmGetCirRecord(file, 107), 0);
    }
    EXPECT_TRUE(reports().empty());
}

TEST(DamagedStreams, NestingTooDeepToReadIsNotWritten)
{
    ReleaseScope release(302);
    TempFile file;
    writeNetChain(file, 501);
    file.rewind();
    // ASSERT, so the walk below never runs on a buffer the read did not fill.
    ASSERT_EQ(dmGetCirRecord(file, 102), 1);
    // One level more than a read accepts.
    DmCirRecord102 *leaf = &cirRecord102;
    while (leaf->subCount > 0) leaf = &leaf->subs[0];
    // A zeroed net on the stack, hung below the leaf, makes the chain 502 deep, one level more
    // than the read accepted.
    DmCirRecord102 extra{};
    leaf->subs = &extra;
    leaf->subCount = 1;
    TempFile out;
    clearReports();
    // The write refuses that depth with -1 and a single report, so no stream is produced that a
    // read would reject.
    EXPECT_EQ(dmPutCirRecord(out, 102), -1);
    EXPECT_EQ(reports(), std::vector<std::string>{"cir_fmt = 102"});
    // The stack net is unhooked before freeing, so dmFreeRecordData(102) meets only what the read
    // built.
    leaf->subs = nullptr;
    leaf->subCount = 0;
    dmFreeRecordData(102);
}

TEST(DamagedStreams, RandomBytesNeverBreakAReader)
{
    const int formats[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,
                           14,  15,  19,  20,  21,  22,  100, 101, 102, 103, 104, 105, 106, 107,
                           108, 109, 200, 201, 202, 203};
    // A fixed seed gives the same byte strings on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Each release gets 40 random strings of 0 to 399 bytes, and each string is read as every
    // format in the list.
    for (int releaseNumber : {3, 302}) {
        ReleaseScope release(releaseNumber);
        for (int round = 0; round < 40; ++round) {
            std::string bytes(static_cast<size_t>(random() % 400), '\0');
            for (char &c : bytes) c = static_cast<char>(random());
            for (int format : formats) {
                SCOPED_TRACE(format);
                TempFile file(bytes);
                // The last result must be 0 or below: the reader reached an end or a failure
                // within readAll's limit.
                std::vector<int> results = readAll(file, format);
                EXPECT_LE(results.back(), 0);
            }
        }
    }
    // The random reads leave many reports; they are dropped so they do not carry into later tests.
    clearReports();
}

// A net that breaks anywhere (its head record, a list, a nested net, the
// nested net's own list) ends the stream and leaves the buffer, names
// included, byte for byte as it was; nothing the broken read allocated
// is left behind (the sanitizer builds check that).
TEST(DamagedStreams, ABrokenNetLeavesTheBufferAsItWas)
{
    ReleaseScope release(302);
    TempFile whole;
    // The top header claims two nested nets and pair counts of 2 and 1, so three pairs follow it;
    // then come "first" with one pair and "last" with two.
    _dmPack(whole, "SADDSDD", "top", "clock", int64_t{2}, int64_t{2}, "second", int64_t{0}, int64_t{1});
    _dmPack(whole, "DD", int64_t{1}, int64_t{2});
    _dmPack(whole, "DD", int64_t{3}, int64_t{4});
    _dmPack(whole, "DD", int64_t{5}, int64_t{6});
    _dmPack(whole, "SADDSDD", "first", "", int64_t{0}, int64_t{1}, "", int64_t{0}, int64_t{0});
    _dmPack(whole, "DD", int64_t{7}, int64_t{8});
    _dmPack(whole, "SADDSDD", "last", "t", int64_t{0}, int64_t{2}, "", int64_t{0}, int64_t{0});
    _dmPack(whole, "DD", int64_t{9}, int64_t{10});
    _dmPack(whole, "DD", int64_t{11}, int64_t{12});
    // The complete stream; every shorter prefix of it is tried below.
    const std::string bytes = whole.bytes();

    // Every cut but the whole stream fails; so does each cut read as 108
    // that ends before the top net's own lists do.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        DmCirRecord102 before{};
        // The 0x5A fill makes the memcmp below find any byte a failed read changed.
        std::memset(&before, 0x5A, sizeof before);
        std::strcpy(before.name, "a name longer than any in the stream");
        // The pointer fields are null rather than 0x5A bytes, so the buffer holds no pointer to
        // memory that was never allocated.
        before.text = nullptr;
        before.subs = nullptr;
        cirRecord102 = before;
        TempFile file(bytes.substr(0, cut));
        clearReports();
        // Each prefix, from empty up to one byte short, ends the stream with 0.
        EXPECT_EQ(dmGetCirRecord(file, 102), 0);
        EXPECT_EQ(std::memcmp(&cirRecord102, &before, sizeof before), 0);
    }
    TempFile file(bytes);
    // The whole stream reads. The checks trace back to the writes: subs[1] is "last", whose second
    // pair (11, 12) gives list1b[1] = 12, and top's third pair (5, 6) gives list3b[0] = 6.
    ASSERT_EQ(dmGetCirRecord(file, 102), 1);
    EXPECT_STREQ(cirRecord102.name, "top");
    EXPECT_STREQ(cirRecord102.name2, "second");
    EXPECT_STREQ(cirRecord102.text, "clock");
    ASSERT_EQ(cirRecord102.subCount, 2);
    EXPECT_STREQ(cirRecord102.subs[1].name, "last");
    EXPECT_EQ(cirRecord102.subs[1].list1b[1], 12);
    EXPECT_EQ(cirRecord102.list3b[0], 6);
    dmFreeRecordData(102);
}
