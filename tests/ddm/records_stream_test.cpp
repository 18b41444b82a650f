// dmGetDesignData and dmPutDesignData: streams of a project's cells,
// read and written under the project's release settings.
#include <string>
#include <vector>

#include "record_files.h"
#include "test_support.h"

using namespace ddmtest;

// Release 3 writes 1.25 in the older packing, and releases 301 and 302 both write it in the newer
// one, so the stream's own release decides the bytes, not the scope's 302.
TEST(DesignDataStreams, ProjectReleaseDecidesThePacking)
{
    ReleaseScope restore(302);
    const struct {
        int release;
        const char *bytes;
    } cases[] = {
        {3, "25 7F"},  // 1.25 as 1250 thousandths: digits 2 5 7
        {301, "1E C1 EF"},
        {302, "1E C1 EF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.release);
        TempFile file;
        StreamOver stream(file, c.release);
        geoRecord6 = {1.25, 0};
        ASSERT_EQ(dmPutDesignData(stream.key(), 6), 0);
        EXPECT_EQ(hex(file.bytes()), c.bytes);
        // Cleared so that the check on r1 can pass only if the read filled it in; the result 2 is
        // the number of values read.
        geoRecord6 = {};
        ASSERT_EQ(dmGetDesignData(stream.key(), 6), 2);
        EXPECT_EQ(geoRecord6.r1, 1.25);
    }
}

// Formats 10, 104 and 201 reach geoRecord10, cirRecord104 and flpRecord201 in turn, and each read
// returns that format's count of values: 2, 4 and 4.
TEST(DesignDataStreams, EachViewIsReachedByItsFormats)
{
    ReleaseScope restore(302);
    TempFile file;
    StreamOver stream(file, 302);
    geoRecord10 = {1, 2};
    cirRecord104 = {3, 4, 5, 6};
    flpRecord201 = {7, 8, 9, 10};
    ASSERT_EQ(dmPutDesignData(stream.key(), 10), 0);
    ASSERT_EQ(dmPutDesignData(stream.key(), 104), 0);
    ASSERT_EQ(dmPutDesignData(stream.key(), 201), 0);

    // Without the rewind, the reads would start at the end of what was just written.
    file.rewind();
    geoRecord10 = {};
    cirRecord104 = {};
    flpRecord201 = {};
    EXPECT_EQ(dmGetDesignData(stream.key(), 10), 2);
    EXPECT_EQ(dmGetDesignData(stream.key(), 104), 4);
    EXPECT_EQ(dmGetDesignData(stream.key(), 201), 4);
    EXPECT_EQ(geoRecord10.i2, 2);
    EXPECT_EQ(cirRecord104.i4, 6);
    EXPECT_EQ(flpRecord201.i4, 10);
    clearReports();
    // A stream ending exactly after a record.
    EXPECT_EQ(dmGetDesignData(stream.key(), 201), 0);
    EXPECT_TRUE(reports().empty());
}

// Formats 17, 110 and 299 are reported by function name alone, while 350, 300 and -1 also carry
// the number. Every case fails with error 16 and writes nothing, as the empty file at the end
// shows.
TEST(DesignDataStreams, FormatErrorsNameTheFormat)
{
    ReleaseScope restore(302);
    TempFile file;
    StreamOver stream(file, 302);
    const struct {
        int format;
        const char *get;
        const char *put;
    } cases[] = {
        {17, "dmGetDesignData", "dmPutDesignData"},
        {110, "dmGetDesignData", "dmPutDesignData"},
        {299, "dmGetDesignData", "dmPutDesignData"},
        {350, "dmGetDesignData: 350", "dmPutDesignData: 350"},
        {300, "dmGetDesignData: 300", "dmPutDesignData: 300"},
        {-1, "dmGetDesignData: -1", "dmPutDesignData: -1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        clearReports();
        EXPECT_EQ(dmGetDesignData(stream.key(), c.format), -1);
        EXPECT_EQ(dmErrorNumber, 16);
        EXPECT_EQ(dmPutDesignData(stream.key(), c.format), -1);
        EXPECT_EQ(dmErrorNumber, 16);
        EXPECT_EQ(reports(), (std::vector<std::string>{c.get, c.put}));
    }
    EXPECT_EQ(file.bytes(), "");
}

// Cell information takes a shorter way from dmPutDesignData to its
// writer than other formats; what it writes and reports is the layout
// routine's all the same, and the stream's release still takes effect.
TEST(DesignDataStreams, CellInformationIsWrittenAsByTheLayoutRoutine)
{
    // The expected bytes and reports come from calling dmPutGeoRecord on a file of its own. Values
    // one past the 32-bit range overflow, and both paths fail the same way, with error 14 through
    // the stream.
    ReleaseScope restore(302);
    constexpr int64_t largest = 2147483647;
    const struct {
        DmGeoRecord0 record;
        int result;
        std::vector<std::string> reports;
    } cases[] = {
        {{0, 0, 0, 0}, 0, {}},
        {{largest, -largest, largest, -largest}, 0, {}},
        {{-1, 13, -2197, 28561}, 0, {}},
        {{largest + 1, 0, 0, 0}, -1, {"_dmPack: Integer Overflow", "geo_fmt = 0"}},
        {{0, 0, 0, -largest - 1}, -1, {"_dmPack: Integer Overflow", "geo_fmt = 0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record.i1);
        SCOPED_TRACE(c.record.i4);
        TempFile expected;
        geoRecord0 = c.record;
        clearReports();
        ASSERT_EQ(dmPutGeoRecord(expected, 0), c.result);
        ASSERT_EQ(reports(), c.reports);

        for (int release : {3, 302}) {
            SCOPED_TRACE(release);
            // The scope starts from the other release, so the checks on ddm::release and
            // ddm::newRealPacking below can pass only if the stream put its own release in force.
            ReleaseScope before(release == 3 ? 302 : 3);
            TempFile file;
            StreamOver stream(file, release);
            clearReports();
            EXPECT_EQ(dmPutDesignData(stream.key(), 0), c.result);
            EXPECT_EQ(reports(), c.reports);
            if (c.result < 0) {
                EXPECT_EQ(dmErrorNumber, 14);
            }
            EXPECT_EQ(hex(file.bytes()), hex(expected.bytes()));
            // The stream's release is in force after the record.
            EXPECT_EQ(ddm::release, release);
            // Releases above 100 use the newer packing of reals, so 302 gives true here and 3
            // gives false.
            EXPECT_EQ(ddm::newRealPacking, release > 100);
        }
    }
}
