// Layout format 22, the record kept as a line of text.
#include <cstring>
#include <string>

#include "record_files.h"
#include "test_support.h"

using namespace ddmtest;

namespace {

// Zero-fills the whole field, then copies at most size - 1 bytes, so the field stays terminated
// even when the text is longer than it.
void setText(char *field, size_t size, const std::string &text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// Writes one record of each kind into the same file and compares the whole file at the end. Kind 9
// writes only its number and a blank, with no newline.
TEST(LayoutTextRecords, EveryKindIsWrittenAsItsLine)
{
    TempFile file;
    geoRecord22.kind = 0;
    geoRecord22.a = -5;
    geoRecord22.b = int64_t{1} << 40;
    ASSERT_EQ(dmPutGeoRecord(file, 22), 0);

    geoRecord22.kind = 1;
    geoRecord22.r1 = 1.5;
    geoRecord22.r2 = -2;
    // Reals come out as the expected line shows: 1.0 / 3 as 0.33333333 and 1e20 as 1e+20.
    geoRecord22.r3 = 1.0 / 3;
    geoRecord22.r4 = 1e20;
    geoRecord22.n = 7;
    ASSERT_EQ(dmPutGeoRecord(file, 22), 0);

    geoRecord22.kind = 2;
    geoRecord22.r1 = 1;
    geoRecord22.r2 = 2;
    geoRecord22.r5 = 5;
    geoRecord22.r6 = 6;
    setText(geoRecord22.text, sizeof geoRecord22.text, "some text, with blanks");
    ASSERT_EQ(dmPutGeoRecord(file, 22), 0);

    geoRecord22.kind = 3;
    // Blanks, the tab and the DEL byte each become an underscore in the record itself, as the
    // check on t1 shows. The empty t2 is written as a lone tilde.
    setText(geoRecord22.t1, sizeof geoRecord22.t1, "a b\tc\x7F");
    setText(geoRecord22.t2, sizeof geoRecord22.t2, "");
    setText(geoRecord22.t3, sizeof geoRecord22.t3, "x");
    geoRecord22.n = 4;
    geoRecord22.r1 = 0.5;
    geoRecord22.r2 = 0.25;
    geoRecord22.r3 = 3;
    geoRecord22.r4 = 4;
    ASSERT_EQ(dmPutGeoRecord(file, 22), 0);
    EXPECT_STREQ(geoRecord22.t1, "a_b_c_");

    geoRecord22.kind = 9;
    ASSERT_EQ(dmPutGeoRecord(file, 22), 0);

    EXPECT_EQ(file.bytes(),
              "0 -5 1099511627776\n"
              "1 1.5 -2 0.33333333 1e+20 7\n"
              "2 1 2 5 6 ~some text, with blanks~\n"
              "3 a_b_c_ ~ 4 0.5 0.25 3 4 x\n"
              "9 ");
}

// Each read returns the number of items it took from the line: 2 for kind 0, 5 for kinds 1 and 2,
// and 8 for kind 3 with its last text.
TEST(LayoutTextRecords, EveryKindIsReadBack)
{
    TempFile file("0 -5 1099511627776\n"
                  "1 1.5 -2 0.33333333 1e+20 7\n"
                  "2 1 2 5 6 ~some text, with blanks~\n"
                  "3 a_b ~ 4 0.5 0.25 3 4 x\n"
                  "9 3 t ~ 1 1 2 3 4 ~\n");
    clearReports();

    ASSERT_EQ(dmGetGeoRecord(file, 22), 2);
    EXPECT_EQ(geoRecord22.kind, 0);
    EXPECT_EQ(geoRecord22.a, -5);
    EXPECT_EQ(geoRecord22.b, int64_t{1} << 40);

    ASSERT_EQ(dmGetGeoRecord(file, 22), 5);
    EXPECT_EQ(geoRecord22.kind, 1);
    EXPECT_EQ(geoRecord22.r1, 1.5);
    // The value read back is the printed 0.33333333, not 1.0 / 3.
    EXPECT_EQ(geoRecord22.r3, 0.33333333);
    EXPECT_EQ(geoRecord22.r4, 1e20);
    EXPECT_EQ(geoRecord22.n, 7);

    ASSERT_EQ(dmGetGeoRecord(file, 22), 5);
    EXPECT_EQ(geoRecord22.kind, 2);
    EXPECT_EQ(geoRecord22.r2, 2);
    EXPECT_EQ(geoRecord22.r5, 5);
    EXPECT_EQ(geoRecord22.r6, 6);
    EXPECT_STREQ(geoRecord22.text, "some text, with blanks");

    ASSERT_EQ(dmGetGeoRecord(file, 22), 8);
    EXPECT_EQ(geoRecord22.kind, 3);
    EXPECT_STREQ(geoRecord22.t1, "a_b");
    EXPECT_STREQ(geoRecord22.t2, "");
    EXPECT_EQ(geoRecord22.n, 4);
    EXPECT_EQ(geoRecord22.r4, 4);
    EXPECT_STREQ(geoRecord22.t3, "x");

    // An unknown kind is only the kind; its line goes on with the next one.
    ASSERT_EQ(dmGetGeoRecord(file, 22), 1);
    EXPECT_EQ(geoRecord22.kind, 9);
    // Reading goes on at the 3 on the kind-9 line: t1 is t, the first tilde gives an empty t2, and
    // the trailing tilde an empty t3.
    ASSERT_EQ(dmGetGeoRecord(file, 22), 8);
    EXPECT_STREQ(geoRecord22.t1, "t");
    EXPECT_STREQ(geoRecord22.t3, "");

    EXPECT_EQ(dmGetGeoRecord(file, 22), 0);
    EXPECT_TRUE(reports().empty());
}

TEST(LayoutTextRecords, LastTextOfKind3IsOptionalOnItsLine)
{
    // t3 is filled with stale text first, so finding it empty after a 7-item read shows that the
    // reader clears it when the line ends without it. The last line, which has no newline, reads
    // the same way.
    std::strcpy(geoRecord22.t3, "stale");
    TempFile file("3 name ~ 1 1 2 3 4\n"
                  "0 5 6\n"
                  "3 name ~ 1 1 2 3 4");
    ASSERT_EQ(dmGetGeoRecord(file, 22), 7);
    EXPECT_STREQ(geoRecord22.t1, "name");
    EXPECT_STREQ(geoRecord22.t2, "");
    EXPECT_STREQ(geoRecord22.t3, "");
    // The next line is a record of its own, not the text missing above.
    ASSERT_EQ(dmGetGeoRecord(file, 22), 2);
    EXPECT_EQ(geoRecord22.a, 5);
    ASSERT_EQ(dmGetGeoRecord(file, 22), 7);
    EXPECT_EQ(dmGetGeoRecord(file, 22), 0);
}

TEST(LayoutTextRecords, OverlongTextsAreCutAndSkipped)
{
    std::string word(300, 'w');
    std::string tail(500, 't');
    std::string text(1500, 'x');
    TempFile file("3 " + word + " " + word + " 1 1 2 3 4 " + tail + "\n" + "2 1 2 3 4 ~" + text + "~\n" + "0 1 2\n");

    // Words of 300 letters are cut to 255 and the rest of each word is skipped, so n still reads
    // as 1. The 500-letter tail keeps 491 letters, and the 1500-letter text of the next record
    // keeps 1023.
    ASSERT_EQ(dmGetGeoRecord(file, 22), 8);
    EXPECT_EQ(std::string(geoRecord22.t1), std::string(255, 'w'));
    EXPECT_EQ(std::string(geoRecord22.t2), std::string(255, 'w'));
    EXPECT_EQ(geoRecord22.n, 1);
    EXPECT_EQ(std::string(geoRecord22.t3), std::string(491, 't'));

    ASSERT_EQ(dmGetGeoRecord(file, 22), 5);
    EXPECT_EQ(std::string(geoRecord22.text), std::string(1023, 'x'));

    ASSERT_EQ(dmGetGeoRecord(file, 22), 2);
    EXPECT_EQ(geoRecord22.b, 2);
}

TEST(LayoutTextRecords, LinesWithMissingItemsAreReadErrors)
{
    const char *lines[] = {
        "1 1.5 2\n",
        "0 7\n",
        "2 1 2 3 4 no tildes\n",
        "3 a b 1 2\n",
        "kind\n",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        clearReports();
        TempFile file(line);
        // A line too short for its kind, a kind 2 line without tildes, and a word in place of a
        // kind all fail with -1, error 15 and one report naming the format.
        EXPECT_EQ(dmGetGeoRecord(file, 22), -1);
        EXPECT_EQ(dmErrorNumber, 15);
        EXPECT_EQ(reports(), std::vector<std::string>{"geo_fmt = 22"});
    }
}
