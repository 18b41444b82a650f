/*
 * Tests the streams of a checked-out cell: files opened by name inside the cell's directory
 * through dmOpenStream, written and read with dmStreamPrintf, dmStreamScanf and the record calls,
 * and closed by dmCloseStream or together with their cell by dmCheckIn. Before every test, the
 * Streams fixture makes project p with layout cells alu and ro, gives each the same 300-byte info
 * file, and checks out alu for writing and ro read-only. Open streams sit in numbered slots, and
 * when one closes, the last stream moves into the freed slot. Failures show up as a null key or
 * -1, together with dmErrorNumber and entries in reports().
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "project_fixture.h"

using namespace ddmtest;
namespace fs = std::filesystem;

namespace {

// 300 bytes: a different byte at each offset, so misplaced writes show.
std::string infoBytes()
{
    std::string bytes;
    // Byte i is 'A' + i % 26, so offset 195 holds N and offset 276 holds Q; a write at the wrong
    // offset therefore changes the compared string.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>('A' + i % 26);
    return bytes;
}

class Streams : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        DmProjectKey *project = openNewProject("p");
        ASSERT_NE(project, nullptr);
        // The info files are written before checkout, so both cells start with the same contents
        // and the read-only one can be compared after the refused writes.
        dir.write("p/layout/alu/info", infoBytes());
        dir.write("p/layout/ro/info", infoBytes());
        cell = dmCheckOut(project, "alu", "layout", 0);
        readOnly = dmCheckOut(project, "ro", "layout", DM_READ_ONLY);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(readOnly, nullptr);
    }

    std::string streamFile(const std::string &name) { return dir.path() + "/p/layout/alu/" + name; }

    DmCellKey *cell = nullptr;
    DmCellKey *readOnly = nullptr;
};
using StreamsDeathTest = Streams;

}  // namespace

TEST_F(Streams, InfoPartsAreUpdatedInPlace)
{
    // info2 is not a file of its own. Opening it for writing opens info in update mode at offset
    // 195, so the two bytes written replace bytes 195 and 196 of info.
    DmStreamKey *info2 = dmOpenStream(cell, "info2", "w");
    ASSERT_NE(info2, nullptr);
    EXPECT_STREQ(info2->mode, "rb+");
    EXPECT_STREQ(info2->name, "info2");
    EXPECT_EQ(std::ftell(info2->file), 195);
    EXPECT_EQ(dmStreamPrintf(info2, "%s", "XY"), 2);
    EXPECT_EQ(dmCloseStream(info2, DM_RELEASE), 0);

    std::string expected = infoBytes();
    expected.replace(195, 2, "XY");
    EXPECT_EQ(readFile(streamFile("info")), expected);

    DmStreamKey *info3 = dmOpenStream(cell, "info3", "r");
    ASSERT_NE(info3, nullptr);
    EXPECT_STREQ(info3->mode, "rb");
    // info3 is the part of info starting at offset 276, and opening it for reading opens info
    // read-only.
    EXPECT_EQ(std::ftell(info3->file), 276);
    // Abandoning an in-place update keeps the file.
    EXPECT_EQ(dmCloseStream(info3, DM_ABANDON), 0);
    info2 = dmOpenStream(cell, "info2", "a+");
    ASSERT_NE(info2, nullptr);
    // Abandoning a part, even one opened with a+, leaves info unchanged; abandoning an ordinary
    // written stream empties it instead.
    EXPECT_EQ(dmCloseStream(info2, DM_ABANDON), 0);
    EXPECT_EQ(readFile(streamFile("info")), expected);
}

TEST_F(Streams, ModesGetTheUntranslatedFlag)
{
    const std::pair<const char *, const char *> cases[] = {
        {"r", "rb"}, {"w", "wb"}, {"a", "ab"}, {"r+", "rb+"}, {"w+", "wb+"}, {"a+", "ab+"},
    };
    // Each mode gets a b before any plus sign, which gives the binary open modes of the C library.
    for (const auto &[given, actual] : cases) {
        DmStreamKey *stream = dmOpenStream(cell, "info", given);
        ASSERT_NE(stream, nullptr) << given;
        EXPECT_STREQ(stream->mode, actual);
        EXPECT_EQ(dmCloseStream(stream, DM_KEEP), 0);
    }
}

TEST_F(Streams, ReadOnlyCellRefusesWriting)
{
    struct Case {
        const char *name;
        const char *mode;
        const char *report;
    };
    // The last case shows that info2 requested with w is reported as r+, the mode the part is
    // opened with. Every case fails with error 4.
    const Case cases[] = {
        {"info", "w", "dmOpenStream: info: w"},
        {"mc", "a", "dmOpenStream: mc: a"},
        {"info", "r+", "dmOpenStream: info: r+"},
        {"info2", "w", "dmOpenStream: info2: r+"},
    };
    for (const auto &c : cases) {
        clearReports();
        EXPECT_EQ(dmOpenStream(readOnly, c.name, c.mode), nullptr);
        EXPECT_EQ(dmErrorNumber, 4);
        EXPECT_EQ(reports(), std::vector<std::string>{c.report});
    }
    EXPECT_EQ(readFile(dir.path() + "/p/layout/ro/info"), infoBytes());

    DmStreamKey *stream = dmOpenStream(readOnly, "info", "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(dmCloseStream(stream, DM_KEEP), 0);
}

TEST_F(Streams, OpenErrors)
{
    // A missing file opened for reading gives error 26, and a null cell key gives error 8; each
    // adds one report.
    EXPECT_EQ(dmOpenStream(cell, "nothere", "r"), nullptr);
    EXPECT_EQ(dmErrorNumber, 26);
    EXPECT_EQ(dmOpenStream(nullptr, "info", "r"), nullptr);
    EXPECT_EQ(dmErrorNumber, 8);
    EXPECT_EQ(reports(), (std::vector<std::string>{"dmOpenStream: nothere", "dmOpenStream: stream: info"}));

    // A path longer than the buffers is refused, not cut to another file.
    clearReports();
    std::string longName(1000, 'n');
    // The 1000-character name fails with error 26 and one report, and no file of any name is
    // created in the cell's directory.
    EXPECT_EQ(dmOpenStream(cell, longName.c_str(), "w"), nullptr);
    EXPECT_EQ(dmErrorNumber, 26);
    EXPECT_EQ(reports().size(), 1u);
    std::vector<std::string> entries;
    for (const auto &entry : fs::directory_iterator(dir.path() + "/p/layout/alu"))
        entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"info"});
}

TEST_F(Streams, NamesOutsideTheCellAreRefused)
{
    dir.write("p/layout/secret", "view file");
    dir.write("p/layout/alu/sub/data", "in the cell");
    const std::string absolute = dir.path() + "/p/layout/secret";
    // The empty name, names that climb out with .., sub/.. which resolves to the cell directory
    // itself, and an absolute path all fail with error 22 and one report carrying the name.
    for (const std::string &name : {std::string(""), std::string(".."), std::string("../secret"),
                                    std::string("sub/../../secret"), std::string("sub/.."), absolute}) {
        clearReports();
        EXPECT_EQ(dmOpenStream(cell, name.c_str(), "w"), nullptr) << name;
        EXPECT_EQ(dmErrorNumber, 22) << name;
        EXPECT_EQ(reports(), std::vector<std::string>{"dmOpenStream: " + name});
    }
    EXPECT_EQ(readFile(dir.path() + "/p/layout/secret"), "view file");

    // A name that only looks alike, and a file below the cell, are streams.
    for (const char *name : {"..x", "sub/data", "a..b"}) {
        DmStreamKey *stream = dmOpenStream(cell, name, "a");
        ASSERT_NE(stream, nullptr) << name;
        EXPECT_EQ(dmCloseStream(stream, DM_KEEP), 0);
    }
    EXPECT_EQ(readFile(streamFile("sub/data")), "in the cell");
}

TEST_F(Streams, AbandonEmptiesWrittenStreams)
{
    dir.write("p/layout/alu/term", "old terminals");
    DmStreamKey *written = dmOpenStream(cell, "box", "w");
    DmStreamKey *appended = dmOpenStream(cell, "term", "a");
    DmStreamKey *read = dmOpenStream(cell, "info", "r");
    ASSERT_TRUE(written != nullptr && appended != nullptr && read != nullptr);
    EXPECT_GT(dmStreamPrintf(written, "box %d\n", 1), 0);
    EXPECT_GT(dmStreamPrintf(appended, "more\n"), 0);

    // Abandoning truncates each stream opened for writing or appending, including the old
    // terminals already in term, but keeps the file itself. The stream opened for reading closes
    // without changing its file.
    EXPECT_EQ(dmCloseStream(written, DM_ABANDON), 0);
    EXPECT_EQ(dmCloseStream(appended, DM_ABANDON), 0);
    EXPECT_EQ(dmCloseStream(read, DM_ABANDON), 0);
    EXPECT_TRUE(fs::exists(streamFile("box")));
    EXPECT_EQ(fs::file_size(streamFile("box")), 0u);
    EXPECT_EQ(fs::file_size(streamFile("term")), 0u);
    EXPECT_EQ(readFile(streamFile("info")), infoBytes());
}

TEST_F(Streams, CloseErrorsKeepTheStreamOpen)
{
    DmStreamKey *stream = dmOpenStream(cell, "nor", "w");
    ASSERT_NE(stream, nullptr);
    // Mode 3 is not a close mode: the call fails with error 3 and the stream stays usable, so the
    // printf after it returns its 10 characters and they reach the file.
    EXPECT_EQ(dmCloseStream(stream, 3), -1);
    EXPECT_EQ(dmErrorNumber, 3);
    EXPECT_EQ(dmStreamPrintf(stream, "still open"), 10);
    EXPECT_EQ(dmCloseStream(stream, DM_RELEASE), 0);
    EXPECT_EQ(readFile(streamFile("nor")), "still open");

    EXPECT_EQ(dmCloseStream(nullptr, DM_RELEASE), -1);
    EXPECT_EQ(dmErrorNumber, 8);
    // Closing twice is a bad key, not a second fclose.
    EXPECT_EQ(dmCloseStream(stream, DM_RELEASE), -1);
    EXPECT_EQ(dmErrorNumber, 8);
    EXPECT_EQ(reports(), (std::vector<std::string>{"dmCloseStream", "dmCloseStream", "dmCloseStream"}));
}

TEST_F(Streams, FailedCloseReportsAndAllowsASecondClose)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The symlink makes the stream open /dev/full, where writes are buffered and the flush on
    // close fails with error 1. The failed close leaves the key valid, so the second close returns
    // 0.
    fs::create_symlink("/dev/full", streamFile("full"));
    DmStreamKey *stream = dmOpenStream(cell, "full", "w");
    ASSERT_NE(stream, nullptr);
    dmStreamPrintf(stream, "data that cannot be flushed");
    EXPECT_EQ(dmCloseStream(stream, DM_RELEASE), -1);
    EXPECT_EQ(dmErrorNumber, 1);
    EXPECT_EQ(dmCloseStream(stream, DM_RELEASE), 0);

    // Through check-in the stream goes with its cell key.
    stream = dmOpenStream(cell, "full", "w");
    ASSERT_NE(stream, nullptr);
    dmStreamPrintf(stream, "data that cannot be flushed");
    clearReports();
    // Check-in still returns 0 when closing the cell's stream fails; only the report remains, and
    // the key is gone afterwards.
    EXPECT_EQ(dmCheckIn(cell, DM_RELEASE), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{"dmCloseStream"});
    EXPECT_EQ(dmCloseStream(stream, DM_RELEASE), -1);
    EXPECT_EQ(dmErrorNumber, 8);
}

TEST_F(Streams, PrintfAndScanf)
{
    DmStreamKey *out = dmOpenStream(cell, "annotations", "w");
    ASSERT_NE(out, nullptr);
    // The count 9 covers the characters of 42 label and the newline. At the end of the file, scanf
    // returns EOF.
    EXPECT_EQ(dmStreamPrintf(out, "%d %s\n", 42, "label"), 9);
    EXPECT_EQ(dmCloseStream(out, DM_RELEASE), 0);

    DmStreamKey *in = dmOpenStream(cell, "annotations", "r");
    ASSERT_NE(in, nullptr);
    int number = 0;
    char word[16] = "";
    EXPECT_EQ(dmStreamScanf(in, "%d %15s", &number, word), 2);
    EXPECT_EQ(number, 42);
    EXPECT_STREQ(word, "label");
    EXPECT_EQ(dmStreamScanf(in, "%d", &number), EOF);
    EXPECT_EQ(dmCloseStream(in, DM_RELEASE), 0);
}

TEST_F(Streams, CheckInClosesTheCellStreamsWithItsMode)
{
    DmStreamKey *kept = dmOpenStream(cell, "mc", "w");
    DmStreamKey *other = dmOpenStream(readOnly, "info", "r");
    ASSERT_TRUE(kept != nullptr && other != nullptr);
    dmStreamPrintf(kept, "placed");
    // Check-in with DM_KEEP closes the cell's streams and keeps what they wrote, and the key is
    // refused afterwards. Check-in with DM_ABANDON empties the written file.
    EXPECT_EQ(dmCheckIn(cell, DM_KEEP), 0);
    EXPECT_EQ(readFile(streamFile("mc")), "placed");
    EXPECT_EQ(dmCloseStream(kept, DM_KEEP), -1);

    DmStreamKey *abandoned = dmOpenStream(cell, "mc", "w");
    ASSERT_NE(abandoned, nullptr);
    dmStreamPrintf(abandoned, "placed again");
    EXPECT_EQ(dmCheckIn(cell, DM_ABANDON), 0);
    EXPECT_EQ(fs::file_size(streamFile("mc")), 0u);

    // Streams of other cells stay open.
    EXPECT_EQ(other->index, 0);
    EXPECT_EQ(dmCloseStream(other, DM_KEEP), 0);
}

TEST_F(Streams, ReleasedSlotsTakeTheLastStream)
{
    DmStreamKey *a = dmOpenStream(cell, "info", "r");
    DmStreamKey *b = dmOpenStream(cell, "info", "r");
    DmStreamKey *c = dmOpenStream(cell, "info", "r");
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    // c moves from slot 2 into a's slot 0, while b stays in slot 1. dmCloseCellStreams then closes
    // both, so their keys are refused.
    EXPECT_EQ(c->index, 2);
    EXPECT_EQ(dmCloseStream(a, DM_KEEP), 0);
    EXPECT_EQ(c->index, 0);
    EXPECT_EQ(b->index, 1);
    dmCloseCellStreams(cell, DM_KEEP);
    EXPECT_EQ(dmCloseStream(b, DM_KEEP), -1);
    EXPECT_EQ(dmCloseStream(c, DM_KEEP), -1);
}

TEST_F(Streams, BufferedOutputFollowsItsStreamToAnotherSlot)
{
    DmStreamKey *a = dmOpenStream(cell, "a", "w");
    DmStreamKey *b = dmOpenStream(cell, "b", "w");
    DmStreamKey *c = dmOpenStream(cell, "c", "w");
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    dmStreamPrintf(a, "a1");
    dmStreamPrintf(b, "b1");
    dmStreamPrintf(c, "c1");
    // c moves into a's slot, and later into b's place as the last one.
    EXPECT_EQ(dmCloseStream(a, DM_KEEP), 0);
    dmStreamPrintf(c, " c2");
    dmStreamPrintf(b, " b2");
    EXPECT_EQ(dmCloseStream(b, DM_KEEP), 0);
    dmStreamPrintf(c, " c3");
    EXPECT_EQ(dmCloseStream(c, DM_KEEP), 0);
    // Each file holds all of its stream's writes in order, so output buffered before a move stays
    // with the stream that wrote it.
    EXPECT_EQ(readFile(streamFile("a")), "a1");
    EXPECT_EQ(readFile(streamFile("b")), "b1 b2");
    EXPECT_EQ(readFile(streamFile("c")), "c1 c2 c3");
}

TEST_F(Streams, ManyRecordsReadBackAsWritten)
{
    // Far more than one buffer of the stream's file.
    constexpr int count = 20000;
    // Builds record k from k alone; it is used both to write the record and to rebuild the
    // expected values when reading. xStep is 0 whenever xCount is.
    auto fill = [](int k) {
        geoRecord2 = {};
        std::snprintf(geoRecord2.name, sizeof geoRecord2.name, "inst_%d", k);
        std::snprintf(geoRecord2.cellName, sizeof geoRecord2.cellName, "cell%d", k % 7);
        geoRecord2.j1 = -1000 * k;
        geoRecord2.j2 = 1000 * k + 17;
        geoRecord2.i1 = k % 2;
        geoRecord2.i4 = 123456 * (k % 100) - 5000000;
        geoRecord2.xCount = k % 3;
        geoRecord2.xStep = k % 3 == 0 ? 0 : 2500;
    };
    DmStreamKey *out = dmOpenStream(cell, "mc", "w");
    ASSERT_NE(out, nullptr);
    for (int k = 0; k < count; ++k) {
        fill(k);
        ASSERT_EQ(dmPutDesignData(out, 2), 0) << k;
    }
    ASSERT_EQ(dmCloseStream(out, DM_KEEP), 0);
    EXPECT_GT(fs::file_size(streamFile("mc")), 256u * 1024u);

    DmStreamKey *in = dmOpenStream(cell, "mc", "r");
    ASSERT_NE(in, nullptr);
    for (int k = 0; k < count; ++k) {
        // Each format-2 read returns 17, and the read after the last record returns 0 without a
        // report.
        ASSERT_EQ(dmGetDesignData(in, 2), 17) << k;
        const DmGeoRecord2 read = geoRecord2;
        fill(k);
        ASSERT_STREQ(read.name, geoRecord2.name);
        ASSERT_STREQ(read.cellName, geoRecord2.cellName);
        ASSERT_EQ(read.j1, geoRecord2.j1);
        ASSERT_EQ(read.j2, geoRecord2.j2);
        ASSERT_EQ(read.i1, geoRecord2.i1);
        ASSERT_EQ(read.i4, geoRecord2.i4);
        ASSERT_EQ(read.xCount, geoRecord2.xCount);
        ASSERT_EQ(read.xStep, geoRecord2.xStep);
    }
    EXPECT_EQ(dmGetDesignData(in, 2), 0);
    EXPECT_EQ(dmCloseStream(in, DM_KEEP), 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(StreamsDeathTest, The801stStreamIsFatal)
{
    // DM_MAXSTREAMS opens succeed, and one more ends the process with code 2 and the fatal message
    // from _dmMk_streamkey.
    for (int i = 0; i < DM_MAXSTREAMS; ++i) ASSERT_NE(dmOpenStream(cell, "info", "r"), nullptr) << i;
    EXPECT_EXIT(dmOpenStream(cell, "info", "r"), ::testing::ExitedWithCode(2),
                "fatal error in function _dmMk_streamkey: too many open streams");
}
