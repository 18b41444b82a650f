// The text form read back: text -> stream -> text gives the same bytes for
// every record format, and on every stream of a generated project the
// stream written back is the stream that was read.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox.h"

using namespace celldumptest;
namespace fs = std::filesystem;

namespace {

// A format number and its records as text, each line without its newline.
struct FormatCase {
    int format;
    std::vector<std::string> lines;
};

// Each format with values that exercise its fields: signs, the largest
// values the stream holds, reals, escapes in names, every kind of the
// formats whose fields depend on it, nested records.
const FormatCase formatCases[] = {
    {0, {"0 i1=1 i2=-2 i3=0 i4=2147483647", "0 i1=0 i2=0 i3=0 i4=0"}},
    {1, {"1 i1=3 x1=0 x2=10 y1=-5 y2=5 xStep=20 xCount=3 yStep=0 yCount=0",
         "1 i1=1 x1=-10 x2=0 y1=0 y2=5 xStep=0 xCount=0 yStep=-7 yCount=2"}},
    {2, {"2 name=\"I1\" cellName=\"inv\" i1=1 i2=1 i3=0 i4=40 i5=0 i6=1 i7=-30 j1=0 j2=10 j3=0 j4=20 xStep=10 "
         "xCount=2 yStep=0 yCount=0"}},
    {3, {R"(3 name="a \"quoted\" name\\with\001control\177 and blanks" i1=7)", "3 name=\"\" i1=0"}},
    {4, {"4 name=\"vdd\" i1=1 x1=0 x2=180 y1=220 y2=240 xStep=0 xCount=0 yStep=5 yCount=2"}},
    {5, {"5 i1=1 i2=2 i3=3 i4=4 i5=5 i6=6 i7=7 j1=-1 j2=-2 j3=0 j4=0 j5=5 j6=6 r1=1.25 r2=-0.05",
         "5 i1=0 i2=0 i3=0 i4=0 i5=0 i6=0 i7=0 j1=0 j2=0 j3=0 j4=0 j5=0 j6=0 r1=0 r2=12345.678"}},
    {6, {"6 r1=0.1 r2=-2.5"}},
    {7, {"7 i1=1 i2=2 i3=3 i4=4 i5=5"}},
    {8, {"8 i1=-1 i2=-2 i3=-3 i4=-4 i5=-5"}},
    {9, {"9 i1=1 i2=2 i3=3 c1=255 c2=0 i4=4 i5=5"}},
    {10, {"10 i1=-1 i2=1"}},
    {11, {"11 kind=-1 name1=\"n1\" name2=\"n2\" i1=1 i2=2", "11 kind=4 name3=\"n3\" i3=3 i4=4"}},
    {12, {"12 i1=0 i2=-2147483647"}},
    {13, {"13 i1=8 i2=6 i3=0 i4=0 i5=1"}},
    {14, {"14 kind=3 i1=1 r1=0.5 r2=1.5 r3=-2.25 r4=0 r5=100 r6=0.75", "14 kind=1 i1=2"}},
    {15, {"15 r1=2.5 r2=0"}},
    {19, {"19 name=\"thirty-nine characters, the longest...\" i1=1 i2=2 i3=3 i4=4 name2=\"second\""}},
    {20, {"20 u1=2147483647 u2=0 i1=1 i2=2 i3=3 i4=4 i5=5"}},
    {21, {"21 x1=10 x2=30 y1=-10 y2=0"}},
    {22, {"22 kind=0 a=5 b=-6", "22 kind=1 r1=1.5 r2=2 r3=0.125 r4=-3 n=7",
          "22 kind=2 r1=90 r2=230 r5=0.5 r6=0.5 text=\"inv of the sample design\"",
          "22 kind=3 t1=\"net_a\" t2=\"\" n=2 r1=1 r2=2 r3=3 r4=4 t3=\"x\"", "22 kind=9"}},
    {100, {"100 cellName=\"inv\" name2=\"x1\" i1=0 text=\"a text\" count=1 list1=[0] list2=[3]",
           "100 cellName=\"nand\" name2=\"x2\" i1=1 text=\"\" count=0 list1=[] list2=[]"}},
    {101, {"101 name=\"a\" text=\"\" count=2 list1=[1,2] list2=[3,-4]"}},
    {102, {"102 name=\"top\" text=\"t\" count1=1 list1a=[1] list1b=[2] name2=\"n2\" count2=0 list2a=[] list2b=[] "
           "count3=1 list3a=[5] list3b=[6] subCount=2 subs=[{name=\"s1\" text=\"\" count1=0 list1a=[] list1b=[] "
           "name2=\"\" count2=0 list2a=[] list2b=[] count3=0 list3a=[] list3b=[] subCount=1 subs=[{name=\"s11\" "
           "text=\"deep\" count1=0 list1a=[] list1b=[] name2=\"\" count2=1 list2a=[7] list2b=[8] count3=0 "
           "list3a=[] list3b=[] subCount=0 subs=[]}]},{name=\"s2\" text=\"\" count1=0 list1a=[] list1b=[] "
           "name2=\"\" count2=0 list2a=[] list2b=[] count3=0 list3a=[] list3b=[] subCount=0 subs=[]}]"}},
    {103, {"103 length=3 data=00ff7f"}},
    {104, {"104 i1=1 i2=2 i3=3 i4=4"}},
    {105, {"105 length=1 data=0a"}},
    {106, {"106 length=32 data=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
           "106 length=2 data=2020"}},
    {107, {"107 i1=1 name=\"root\" text=\"\" name2=\"r\" count1=1 list1a=[1] list1b=[2] count2=0 list2a=[] "
           "list2b=[] subCount=1 subs=[{i1=2 name=\"leaf\" text=\"t\" name2=\"\" count1=0 list1a=[] list1b=[] "
           "count2=1 list2a=[-3] list2b=[4] subCount=0 subs=[]}]"}},
    {108, {"108 name=\"n\" text=\"\" count1=0 list1a=[] list1b=[] name2=\"\" count2=0 list2a=[] list2b=[] count3=0 "
           "list3a=[] list3b=[] subCount=2"}},
    {109, {"109 i1=1 i2=2 i3=3 i4=4 i5=5 l1=-9223372036854775807 s1=-2147483647 h1=32767 h2=-32768"}},
    {200, {"200 name=\"F1\" cellName=\"inv\" i1=0 i2=1 i3=0 i4=0 i5=0 i6=1 i7=0 j1=0 j2=1 j3=0 j4=1 xStep=0 "
           "xCount=0 yStep=0 yCount=0"}},
    {201, {"201 i1=0 i2=70 i3=0 i4=240"}},
    {202, {"202 name=\"area\" text=\"room\" i1=1 x1=0 x2=10 y1=0 y2=10 xStep=3 xCount=1 yStep=0 yCount=0"}},
    {203, {"203 name=\"plan\" i1=1 i2=2 i3=3 i4=4 i5=5 i6=6 count=2 items=[{name=\"i1\" text=\"t\" subCount=1 "
           "subItems=[{name=\"s\" i1=1 name2=\"s2\" i2=2 i3=3}]},{name=\"i2\" text=\"\" subCount=0 subItems=[]}]"}},
};

// Every line gets a newline, the last one too, as celldump prints them, e.g. {"a", "b"} gives
// "a\nb\n".
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    return text;
}

TEST(CelldumpRoundTrip, EveryFormatReadsBackAsWritten)
{
    Sandbox box;
    // One sandbox for all the formats; each case overwrites stream s of cell c in the view that
    // viewOf gives for its format.
    for (const FormatCase &c : formatCases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        const std::string format = std::to_string(c.format);
        const std::string view = viewOf(c.format);
        const std::string text = joined(c.lines);

        // Restoring with -f sets the format, since no stream named s has a format by its view.
        RunResult written = box.restore({"-f", format, view, "c", "s"}, text);
        EXPECT_EQ(written.err, "");
        EXPECT_EQ(written.exitStatus, 0);
        // The bytes from the first write, for comparison with the second.
        const std::string stream = readFile(box.stream(view, "s"));

        RunResult read = box.celldump({"-f", format, view, "c", "s"});
        EXPECT_EQ(read.err, "");
        EXPECT_EQ(read.exitStatus, 0);
        // The output has to equal the input byte for byte, so every line in formatCases is already
        // written the way celldump prints it, reals and escapes included.
        EXPECT_EQ(read.out, text);

        // And the stream written from that text is the same stream.
        ASSERT_EQ(box.restore({"-f", format, view, "c", "s"}, read.out).exitStatus, 0);
        EXPECT_EQ(readFile(box.stream(view, "s")), stream);
    }
}

// A real that the library does not read back exactly as written (0.001
// reads back one bit above it) is printed as read, and that text does read
// back exactly.
TEST(CelldumpRoundTrip, RealsAsTheLibraryReadsThem)
{
    Sandbox box;
    // 0.001 is stored one bit above it, so the dump prints 0.0010000000000000002 and not the text
    // it was given.
    ASSERT_EQ(box.restore({"-f", "6", "layout", "c", "s"}, "6 r1=0.001 r2=-123.456789\n").exitStatus, 0);
    const std::string stream = readFile(box.stream("layout", "s"));
    const std::string text = box.celldump({"-f", "6", "layout", "c", "s"}).out;
    EXPECT_EQ(text, "6 r1=0.0010000000000000002 r2=-123.456789\n");
    // Restoring the printed text has to give the same stream, and dumping again the same text, so
    // the longer form is stable.
    ASSERT_EQ(box.restore({"-f", "6", "layout", "c", "s"}, text).exitStatus, 0);
    EXPECT_EQ(readFile(box.stream("layout", "s")), stream);
    EXPECT_EQ(box.celldump({"-f", "6", "layout", "c", "s"}).out, text);
}

// The text stands for the packed records the library writes.
TEST(CelldumpRoundTrip, WritesTheLibrarysEncoding)
{
    Sandbox box;
    // Two records of format 10; the stream must be exactly these bytes, so the text holds nothing
    // of its own beyond the packed records.
    ASSERT_EQ(box.restore({"-f", "10", "layout", "c", "s"}, "10 i1=5 i2=7\n10 i1=0 i2=0\n").exitStatus, 0);
    EXPECT_EQ(readFile(box.stream("layout", "s")), "\x5e\x7f\xef");
    // The second restore replaces the whole stream rather than appending to it, since only the new
    // record's bytes remain.
    ASSERT_EQ(box.restore({"-f", "6", "layout", "c", "s"}, "6 r1=1.25 r2=0\n").exitStatus, 0);
    EXPECT_EQ(readFile(box.stream("layout", "s")), "\x1e\xc1\xef");
}

// The info stream of a layout cell: three cell records, then its info2
// and info3 parts, which -r rewrites in place.
TEST(CelldumpRoundTrip, LayoutInfoAndItsParts)
{
    Sandbox box;
    // Five records; the format-13 record and the 0 record after it are info2, and the last record
    // alone is info3.
    const std::string info = "0 i1=0 i2=180 i3=0 i4=240\n0 i1=0 i2=100 i3=10 i4=200\n0 i1=1 i2=2 i3=3 i4=4\n"
                             "13 i1=8 i2=6 i3=0 i4=0 i5=1\n0 i1=0 i2=180 i3=0 i4=240\n";
    ASSERT_EQ(box.restore({"layout", "c", "info"}, info).exitStatus, 0);
    const std::string before = readFile(box.stream("layout", "info"));
    // The size of the whole info stream, with all three parts.
    EXPECT_EQ(before.size(), 341u);

    // Given no -f, info2 is addressed as its own stream, but its bytes live inside info.
    RunResult part = box.restore({"layout", "c", "info2"}, "13 i1=1 i2=2 i3=3 i4=4 i5=5\n");
    EXPECT_EQ(part.err, "");
    EXPECT_EQ(part.exitStatus, 0);
    const std::string after = readFile(box.stream("layout", "info"));
    // Same size, the first 195 bytes and everything from byte 276 unchanged: only the 81 bytes of
    // the info2 record could change.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 195), before.substr(0, 195));
    EXPECT_EQ(after.substr(276), before.substr(276));

    // Reading info2 also reaches the info3 record after it, while info3 is that record alone.
    EXPECT_EQ(box.celldump({"layout", "c", "info2"}).out, "13 i1=1 i2=2 i3=3 i4=4 i5=5\n0 i1=0 i2=180 i3=0 i4=240\n");
    EXPECT_EQ(box.celldump({"layout", "c", "info3"}).out, "0 i1=0 i2=180 i3=0 i4=240\n");
    // The three cell records before the first "13 " are untouched, and the new info2 record is
    // followed by the same info3.
    EXPECT_EQ(box.celldump({"layout", "c", "info"}).out,
              info.substr(0, info.find("13 ")) + "13 i1=1 i2=2 i3=3 i4=4 i5=5\n0 i1=0 i2=180 i3=0 i4=240\n");
}

// The format of each stream that mkproject writes, for -f; info and mc
// have theirs by view.  Files that are not records are read as raw blocks.
std::vector<std::string> formatOption(const std::string &view, const std::string &stream)
{
    // Those two take their format from the view, as the errors test shows for box and info2, which
    // do not.
    if (stream == "info" || stream == "mc") return {};
    if (view == "layout" && stream == "box") return {"-f", "1"};
    if (view == "layout" && (stream == "term" || stream == "fterm")) return {"-f", "4"};
    if (view == "layout" && stream == "annotations") return {"-f", "22"};
    if (view == "circuit" && stream == "term") return {"-f", "101"};
    if (view == "circuit" && stream == "net") return {"-f", "102"};
    // Every other stream, whatever it holds, is dumped as raw blocks of format 103, e.g. "103
    // length=3 data=00ff7f".
    return {"-f", "103"};
}

TEST(CelldumpRoundTrip, EveryStreamOfAGeneratedProject)
{
    Sandbox box;
    testsupport::RunOptions make;
    make.program = MKPROJECT_BINARY;
    // mkproject writes into a directory that must already exist, so it is created two lines below,
    // before the run.
    make.args = {"-l", "8", "-c", "5", "-f", "4", "-x", "-e", box.root() + "/generated"};
    make.env["ZYDPATH"] = box.install();
    fs::create_directory(box.root() + "/generated");
    RunResult made = testsupport::run(make);
    ASSERT_EQ(made.exitStatus, 0) << made.err;

    // Each dump runs with the generated project as its working directory; args and input are reset
    // for every stream, since the -r run changes both.
    testsupport::RunOptions dump = box.options({}, box.root() + "/generated");
    int streams = 0;
    for (const char *view : {"layout", "circuit", "floorplan"}) {
        for (const auto &cell : fs::directory_iterator(dump.cwd + "/" + view)) {
            // Only cell directories are walked; other entries of a view directory are skipped.
            if (!cell.is_directory()) continue;
            for (const auto &file : fs::directory_iterator(cell.path())) {
                const std::string name = file.path().filename().string();
                const std::string cellName = cell.path().filename().string();
                SCOPED_TRACE(std::string(view) + "/" + cellName + "/" + name);
                std::vector<std::string> args = formatOption(view, name);
                args.insert(args.end(), {view, cellName, name});
                const std::string original = readFile(file.path().string());

                dump.args = args;
                dump.input.clear();
                RunResult first = testsupport::run(dump);
                ASSERT_EQ(first.err, "");
                ASSERT_EQ(first.exitStatus, 0);
                // An empty stream gives empty text and a non-empty stream gives some text.
                EXPECT_EQ(first.out.empty(), original.empty());

                box.write(box.root() + "/text", first.out);
                // The same command with -r, reading the text from a file, writes the stream back.
                dump.args.insert(dump.args.begin(), "-r");
                dump.input = box.root() + "/text";
                RunResult written = testsupport::run(dump);
                ASSERT_EQ(written.err, "");
                ASSERT_EQ(written.exitStatus, 0);
                // The stream written back must equal the file mkproject wrote, byte for byte.
                EXPECT_EQ(readFile(file.path().string()), original);

                dump.args = args;
                dump.input.clear();
                // And dumping the written stream gives the first text again.
                EXPECT_EQ(testsupport::run(dump).out, first.out);
                ++streams;
            }
        }
    }
    // Cells of all three views, with every kind of stream mkproject writes.
    EXPECT_GT(streams, 100);
}

}  // namespace
