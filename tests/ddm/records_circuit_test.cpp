/*
 * Round-trip tests of the circuit record formats 100 to 109. dmPutCirRecord writes, and
 * dmGetCirRecord fills, the global cirRecordNNN matching the format number. A successful read
 * returns a per-format number (5, 3, 1, 4, 9, or the byte count for raw blocks), 0 at end of file
 * and -1 on error. dmFreeRecordData releases what a read or the builders here allocated, then
 * nulls the pointers and zeroes the counts. Errors are 14 when a record cannot be written, 15 when
 * it cannot be read back and 16 for an unknown format; each also reports "cir_fmt = N" or the name
 * of the failing function.
 */
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "record_files.h"
#include "test_support.h"

using namespace ddmtest;

namespace {

// Parts of records built the way a read builds them (with malloc), so
// that dmFreeRecordData can release them after a write.
int64_t *list(std::initializer_list<int64_t> values)
{
    // An empty list becomes null, the same as a read leaves an empty list, so the expectations can
    // compare pointers.
    if (values.size() == 0) return nullptr;
    auto *out = static_cast<int64_t *>(std::malloc(values.size() * sizeof(int64_t)));
    std::copy(values.begin(), values.end(), out);
    return out;
}

// The items are copied bytewise into a malloc'd array. Pointers inside copied records are shared,
// not duplicated, so after this only the new array's copies should be released.
template <typename T>
T *array(const std::vector<T> &items)
{
    if (items.empty()) return nullptr;
    auto *out = static_cast<T *>(std::malloc(items.size() * sizeof(T)));
    std::copy(items.begin(), items.end(), out);
    return out;
}

// Every net gets name2 "second", text "text of <name>", list1a and list1b both equal to the given
// values, a one-element list3 of -3 and 3, and no list2. This lets expectNet check a read net from
// its name alone.
DmCirRecord102 net(const char *name, std::initializer_list<int64_t> pairs1,
                   const std::vector<DmCirRecord102> &subs = {})
{
    DmCirRecord102 n{};
    std::strcpy(n.name, name);
    std::strcpy(n.name2, "second");
    n.text = dmStrDup((std::string("text of ") + name).c_str());
    n.count1 = static_cast<int64_t>(pairs1.size());
    n.list1a = list(pairs1);
    n.list1b = list(pairs1);
    n.count3 = 1;
    n.list3a = list({-3});
    n.list3b = list({3});
    n.subCount = static_cast<int64_t>(subs.size());
    n.subs = array(subs);
    return n;
}

// Every tree gets name2 "other", a text equal to its name and list2 of {1, 2} and {-1, -2}; list1
// is never set.
DmCirRecord107 tree(int64_t i1, const char *name, const std::vector<DmCirRecord107> &subs = {})
{
    DmCirRecord107 t{};
    t.i1 = i1;
    std::strcpy(t.name, name);
    std::strcpy(t.name2, "other");
    t.text = dmStrDup(name);
    t.count2 = 2;
    t.list2a = list({1, 2});
    t.list2b = list({-1, -2});
    t.subCount = static_cast<int64_t>(subs.size());
    t.subs = array(subs);
    return t;
}

void expectNet(const DmCirRecord102 &n, const char *name, std::initializer_list<int64_t> pairs1, int64_t subCount)
{
    SCOPED_TRACE(name);
    EXPECT_STREQ(n.name, name);
    EXPECT_STREQ(n.name2, "second");
    EXPECT_EQ(std::string(n.text), std::string("text of ") + name);
    ASSERT_EQ(n.count1, static_cast<int64_t>(pairs1.size()));
    for (size_t k = 0; k < pairs1.size(); ++k) {
        EXPECT_EQ(n.list1a[k], pairs1.begin()[k]);
        EXPECT_EQ(n.list1b[k], pairs1.begin()[k]);
    }
    // Checked separately because the loop above checks nothing when there are no values.
    if (pairs1.size() == 0) {
        EXPECT_EQ(n.list1a, nullptr);
    }
    EXPECT_EQ(n.count2, 0);
    EXPECT_EQ(n.list2a, nullptr);
    ASSERT_EQ(n.count3, 1);
    EXPECT_EQ(n.list3a[0], -3);
    EXPECT_EQ(n.list3b[0], 3);
    EXPECT_EQ(n.subCount, subCount);
}

}  // namespace

TEST(CircuitRecords, PlacementWithListsRoundTrips)
{
    ReleaseScope release(302);
    TempFile file;
    char text[] = "a text";
    int64_t first[] = {1, 0, -7};
    int64_t second[] = {2, 0, 2147483647};
    // text and the lists point at stack arrays, not malloc'd ones, so this record is written but
    // never passed to dmFreeRecordData.
    cirRecord100 = {};
    std::strcpy(cirRecord100.cellName, "inv");
    std::strcpy(cirRecord100.name2, "i1");
    cirRecord100.i1 = 4;
    cirRecord100.text = text;
    cirRecord100.count = 3;
    cirRecord100.list1 = first;
    cirRecord100.list2 = second;
    ASSERT_EQ(dmPutCirRecord(file, 100), 0);
    // Without lists and with a null text.
    cirRecord100.text = nullptr;
    cirRecord100.count = 0;
    ASSERT_EQ(dmPutCirRecord(file, 100), 0);

    // Drops the pointers to the stack arrays before the read fills the record.
    cirRecord100 = {};
    file.rewind();
    ASSERT_EQ(dmGetCirRecord(file, 100), 5);
    EXPECT_STREQ(cirRecord100.cellName, "inv");
    EXPECT_STREQ(cirRecord100.name2, "i1");
    EXPECT_EQ(cirRecord100.i1, 4);
    EXPECT_STREQ(cirRecord100.text, "a text");
    ASSERT_EQ(cirRecord100.count, 3);
    EXPECT_EQ(std::vector<int64_t>(cirRecord100.list1, cirRecord100.list1 + 3), std::vector<int64_t>({1, 0, -7}));
    EXPECT_EQ(std::vector<int64_t>(cirRecord100.list2, cirRecord100.list2 + 3),
              std::vector<int64_t>({2, 0, 2147483647}));
    dmFreeRecordData(100);
    // Freeing the data nulls the pointers and zeroes count, so a stale record cannot be freed
    // twice.
    EXPECT_EQ(cirRecord100.text, nullptr);
    EXPECT_EQ(cirRecord100.list1, nullptr);
    EXPECT_EQ(cirRecord100.count, 0);

    ASSERT_EQ(dmGetCirRecord(file, 100), 5);
    // A null text is written as an empty one and reads back as "" rather than null.
    EXPECT_STREQ(cirRecord100.text, "");
    EXPECT_EQ(cirRecord100.count, 0);
    EXPECT_EQ(cirRecord100.list1, nullptr);
    EXPECT_EQ(cirRecord100.list2, nullptr);
    dmFreeRecordData(100);
    EXPECT_EQ(dmGetCirRecord(file, 100), 0);
}

TEST(CircuitRecords, NamedListRoundTrips)
{
    TempFile file;
    cirRecord101 = {};
    std::strcpy(cirRecord101.name, "n1");
    cirRecord101.text = dmStrDup("t");
    cirRecord101.count = 2;
    cirRecord101.list1 = list({5, 6});
    cirRecord101.list2 = list({7, 8});
    ASSERT_EQ(dmPutCirRecord(file, 101), 0);
    // The write leaves the record's malloc'd parts in place; this call releases them.
    dmFreeRecordData(101);

    file.rewind();
    ASSERT_EQ(dmGetCirRecord(file, 101), 3);
    EXPECT_STREQ(cirRecord101.name, "n1");
    EXPECT_STREQ(cirRecord101.text, "t");
    ASSERT_EQ(cirRecord101.count, 2);
    EXPECT_EQ(cirRecord101.list1[1], 6);
    EXPECT_EQ(cirRecord101.list2[1], 8);
    dmFreeRecordData(101);
}

TEST(CircuitRecords, MissingListRecordIsAReadError)
{
    TempFile file;
    // The header sets count to 2, but only one DD pair follows, so the read runs out of data while
    // reading the lists.
    ASSERT_EQ(_dmPack(file, "SDSAD", "cell", int64_t{1}, "n", "t", int64_t{2}), 0);
    ASSERT_EQ(_dmPack(file, "DD", int64_t{1}, int64_t{2}), 0);
    file.rewind();
    cirRecord100 = {};
    clearReports();
    EXPECT_EQ(dmGetCirRecord(file, 100), -1);
    EXPECT_EQ(dmErrorNumber, 15);
    EXPECT_EQ(reports(), std::vector<std::string>{"cir_fmt = 100"});
    // Nothing of the broken record is left to release.
    EXPECT_EQ(cirRecord100.text, nullptr);
    EXPECT_EQ(cirRecord100.list1, nullptr);
}

TEST(CircuitRecords, NestedNetsRoundTripDepthFirst)
{
    TempFile file;
    // Nested nets are written and read depth-first: top, a, a1, then b.
    cirRecord102 = net("top", {1, 2}, {net("a", {3}, {net("a1", {})}), net("b", {4, 5, 6})});
    ASSERT_EQ(dmPutCirRecord(file, 102), 0);
    dmFreeRecordData(102);
    EXPECT_EQ(cirRecord102.subs, nullptr);

    file.rewind();
    ASSERT_EQ(dmGetCirRecord(file, 102), 1);
    const DmCirRecord102 &top = cirRecord102;
    expectNet(top, "top", {1, 2}, 2);
    ASSERT_NE(top.subs, nullptr);
    expectNet(top.subs[0], "a", {3}, 1);
    expectNet(top.subs[0].subs[0], "a1", {}, 0);
    EXPECT_EQ(top.subs[0].subs[0].subs, nullptr);
    expectNet(top.subs[1], "b", {4, 5, 6}, 0);
    dmFreeRecordData(102);
    EXPECT_EQ(dmGetCirRecord(file, 102), 0);
}

TEST(CircuitRecords, Format108MovesNetsWithoutTheirNestedNets)
{
    TempFile file;
    cirRecord102 = net("top", {1}, {net("a", {2}), net("b", {3})});
    ASSERT_EQ(dmPutCirRecord(file, 102), 0);
    dmFreeRecordData(102);

    // Read as 108, the stream stays inside the nested nets of the top net.
    file.rewind();
    // cirRecord108 is the same object as cirRecord102, so a format-108 read fills the 102 record.
    EXPECT_EQ(&cirRecord108, &cirRecord102);
    ASSERT_EQ(dmGetCirRecord(file, 108), 1);
    expectNet(cirRecord102, "top", {1}, 2);
    // subCount keeps the stored 2, but subs stays null because format 108 reads only the net's own
    // record. The next 108 read then returns the first nested net, "a".
    EXPECT_EQ(cirRecord102.subs, nullptr);
    dmFreeRecordData(108);
    ASSERT_EQ(dmGetCirRecord(file, 108), 1);
    expectNet(cirRecord102, "a", {2}, 0);
    dmFreeRecordData(108);

    // Written as 108, only the net itself goes out.
    TempFile flat;
    cirRecord102 = net("top", {1}, {net("a", {2})});
    ASSERT_EQ(dmPutCirRecord(flat, 108), 0);
    dmFreeRecordData(102);
    flat.rewind();
    ASSERT_EQ(dmGetCirRecord(flat, 108), 1);
    // Only the top net was written, yet its subCount of 1 is stored; the next read is at end of
    // file.
    EXPECT_EQ(cirRecord102.subCount, 1);
    dmFreeRecordData(108);
    EXPECT_EQ(dmGetCirRecord(flat, 108), 0);
}

TEST(CircuitRecords, TreesRoundTripDepthFirst)
{
    TempFile file;
    cirRecord107 = tree(1, "root", {tree(2, "left", {tree(4, "leaf")}), tree(3, "right")});
    ASSERT_EQ(dmPutCirRecord(file, 107), 0);
    dmFreeRecordData(107);

    file.rewind();
    ASSERT_EQ(dmGetCirRecord(file, 107), 1);
    const DmCirRecord107 &root = cirRecord107;
    EXPECT_EQ(root.i1, 1);
    EXPECT_STREQ(root.name, "root");
    EXPECT_STREQ(root.text, "root");
    EXPECT_STREQ(root.name2, "other");
    // tree never sets list1, so it comes back empty and null.
    EXPECT_EQ(root.count1, 0);
    EXPECT_EQ(root.list1a, nullptr);
    ASSERT_EQ(root.count2, 2);
    EXPECT_EQ(root.list2b[1], -2);
    ASSERT_EQ(root.subCount, 2);
    EXPECT_STREQ(root.subs[0].name, "left");
    ASSERT_EQ(root.subs[0].subCount, 1);
    EXPECT_EQ(root.subs[0].subs[0].i1, 4);
    EXPECT_STREQ(root.subs[1].name, "right");
    EXPECT_EQ(root.subs[1].subs, nullptr);
    dmFreeRecordData(107);
    EXPECT_EQ(dmGetCirRecord(file, 107), 0);
}

TEST(CircuitRecords, RawBlocksMoveBytesAsTheyAre)
{
    TempFile file;
    char out[] = "0123456789";
    cirRecord103 = {out, 10};
    ASSERT_EQ(dmPutCirRecord(file, 103), 0);
    EXPECT_EQ(cirRecord103.length, 10);
    // Format 103 writes exactly length bytes, with no header or terminator.
    EXPECT_EQ(file.bytes(), "0123456789");

    char in[100] = {};
    cirRecord105 = {in, 4};
    // Format 105 reads exactly 4 bytes. Format 106 asks for up to 96 and returns the 6 that
    // remain, storing that count in length.
    EXPECT_EQ(dmGetCirRecord(file, 105), 4);
    EXPECT_EQ(cirRecord105.length, 4);
    cirRecord106 = {in + 4, 100 - 4};
    EXPECT_EQ(dmGetCirRecord(file, 106), 6);
    EXPECT_EQ(cirRecord106.length, 6);
    EXPECT_STREQ(in, "0123456789");

    clearReports();
    cirRecord103 = {in, 100};
    // With nothing left to read, a 103 read fails with 15 and sets length to 0.
    EXPECT_EQ(dmGetCirRecord(file, 103), -1);
    EXPECT_EQ(cirRecord103.length, 0);
    EXPECT_EQ(dmErrorNumber, 15);
    EXPECT_EQ(reports(), std::vector<std::string>{"cir_fmt = 103"});

    clearReports();
    // A negative length cannot be written, so the write fails with 14.
    cirRecord106 = {in, -1};
    EXPECT_EQ(dmPutCirRecord(file, 106), -1);
    EXPECT_EQ(dmErrorNumber, 14);
    EXPECT_EQ(reports(), std::vector<std::string>{"cir_fmt = 106"});
}

TEST(CircuitRecords, FixedWidthAndMixedIntegerRecords)
{
    TempFile file;
    cirRecord104 = {1, 2, 3, 4};
    ASSERT_EQ(dmPutCirRecord(file, 104), 0);
    // Four integers of format 104 take 65 bytes in the file.
    EXPECT_EQ(file.bytes().size(), 65u);
    cirRecord104 = {};
    ASSERT_EQ(dmGetCirRecord(file, 104), 4);
    EXPECT_EQ(cirRecord104.i4, 4);

    TempFile mixed;
    cirRecord109 = {1, 2, 3, 4, 5, int64_t{1} << 50, -5, -300, 300};
    ASSERT_EQ(dmPutCirRecord(mixed, 109), 0);
    // A stream may hold more than the 16-bit fields take.
    ASSERT_EQ(_dmPack(mixed, "DDDDDLDDD", int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0},
                      int64_t{-1}, int64_t{2147483647}, int64_t{70000}, int64_t{-40000}),
              0);
    mixed.rewind();
    cirRecord109 = {};
    ASSERT_EQ(dmGetCirRecord(mixed, 109), 9);
    EXPECT_EQ(cirRecord109.i5, 5);
    EXPECT_EQ(cirRecord109.l1, int64_t{1} << 50);
    EXPECT_EQ(cirRecord109.s1, -5);
    EXPECT_EQ(cirRecord109.h1, -300);
    EXPECT_EQ(cirRecord109.h2, 300);
    ASSERT_EQ(dmGetCirRecord(mixed, 109), 9);
    EXPECT_EQ(cirRecord109.l1, -1);
    EXPECT_EQ(cirRecord109.s1, 2147483647);
    // Reading keeps only 16 bits: 70000 becomes 70000 - 65536 = 4464, and -40000 becomes 25536.
    EXPECT_EQ(cirRecord109.h1, 70000 - 65536);
    EXPECT_EQ(cirRecord109.h2, -40000 + 65536);
}

TEST(CircuitRecords, RecordsThatCouldNotBeReadBackAreNotWritten)
{
    // Each case sets one bad field in an otherwise zeroed record: a negative count, or i1 of 2^31,
    // just past the largest 32-bit signed value.
    const struct {
        int format;
        void (*fill)();
    } cases[] = {
        {100, [] { cirRecord100 = {}; cirRecord100.count = -1; }},
        {101, [] { cirRecord101 = {}; cirRecord101.count = -2; }},
        {102, [] { cirRecord102 = {}; cirRecord102.count2 = -1; }},
        {102, [] { cirRecord102 = {}; cirRecord102.subCount = -1; }},
        {107, [] { cirRecord107 = {}; cirRecord107.subCount = -1; }},
        {109, [] { cirRecord109 = {}; cirRecord109.i1 = int64_t{1} << 31; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        TempFile file;
        c.fill();
        clearReports();
        EXPECT_EQ(dmPutCirRecord(file, c.format), -1);
        EXPECT_EQ(dmErrorNumber, 14);
        // Only the last report is compared, because a failed put may report more than once.
        EXPECT_EQ(reports().back(), "cir_fmt = " + std::to_string(c.format));
    }
}

TEST(CircuitRecords, FormatsThatDoNotExist)
{
    TempFile file;
    // 99 and 110 fall just outside 100 to 109, and 199 and 200 lie farther out; each fails on both
    // read and write with 16, and each call reports its function's name once.
    for (int format : {99, 110, 199, 200}) {
        SCOPED_TRACE(format);
        clearReports();
        EXPECT_EQ(dmGetCirRecord(file, format), -1);
        EXPECT_EQ(dmPutCirRecord(file, format), -1);
        EXPECT_EQ(dmErrorNumber, 16);
        EXPECT_EQ(reports(), (std::vector<std::string>{"dmGetDesignData", "dmPutDesignData"}));
    }
}
