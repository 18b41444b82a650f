/*
 * Round-trips floorplan records through temporary files: each test fills a global floorplan
 * buffer, writes it, clears it and reads it back. It then checks the values, how the writer
 * normalises the buffer, and what ends the stream. Format 200 writes the same bytes as layout
 * format 2, and format 203 nests items and sub-items in heap blocks that dmFreeRecordData
 * releases. The last test covers format numbers with no floorplan meaning and an integer too wide
 * to pack.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "record_files.h"
#include "test_support.h"

using namespace ddmtest;

TEST(FloorplanRecords, PlacementIsStoredAsLayoutFormat2)
{
    DmGeoRecord2 placement{};
    std::strcpy(placement.name, "core");
    std::strcpy(placement.cellName, "block");
    placement.i3 = 3;
    placement.j2 = -2;
    placement.xStep = 7;
    placement.yStep = 100;
    placement.yCount = 2;

    TempFile layout;
    geoRecord2 = placement;
    // The same placement goes out as layout format 2 and as floorplan format 200, and the two byte
    // strings must be equal.
    ASSERT_EQ(dmPutGeoRecord(layout, 2), 0);
    TempFile floorplan;
    flpRecord200 = placement;
    ASSERT_EQ(dmPutFlpRecord(floorplan, 200), 0);
    EXPECT_EQ(hex(floorplan.bytes()), hex(layout.bytes()));
    // xStep 7 came with no xCount, so the write cleared it in the buffer.
    EXPECT_EQ(flpRecord200.xStep, 0);

    flpRecord200 = {};
    ASSERT_EQ(dmGetFlpRecord(floorplan, 200), 17);
    EXPECT_STREQ(flpRecord200.name, "core");
    EXPECT_STREQ(flpRecord200.cellName, "block");
    EXPECT_EQ(flpRecord200.i3, 3);
    EXPECT_EQ(flpRecord200.j2, -2);
    EXPECT_EQ(flpRecord200.yStep, 100);
    EXPECT_EQ(dmGetFlpRecord(floorplan, 200), 0);
}

TEST(FloorplanRecords, FixedWidthRecord)
{
    TempFile file;
    flpRecord201 = {-1, 0, 1, 2};
    ASSERT_EQ(dmPutFlpRecord(file, 201), 0);
    // Four fixed-width integers take 65 bytes, the same size as layout format 0's four.
    EXPECT_EQ(file.bytes().size(), 65u);
    flpRecord201 = {};
    ASSERT_EQ(dmGetFlpRecord(file, 201), 4);
    EXPECT_EQ(flpRecord201.i1, -1);
    EXPECT_EQ(flpRecord201.i4, 2);
}

TEST(FloorplanRecords, AreaWithTextAndExtent)
{
    TempFile file;
    char text[] = "area text";
    flpRecord202 = {};
    std::strcpy(flpRecord202.name, "zone");
    flpRecord202.text = text;
    flpRecord202.i1 = 6;
    flpRecord202.x1 = 0;
    flpRecord202.x2 = 10;
    flpRecord202.y1 = 0;
    flpRecord202.y2 = 10;
    flpRecord202.xStep = -20;
    flpRecord202.xCount = 3;
    flpRecord202.yStep = 9;
    ASSERT_EQ(dmPutFlpRecord(file, 202), 0);
    // yStep 9 came with yCount 0, so the write cleared it.
    EXPECT_EQ(flpRecord202.yStep, 0);

    flpRecord202 = {};
    file.rewind();
    ASSERT_EQ(dmGetFlpRecord(file, 202), 11);
    EXPECT_STREQ(flpRecord202.name, "zone");
    EXPECT_STREQ(flpRecord202.text, "area text");
    EXPECT_EQ(flpRecord202.i1, 6);
    // With x1 0 and xStep -20 repeated 3 times, the extent reaches 0 + (-20 × 3) = -60 on the
    // left, while bx2 stays at x2 = 10.
    EXPECT_EQ(flpRecord202.bx1, -60);
    EXPECT_EQ(flpRecord202.bx2, 10);
    EXPECT_EQ(flpRecord202.by1, 0);
    EXPECT_EQ(flpRecord202.by2, 10);
    dmFreeRecordData(202);
    // Freeing releases the text the read allocated and sets the pointer to null.
    EXPECT_EQ(flpRecord202.text, nullptr);
}

namespace {

DmFlpItem203 item(const char *name, std::vector<DmFlpSubItem203> subs)
{
    DmFlpItem203 it{};
    std::strcpy(it.name, name);
    // The text and sub-items are heap copies, so each item can be handed to flpRecord203 and
    // released by dmFreeRecordData(203).
    it.text = dmStrDup(name);
    it.subCount = static_cast<int64_t>(subs.size());
    if (!subs.empty()) {
        it.subItems = static_cast<DmFlpSubItem203 *>(std::malloc(subs.size() * sizeof(DmFlpSubItem203)));
        std::copy(subs.begin(), subs.end(), it.subItems);
    }
    return it;
}

DmFlpSubItem203 subItem(const char *name, int64_t i1)
{
    DmFlpSubItem203 s{};
    std::strcpy(s.name, name);
    std::strcpy(s.name2, "pin");
    s.i1 = i1;
    // i2 and i3 follow from i1, so the reads below can check all three values; for s2 they are 2,
    // 4 and -2.
    s.i2 = i1 * 2;
    s.i3 = -i1;
    return s;
}

}  // namespace

TEST(FloorplanRecords, ItemsWithSubItemsRoundTrip)
{
    TempFile file;
    flpRecord203 = {};
    std::strcpy(flpRecord203.name, "plan");
    flpRecord203.i1 = 1;
    flpRecord203.i2 = 2;
    flpRecord203.i3 = 3;
    flpRecord203.i6 = 6;
    DmFlpItem203 items[] = {item("first", {subItem("s1", 1), subItem("s2", 2)}), item("second", {})};
    flpRecord203.count = 2;
    // The items move into a heap block owned by the buffer, together with the pointers they hold;
    // the local array is not freed on its own.
    flpRecord203.items = static_cast<DmFlpItem203 *>(std::malloc(sizeof items));
    std::memcpy(static_cast<void *>(flpRecord203.items), items, sizeof items);
    ASSERT_EQ(dmPutFlpRecord(file, 203), 0);
    dmFreeRecordData(203);
    // Freeing also empties the buffer: items becomes null and count becomes 0.
    EXPECT_EQ(flpRecord203.items, nullptr);
    EXPECT_EQ(flpRecord203.count, 0);

    // i2 and i3 stand in the stream in the other order.
    file.rewind();
    char name[16];
    int64_t i1 = 0, second = 0, third = 0;
    ASSERT_EQ(_dmUnpack(file, "SDDD", name, sizeof name, &i1, &second, &third), 4);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(third, 2);

    file.rewind();
    ASSERT_EQ(dmGetFlpRecord(file, 203), 8);
    const DmFlpRecord203 &r = flpRecord203;
    EXPECT_STREQ(r.name, "plan");
    EXPECT_EQ(r.i2, 2);
    EXPECT_EQ(r.i3, 3);
    EXPECT_EQ(r.i6, 6);
    ASSERT_EQ(r.count, 2);
    EXPECT_STREQ(r.items[0].name, "first");
    EXPECT_STREQ(r.items[0].text, "first");
    ASSERT_EQ(r.items[0].subCount, 2);
    EXPECT_STREQ(r.items[0].subItems[1].name, "s2");
    EXPECT_STREQ(r.items[0].subItems[1].name2, "pin");
    EXPECT_EQ(r.items[0].subItems[1].i1, 2);
    EXPECT_EQ(r.items[0].subItems[1].i2, 4);
    EXPECT_EQ(r.items[0].subItems[1].i3, -2);
    EXPECT_STREQ(r.items[1].name, "second");
    EXPECT_EQ(r.items[1].subCount, 0);
    EXPECT_EQ(r.items[1].subItems, nullptr);
    dmFreeRecordData(203);
    // After the one plan the stream is at its end, so the next read returns 0.
    EXPECT_EQ(dmGetFlpRecord(file, 203), 0);
}

TEST(FloorplanRecords, FormatsThatDoNotExistAndWriteErrors)
{
    TempFile file;
    clearReports();
    // 204 is no floorplan format, and 2 is a layout format. Both calls fail with -1 and error 16,
    // and each leaves one report, in call order.
    EXPECT_EQ(dmGetFlpRecord(file, 204), -1);
    EXPECT_EQ(dmPutFlpRecord(file, 2), -1);
    EXPECT_EQ(dmErrorNumber, 16);
    EXPECT_EQ(reports(), (std::vector<std::string>{"dmGetDesignData", "dmPutDesignData"}));

    clearReports();
    // 1 << 32 does not fit the packed integer. The write fails with error 14 and leaves the
    // packer's report followed by the format's.
    flpRecord201 = {int64_t{1} << 32, 0, 0, 0};
    EXPECT_EQ(dmPutFlpRecord(file, 201), -1);
    EXPECT_EQ(dmErrorNumber, 14);
    EXPECT_EQ(reports(), (std::vector<std::string>{"_dmPack: Integer Overflow", "flp_fmt = 201"}));
}
