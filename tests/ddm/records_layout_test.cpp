/*
 * Round-trips every packed layout format through a temporary file and checks the edges of the
 * layout reader and writer. A table pairs each format with a filler for its global buffer, the
 * number of fields a read returns, and a checker. Between write and read, every buffer is flooded
 * with 0x5A, so a field the read leaves alone cannot pass. Other tests look at raw stored values
 * with _dmUnpack, the repetition the writer normalises, over-long names, reads that stop halfway,
 * unknown formats and overflow reports. Format 14's kind-3 write is compared with two plain
 * _dmPack calls over small file buffers.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "record_files.h"
#include "test_support.h"

using namespace ddmtest;

namespace {

// A layout format written from its buffer, the buffer wiped, and read back.
struct LayoutCase {
    const char *name;
    int format;
    int fields;         // what the read returns
    size_t size;        // bytes of the written record, 0 when not fixed
    // fill sets the format's global buffer before the write; check compares it after the read.
    std::function<void()> fill;
    std::function<void()> check;
};

template <typename Buffer>
void wipe(Buffer &buffer)
{
    // Every byte becomes 0x5A, so a value that reaches a check must have come from the read.
    std::memset(static_cast<void *>(&buffer), 0x5A, sizeof buffer);
}

// Where size is not 0 it is the exact byte count of the record: 33, 65 and 81 for two, four and
// five fixed-width integers, that is, 16 bytes for each integer more.
const LayoutCase layoutCases[] = {
    {"info record", 0, 4, 65,
     [] { geoRecord0 = {1, -2, 2147483647, 0}; },
     [] {
         EXPECT_EQ(geoRecord0.i1, 1);
         EXPECT_EQ(geoRecord0.i2, -2);
         // The largest signed 32-bit value still fits; OverflowIsReportedTwice shows 1 << 31
         // failing.
         EXPECT_EQ(geoRecord0.i3, 2147483647);
         EXPECT_EQ(geoRecord0.i4, 0);
     }},
    {"box repeated to the right", 1, 9, 0,
     [] {
         geoRecord1 = {};
         geoRecord1.i1 = 7;
         geoRecord1.x2 = 10;
         geoRecord1.y1 = -5;
         geoRecord1.y2 = 5;
         geoRecord1.xStep = 20;
         geoRecord1.xCount = 3;
     },
     [] {
         EXPECT_EQ(geoRecord1.i1, 7);
         EXPECT_EQ(geoRecord1.bx1, 0);
         // Repetition widens the extent: x2 10 plus xStep 20 × xCount 3 gives bx2 = 70. With no
         // yCount, by1 and by2 stay y1 and y2.
         EXPECT_EQ(geoRecord1.bx2, 70);
         EXPECT_EQ(geoRecord1.by1, -5);
         EXPECT_EQ(geoRecord1.by2, 5);
     }},
    {"box repeated to the left and down", 1, 9, 0,
     [] {
         geoRecord1 = {};
         geoRecord1.x2 = 10;
         geoRecord1.y2 = 4;
         geoRecord1.xStep = -20;
         geoRecord1.xCount = 3;
         geoRecord1.yStep = -4;
         geoRecord1.yCount = 2;
     },
     [] {
         // Negative steps grow the extent left and down: bx1 = 0 + (-20 × 3) = -60 and by1 = 0 +
         // (-4 × 2) = -8, while the far edges keep x2 and y2.
         EXPECT_EQ(geoRecord1.bx1, -60);
         EXPECT_EQ(geoRecord1.bx2, 10);
         EXPECT_EQ(geoRecord1.by1, -8);
         EXPECT_EQ(geoRecord1.by2, 4);
     }},
    {"box with a step but no repetition", 1, 9, 0,
     [] {
         geoRecord1 = {};
         geoRecord1.x2 = 10;
         geoRecord1.y2 = 10;
         geoRecord1.xStep = 5;
         geoRecord1.yStep = 6;
     },
     [] {
         // A step whose count is 0 is cleared, and the extent stays the bare box.
         EXPECT_EQ(geoRecord1.xStep, 0);
         EXPECT_EQ(geoRecord1.yStep, 0);
         EXPECT_EQ(geoRecord1.bx2, 10);
         EXPECT_EQ(geoRecord1.by2, 10);
     }},
    {"placement", 2, 17, 0,
     [] {
         geoRecord2 = {};
         std::strcpy(geoRecord2.name, "inst1");
         std::strcpy(geoRecord2.cellName, "nand2");
         geoRecord2.i1 = 1;
         geoRecord2.i7 = 7;
         geoRecord2.j1 = -1;
         geoRecord2.j4 = 4;
         geoRecord2.xStep = 5;
         geoRecord2.yStep = 8;
         geoRecord2.yCount = 2;
     },
     [] {
         EXPECT_STREQ(geoRecord2.name, "inst1");
         EXPECT_STREQ(geoRecord2.cellName, "nand2");
         EXPECT_EQ(geoRecord2.i1, 1);
         EXPECT_EQ(geoRecord2.i7, 7);
         EXPECT_EQ(geoRecord2.j1, -1);
         EXPECT_EQ(geoRecord2.j4, 4);
         // xStep 5 had no count and is cleared; yStep 8 with yCount 2 is kept.
         EXPECT_EQ(geoRecord2.xStep, 0);
         EXPECT_EQ(geoRecord2.xCount, 0);
         EXPECT_EQ(geoRecord2.yStep, 8);
         EXPECT_EQ(geoRecord2.yCount, 2);
     }},
    {"name and number", 3, 2, 0,
     [] {
         std::strcpy(geoRecord3.name, "metal1");
         geoRecord3.i1 = 31;
     },
     [] {
         EXPECT_STREQ(geoRecord3.name, "metal1");
         EXPECT_EQ(geoRecord3.i1, 31);
     }},
    {"terminal", 4, 10, 0,
     [] {
         geoRecord4 = {};
         std::strcpy(geoRecord4.name, "vdd");
         geoRecord4.i1 = 2;
         geoRecord4.x1 = 1;
         geoRecord4.x2 = 3;
         geoRecord4.y1 = 1;
         geoRecord4.y2 = 2;
         geoRecord4.yStep = 10;
         geoRecord4.yCount = 4;
     },
     [] {
         EXPECT_STREQ(geoRecord4.name, "vdd");
         EXPECT_EQ(geoRecord4.i1, 2);
         EXPECT_EQ(geoRecord4.bx1, 1);
         EXPECT_EQ(geoRecord4.bx2, 3);
         // by2 = y2 2 + yStep 10 × yCount 4 = 42.
         EXPECT_EQ(geoRecord4.by2, 42);
     }},
    {"two records with reals", 5, 15, 0,
     [] {
         // Seven integers, six more and two reals make the 15 fields. They span two packed
         // records, as MissingSecondRecordIsAReadError shows for a stream that holds only the
         // first.
         geoRecord5 = {1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, 0.25, -12.5};
     },
     [] {
         EXPECT_EQ(geoRecord5.i1, 1);
         EXPECT_EQ(geoRecord5.i7, 7);
         EXPECT_EQ(geoRecord5.j1, -1);
         EXPECT_EQ(geoRecord5.j5, -5);
         EXPECT_EQ(geoRecord5.j6, -6);
         EXPECT_EQ(geoRecord5.r1, 0.25);
         EXPECT_EQ(geoRecord5.r2, -12.5);
     }},
    {"two reals", 6, 2, 0, [] { geoRecord6 = {3.5, -0.125}; },
     [] {
         EXPECT_EQ(geoRecord6.r1, 3.5);
         EXPECT_EQ(geoRecord6.r2, -0.125);
     }},
    {"five integers", 7, 5, 0, [] { geoRecord7 = {1, 0, 3, 0, 5}; },
     [] {
         EXPECT_EQ(geoRecord7.i1, 1);
         EXPECT_EQ(geoRecord7.i2, 0);
         EXPECT_EQ(geoRecord7.i5, 5);
     }},
    {"five integers in a buffer of their own", 8, 5, 0, [] { geoRecord8 = {9, 8, 7, 6, 5}; },
     [] {
         EXPECT_EQ(geoRecord8.i1, 9);
         EXPECT_EQ(geoRecord8.i5, 5);
     }},
    {"integers and bytes", 9, 7, 0, [] { geoRecord9 = {1, 0, 3, 0xF0, 0x0F, 0, 7}; },
     [] {
         EXPECT_EQ(geoRecord9.i1, 1);
         EXPECT_EQ(geoRecord9.i2, 0);
         EXPECT_EQ(geoRecord9.i3, 3);
         EXPECT_EQ(geoRecord9.c1, 0xF0);
         EXPECT_EQ(geoRecord9.c2, 0x0F);
         EXPECT_EQ(geoRecord9.i4, 0);
         EXPECT_EQ(geoRecord9.i5, 7);
     }},
    {"two integers", 10, 2, 0, [] { geoRecord10 = {-100, 100}; },
     [] {
         EXPECT_EQ(geoRecord10.i1, -100);
         EXPECT_EQ(geoRecord10.i2, 100);
     }},
    {"kind -1 with two names", 11, 5, 0,
     [] {
         // Kind -1 carries name1, name2, i1 and i2, which makes 5 fields; kind 2 below carries
         // name3, i3 and i4, which makes 4.
         geoRecord11 = {};
         geoRecord11.kind = -1;
         std::strcpy(geoRecord11.name1, "a");
         std::strcpy(geoRecord11.name2, "b");
         geoRecord11.i1 = 1;
         geoRecord11.i2 = 2;
     },
     [] {
         EXPECT_EQ(geoRecord11.kind, -1);
         EXPECT_STREQ(geoRecord11.name1, "a");
         EXPECT_STREQ(geoRecord11.name2, "b");
         EXPECT_EQ(geoRecord11.i1, 1);
         EXPECT_EQ(geoRecord11.i2, 2);
     }},
    {"other kind with one name", 11, 4, 0,
     [] {
         geoRecord11 = {};
         geoRecord11.kind = 2;
         std::strcpy(geoRecord11.name3, "c");
         geoRecord11.i3 = 3;
         geoRecord11.i4 = 4;
     },
     [] {
         EXPECT_EQ(geoRecord11.kind, 2);
         EXPECT_STREQ(geoRecord11.name3, "c");
         EXPECT_EQ(geoRecord11.i3, 3);
         EXPECT_EQ(geoRecord11.i4, 4);
     }},
    {"two fixed-width integers", 12, 2, 33, [] { geoRecord12 = {12, -12}; },
     [] {
         EXPECT_EQ(geoRecord12.i1, 12);
         EXPECT_EQ(geoRecord12.i2, -12);
     }},
    {"five fixed-width integers", 13, 5, 81, [] { geoRecord13 = {0, 0, 0, 0, 1}; },
     [] {
         EXPECT_EQ(geoRecord13.i1, 0);
         EXPECT_EQ(geoRecord13.i5, 1);
     }},
    {"kind 3 with six reals", 14, 8, 0,
     [] { geoRecord14 = {3, 9, 1.5, 2.5, 3.5, 4.5, 5.5, -6.5}; },
     [] {
         EXPECT_EQ(geoRecord14.kind, 3);
         EXPECT_EQ(geoRecord14.i1, 9);
         EXPECT_EQ(geoRecord14.r1, 1.5);
         EXPECT_EQ(geoRecord14.r6, -6.5);
     }},
    {"other kind without reals", 14, 2, 2, [] { geoRecord14 = {1, 9, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5}; },
     [] {
         // Kind 1 leaves the six reals out, so 2 fields fit in 2 bytes, where kind 3 above writes
         // all 8.
         EXPECT_EQ(geoRecord14.kind, 1);
         EXPECT_EQ(geoRecord14.i1, 9);
     }},
    {"two reals in a buffer of their own", 15, 2, 0, [] { geoRecord15 = {-1.0, 1.0}; },
     [] {
         EXPECT_EQ(geoRecord15.r1, -1.0);
         EXPECT_EQ(geoRecord15.r2, 1.0);
     }},
    {"short name, numbers, name", 19, 6, 0,
     [] {
         geoRecord19 = {};
         std::strcpy(geoRecord19.name, "label");
         geoRecord19.i1 = 1;
         geoRecord19.i4 = 4;
         std::strcpy(geoRecord19.name2, "font");
     },
     [] {
         EXPECT_STREQ(geoRecord19.name, "label");
         EXPECT_EQ(geoRecord19.i1, 1);
         EXPECT_EQ(geoRecord19.i4, 4);
         EXPECT_STREQ(geoRecord19.name2, "font");
     }},
    {"unsigned values", 20, 7, 0, [] { geoRecord20 = {2147483647u, 0u, 1, 2, 3, 4, 5}; },
     [] {
         // 2147483647u still fits; 2147483648u fails in OverflowIsReportedTwice.
         EXPECT_EQ(geoRecord20.u1, 2147483647u);
         EXPECT_EQ(geoRecord20.u2, 0u);
         EXPECT_EQ(geoRecord20.i5, 5);
     }},
    {"box by origin and size", 21, 4, 0, [] { geoRecord21 = {10, 30, -5, 5}; },
     [] {
         // The buffer keeps both corners; StoredFormsOfTheDerivedFields shows that the stream
         // holds a size instead.
         EXPECT_EQ(geoRecord21.x1, 10);
         EXPECT_EQ(geoRecord21.x2, 30);
         EXPECT_EQ(geoRecord21.y1, -5);
         EXPECT_EQ(geoRecord21.y2, 5);
     }},
};

void wipeAll()
{
    wipe(geoRecord0);
    wipe(geoRecord1);
    wipe(geoRecord2);
    wipe(geoRecord3);
    wipe(geoRecord4);
    wipe(geoRecord5);
    wipe(geoRecord6);
    wipe(geoRecord7);
    wipe(geoRecord8);
    wipe(geoRecord9);
    wipe(geoRecord10);
    wipe(geoRecord11);
    wipe(geoRecord12);
    wipe(geoRecord13);
    wipe(geoRecord14);
    wipe(geoRecord15);
    wipe(geoRecord19);
    wipe(geoRecord20);
    wipe(geoRecord21);
}

}  // namespace

TEST(LayoutRecords, EveryPackedFormatRoundTrips)
{
    ReleaseScope release(302);
    for (const LayoutCase &c : layoutCases) {
        SCOPED_TRACE(c.name);
        clearReports();
        TempFile file;
        c.fill();
        ASSERT_EQ(dmPutGeoRecord(file, c.format), 0);
        if (c.size != 0) {
            EXPECT_EQ(file.bytes().size(), c.size);
        }
        wipeAll();
        file.rewind();
        // The read returns the table's field count. A second read must find the stream's end (0),
        // so each case writes exactly one record, and neither read may leave a report.
        EXPECT_EQ(dmGetGeoRecord(file, c.format), c.fields);
        c.check();
        EXPECT_EQ(dmGetGeoRecord(file, c.format), 0);
        EXPECT_TRUE(reports().empty());
    }
}

TEST(LayoutRecords, WritingNormalisesTheRepetitionInTheBuffer)
{
    ReleaseScope release(302);
    TempFile file;
    geoRecord2 = {};
    geoRecord2.xStep = 5;
    geoRecord2.yStep = 6;
    // A count of one is enough to keep yStep 6, while xStep 5 with no xCount is cleared.
    geoRecord2.yCount = 1;
    ASSERT_EQ(dmPutGeoRecord(file, 2), 0);
    EXPECT_EQ(geoRecord2.xStep, 0);
    EXPECT_EQ(geoRecord2.yStep, 6);
}

TEST(LayoutRecords, StoredFormsOfTheDerivedFields)
{
    ReleaseScope release(302);
    int64_t a = 0, b = 0, c = 0, d = 0;

    // Format 21 stores the size, not the far corner.
    TempFile sizes;
    geoRecord21 = {10, 30, 0, 0};
    ASSERT_EQ(dmPutGeoRecord(sizes, 21), 0);
    sizes.rewind();
    // The first three stored values are 10, 0 and 20: the width 30 − 10 stands where x2 would be.
    EXPECT_EQ(_dmUnpack(sizes, "DDDD", &a, &b, &c, &d), 4);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 20);

    // Format 14 of kind 3 takes two packed records, of any other kind one.
    TempFile kinds;
    geoRecord14 = {3, 0, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(dmPutGeoRecord(kinds, 14), 0);
    geoRecord14.kind = 1;
    ASSERT_EQ(dmPutGeoRecord(kinds, 14), 0);
    kinds.rewind();
    EXPECT_EQ(_dmUnpack(kinds, "DD", &a, &b), 2);
    EXPECT_EQ(a, 3);
    // The six reals of the kind-3 record are read past with null destinations.
    EXPECT_EQ(_dmUnpack(kinds, "FFFFFF", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 6);
    EXPECT_EQ(_dmUnpack(kinds, "DD", &a, &b), 2);
    EXPECT_EQ(a, 1);
    // After one kind-3 and one kind-1 record nothing is left, so a further unpack returns -1.
    EXPECT_EQ(_dmUnpack(kinds, "D", &a), -1);
}

TEST(LayoutRecords, InfoIsThreeRecordsOf65Bytes)
{
    ReleaseScope release(3);
    TempFile file;
    // Under release 3, three info records of 65 bytes each make the 195 bytes checked below.
    for (int64_t k = 0; k < 3; ++k) {
        geoRecord0 = {k, k + 1, -k, 1000000};
        ASSERT_EQ(dmPutGeoRecord(file, 0), 0);
    }
    EXPECT_EQ(file.bytes().size(), 195u);
    for (int64_t k = 0; k < 3; ++k) {
        ASSERT_EQ(dmGetGeoRecord(file, 0), 4);
        EXPECT_EQ(geoRecord0.i1, k);
        EXPECT_EQ(geoRecord0.i3, -k);
        EXPECT_EQ(geoRecord0.i4, 1000000);
    }
    EXPECT_EQ(dmGetGeoRecord(file, 0), 0);
}

TEST(LayoutRecords, LongTextsAreCutToTheirFields)
{
    ReleaseScope release(302);
    TempFile file;
    std::string longName(300, 'n');
    // The 300-character names are packed directly, as no buffer field can hold them.
    ASSERT_EQ(_dmPack(file, "AD", longName.c_str(), int64_t{77}), 0);
    ASSERT_EQ(_dmPack(file, "ADDDDS", longName.c_str(), int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}, "end"), 0);
    file.rewind();

    ASSERT_EQ(dmGetGeoRecord(file, 3), 2);
    // The read keeps the first 255 characters for format 3 and 39 for format 19 below, and the
    // fields after each name still read in place.
    EXPECT_EQ(std::string(geoRecord3.name), std::string(255, 'n'));
    EXPECT_EQ(geoRecord3.i1, 77);

    ASSERT_EQ(dmGetGeoRecord(file, 19), 6);
    EXPECT_EQ(std::string(geoRecord19.name), std::string(39, 'n'));
    EXPECT_EQ(geoRecord19.i4, 4);
    EXPECT_STREQ(geoRecord19.name2, "end");
}

TEST(LayoutRecords, UnterminatedNameFieldIsWrittenToItsWidth)
{
    ReleaseScope release(302);
    TempFile file;
    // name is filled to its whole size with no terminating zero; the write stops at the field
    // width, and the read gives back 39 characters.
    std::memset(geoRecord19.name, 'x', sizeof geoRecord19.name);
    geoRecord19.i1 = 5;
    std::strcpy(geoRecord19.name2, "y");
    ASSERT_EQ(dmPutGeoRecord(file, 19), 0);
    file.rewind();
    ASSERT_EQ(dmGetGeoRecord(file, 19), 6);
    EXPECT_EQ(std::string(geoRecord19.name), std::string(39, 'x'));
    EXPECT_EQ(geoRecord19.i1, 5);
}

TEST(LayoutRecords, MissingSecondRecordIsAReadError)
{
    ReleaseScope release(302);
    // The first packed record of each format, alone in the file.
    const struct {
        int format;
        std::function<void(FILE *)> writeFirst;
        const char *text;
    } cases[] = {
        {5, [](FILE *f) { _dmPack(f, "DDDDDDD", int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}, int64_t{5},
                                  int64_t{6}, int64_t{7}); }, "geo_fmt = 5"},
        {11, [](FILE *f) { _dmPack(f, "D", int64_t{-1}); }, "geo_fmt = 11"},
        {14, [](FILE *f) { _dmPack(f, "DD", int64_t{3}, int64_t{0}); }, "geo_fmt = 14"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        TempFile file;
        c.writeFirst(file);
        file.rewind();
        clearReports();
        // Each stream stops after the first packed record. The read returns -1, sets error 15 and
        // leaves only the format's report.
        EXPECT_EQ(dmGetGeoRecord(file, c.format), -1);
        EXPECT_EQ(dmErrorNumber, 15);
        EXPECT_EQ(reports(), std::vector<std::string>{c.text});
    }
}

TEST(LayoutRecords, EndOfStreamAndDamagedFirstRecord)
{
    ReleaseScope release(302);
    clearReports();
    TempFile empty;
    // An empty stream is a clean end: 0 and no report.
    EXPECT_EQ(dmGetGeoRecord(empty, 7), 0);
    EXPECT_TRUE(reports().empty());

    // A premature end in the first record is reported, then read as the
    // end of the stream.
    TempFile cut(unhex("1E 2E"));
    // The error number and the unpacker's report tell this end apart from the clean one above.
    EXPECT_EQ(dmGetGeoRecord(cut, 7), 0);
    EXPECT_EQ(dmErrorNumber, 15);
    EXPECT_EQ(reports(), std::vector<std::string>{"_dmUnpack: premature End Of File"});
}

TEST(LayoutRecords, FormatsThatDoNotExist)
{
    TempFile file;
    // The gap 16 to 18, numbers past 21 such as 23 and 99, a negative, and a cir-range number: get
    // and put each fail with -1 and error 16.
    for (int format : {16, 17, 18, 23, 99, -1, 150}) {
        SCOPED_TRACE(format);
        clearReports();
        EXPECT_EQ(dmGetGeoRecord(file, format), -1);
        EXPECT_EQ(dmPutGeoRecord(file, format), -1);
        EXPECT_EQ(dmErrorNumber, 16);
        EXPECT_EQ(reports(), (std::vector<std::string>{"dmGetDesignData", "dmPutDesignData"}));
    }
    // The failed writes left nothing in the file.
    EXPECT_EQ(file.bytes(), "");
}

TEST(LayoutRecords, OverflowIsReportedTwice)
{
    ReleaseScope release(302);
    const struct {
        int format;
        std::function<void()> fill;
        const char *text;
    } cases[] = {
        {0, [] { geoRecord0 = {0, 0, 0, int64_t{1} << 31}; }, "geo_fmt = 0"},
        {7, [] { geoRecord7 = {1, 2, int64_t{1} << 31, 0, 0}; }, "geo_fmt = 7"},
        {20, [] { geoRecord20 = {2147483648u, 0, 0, 0, 0, 0, 0}; }, "geo_fmt = 20"},
        {6, [] { geoRecord6 = {1e12, 0}; }, "geo_fmt = 6"},
        {5, [] { geoRecord5 = {}; geoRecord5.j6 = int64_t{1} << 40; }, "geo_fmt = 5"},
    };
    // Each value is too large for its field: 1 << 31 in signed fields, 2147483648u in the unsigned
    // one, a real of 1e12, and 1 << 40 in format 5's second record. Every write fails with -1 and
    // error 14, and leaves the packer's report, "Integer Overflow" even for the real, followed by
    // the format's.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        TempFile file;
        c.fill();
        clearReports();
        EXPECT_EQ(dmPutGeoRecord(file, c.format), -1);
        EXPECT_EQ(dmErrorNumber, 14);
        EXPECT_EQ(reports(), (std::vector<std::string>{"_dmPack: Integer Overflow", c.text}));
    }
}

TEST(LayoutRecords, NamesAreCutToTheLongestNameOfTheRelease)
{
    TempFile file;
    // A 20-character name written under release 3 comes back, after the scope ends, as its first
    // 14 characters.
    std::strcpy(geoRecord3.name, "a_name_of_twenty_chr");
    geoRecord3.i1 = 1;
    {
        ReleaseScope release(3);
        ASSERT_EQ(dmPutGeoRecord(file, 3), 0);
    }
    file.rewind();
    ASSERT_EQ(dmGetGeoRecord(file, 3), 2);
    EXPECT_STREQ(geoRecord3.name, "a_name_of_twen");
    EXPECT_EQ(geoRecord3.i1, 1);
}

// Format 14 of kind 3 is written in one pass when both of its records fit
// the file's buffer: the same bytes, results and reports as its records
// written one by one by the general writer, with the buffer ending
// anywhere in either record, under both packings of reals, and with a
// value that overflows in either record.
TEST(LayoutRecords, BothRecordsOfFormat14AreWrittenAsOneByOne)
{
    // Kind-3 records with ordinary, tiny and large reals, kinds that write only one record, and
    // records that overflow: 1e12 in r1, and 1 << 40 in i1.
    const std::vector<DmGeoRecord14> records{
        {3, 9, 1.5, -2.25, 0, -0.0005, 1234.567, 0},
        {1, 0, 1, 1, 1, 1, 1, 1},
        {3, 0, 0, 0, 0, 0, 0, 0},
        {3, -7, 1e12, 1, 2, 3, 4, 5},
        {3, 63, -0.5, 2147483.647, 17, -17.001, 0.125, 99.9},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {3, int64_t{1} << 40, 1, 2, 3, 4, 5, 6},
        {3, 2, 0.001, -1e-20, 1e-15, 2000, -1999.999, 3},
    };
    for (int release : {3, 302}) {
        ReleaseScope scope(release);
        // BUFSIZ and the small sizes 7, 16 and 61 put the end of the file's buffer at many points
        // inside both records.
        for (size_t bufferSize : {size_t{BUFSIZ}, size_t{7}, size_t{16}, size_t{61}}) {
            SCOPED_TRACE("release " + std::to_string(release) + ", buffer " + std::to_string(bufferSize));
            BytesFile twoParts("", bufferSize);
            BytesFile oneByOne("", bufferSize);
            // Twelve rounds of the eight records shift where each record starts relative to the
            // buffer.
            for (int round = 0; round < 12; ++round) {
                for (const DmGeoRecord14 &r : records) {
                    clearReports();
                    geoRecord14 = r;
                    const int result = dmPutGeoRecord(twoParts, 14);
                    const std::vector<std::string> reported = reports();
                    clearReports();
                    // The reference writes the same record as two plain packs, and packs the
                    // kind-3 reals only when the first pack succeeded.
                    int expected = _dmPack(oneByOne, "DD", r.kind, r.i1);
                    if (expected == 0 && r.kind == 3)
                        expected = _dmPack(oneByOne, "FFFFFF", r.r1, r.r2, r.r3, r.r4, r.r5, r.r6);
                    std::vector<std::string> expectedReports = reports();
                    // For a failed reference, the format's report is added after the packer's, as
                    // the writer under test leaves it.
                    if (expected < 0) expectedReports.push_back("geo_fmt = 14");
                    EXPECT_EQ(result, expected);
                    EXPECT_EQ(reported, expectedReports);
                }
            }
            // Both files must end with the same bytes, failed records included.
            EXPECT_EQ(hex(twoParts.bytes()), hex(oneByOne.bytes()));
        }
    }
}
