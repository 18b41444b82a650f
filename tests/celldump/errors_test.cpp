// What celldump says and does when it cannot do its work: command-line
// mistakes, DDM errors, text that is not the text of records (the stream
// is left as it was), and damaged streams (what could be read, then the
// error).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox.h"

using namespace celldumptest;

namespace {

// Follows every command-line error below; the DDM's errors come without it.
const std::string usage = "Usage: celldump [-r] [-f FORMAT] VIEW CELL STREAM\n";

// The arguments of one run and the exact text expected on the standard error.
struct CommandCase {
    std::vector<std::string> args;
    std::string err;
};

TEST(CelldumpErrors, CommandLine)
{
    // The -f cases show that the value must be one of the known formats, not just a number: 17 and
    // 300 fail as well as -1 and 1x.
    const CommandCase cases[] = {
        {{}, "celldump: a view, a cell and a stream are needed\n" + usage},
        {{"layout", "c"}, "celldump: a view, a cell and a stream are needed\n" + usage},
        {{"layout", "c", "mc", "extra"}, "celldump: a view, a cell and a stream are needed\n" + usage},
        {{"-x", "layout", "c", "mc"}, "celldump: unknown option -x\n" + usage},
        {{"-f"}, "celldump: option -f needs a format\n" + usage},
        {{"-f", "17", "layout", "c", "s"}, "celldump: `17' is not a record format\n" + usage},
        {{"-f", "300", "layout", "c", "s"}, "celldump: `300' is not a record format\n" + usage},
        {{"-f", "-1", "layout", "c", "s"}, "celldump: `-1' is not a record format\n" + usage},
        {{"-f", "1x", "layout", "c", "s"}, "celldump: `1x' is not a record format\n" + usage},
        {{"layout", "c", "box"},
         "celldump: stream `box' of the layout view has no known format: give one with -f\n" + usage},
        {{"circuit", "c", "info2"},
         "celldump: stream `info2' of the circuit view has no known format: give one with -f\n" + usage},
        // Errors of the DDM, in its words.
        {{"schematic", "c", "mc"}, "celldump: schematic: bad view\n"},
        {{"layout", "nocell", "mc"}, "celldump: dmCheckOut: nocell: cell does not exist\n"},
        {{"layout", "../c", "mc"}, "celldump: ../c: bad name\n"},
        {{"layout", "c", "mc"}, "celldump: dmOpenStream: mc: cannot open file\n"},
        {{"-f", "1", "layout", "c", "../../.dmrc"}, "celldump: dmOpenStream: ../../.dmrc: bad name\n"},
        // A stream that opens but cannot be read is no empty stream.
        {{"-f", "1", "layout", "c", "."}, "celldump: cannot read stream `.': Is a directory\n"},
    };
    // One sandbox serves all the cases, since each of them is expected to fail and so none changes
    // what the next one finds.
    Sandbox box;
    for (const CommandCase &c : cases) {
        std::string label;
        // The trace label is the arguments, each followed by a blank, e.g. {"layout", "c"} gives
        // "layout c ".
        for (const std::string &arg : c.args) label += arg + " ";
        SCOPED_TRACE(label);
        RunResult r = box.celldump(c.args);
        EXPECT_EQ(r.err, c.err);
        // Every failure, whether from the command line or the DDM, exits with 1 and writes nothing
        // on the standard output.
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, "");
    }
}

// Asking for help is no error: the usage goes to the standard output with exit status 0.
TEST(CelldumpErrors, HelpOnStandardOutput)
{
    Sandbox box;
    RunResult r = box.celldump({"-h"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    // The usage line, then a blank line, then the option list, which must describe -r.
    EXPECT_TRUE(r.out.starts_with(usage + "\n")) << r.out;
    EXPECT_NE(r.out.find("  -r "), std::string::npos) << r.out;
}

TEST(CelldumpErrors, OutsideAProject)
{
    Sandbox box;
    // Run from the sandbox's root rather than from a project, so the .dmrc lookup fails and the
    // message names that directory.
    RunResult r = testsupport::run(box.options({"layout", "c", "mc"}, box.root()));
    EXPECT_EQ(r.err, "celldump: " + box.root() + ": cannot open file .dmrc\n");
    EXPECT_EQ(r.exitStatus, 1);
}

// Records that cannot be printed are not a success.
TEST(CelldumpErrors, StandardOutputClosed)
{
    Sandbox box;
    // One record is written first, so that the dump has something to print.
    ASSERT_EQ(box.restore({"-f", "10", "layout", "c", "s"}, "10 i1=1 i2=2\n").exitStatus, 0);
    testsupport::RunOptions options = box.options({"-f", "10", "layout", "c", "s"});
    // Descriptor 1 is closed in the child, so the first write fails with EBADF and that must turn
    // into exit status 1.
    options.closed = {1};
    RunResult r = testsupport::run(options);
    EXPECT_EQ(r.err, "celldump: cannot write the standard output: Bad file descriptor\n");
    EXPECT_EQ(r.exitStatus, 1);
}

// One text to restore into stream `stream' of cell c, the -f option if that stream needs one, and
// the expected error.
struct TextCase {
    std::string stream;  // of the layout cell, with its format option
    std::vector<std::string> format;
    std::string text;
    std::string err;
};

// A complete, valid format-2 record, used whole or cut into pieces to build the bad texts.
const std::string placement =
    "2 name=\"I1\" cellName=\"inv\" i1=0 i2=1 i3=0 i4=0 i5=0 i6=1 i7=0 j1=0 j2=1 j3=0 j4=1 xStep=0 xCount=0 "
    "yStep=0 yCount=0\n";

TEST(CelldumpErrors, TextThatIsNotRecordsLeavesTheStream)
{
    // Columns count from 1: in "2 name=I1", column 8 is the I, where the opening quote was
    // expected; in "2 name=\"I1\"" column 12 is just past the end, where cellName should begin.
    const TextCase cases[] = {
        {"mc", {}, "0 i1=1 i2=2 i3=3 i4=4\n",
         "celldump: line 1: a record of format 0 where the stream holds format 2\n"},
        {"mc", {}, placement + "x\n", "celldump: line 2: the format: not a number (column 2)\n"},
        {"mc", {}, "2 name=\"I1\"\n", "celldump: line 1: expected the field `cellName' (column 12)\n"},
        {"mc", {}, "2 name=I1\n", "celldump: line 1: expected a text in double quotes (column 8)\n"},
        {"mc", {}, "2 name=\"I1\n", "celldump: line 1: name: text without its closing quote (column 11)\n"},
        {"mc", {}, "2 name=\"\\9\"\n", "celldump: line 1: expected an octal digit (column 10)\n"},
        {"mc", {}, "2 name=\"\\000\"\n", "celldump: line 1: name: no such character (column 13)\n"},
        {"mc", {}, "2 name=\"" + std::string(256, 'n') + "\"\n",
         "celldump: line 1: name: longer than 255 characters (column 266)\n"},
        {"mc", {}, placement.substr(0, placement.size() - 1) + " more\n",
         "celldump: line 1: unexpected text after the record (column 116)\n"},
        {"mc", {}, "2 name=\"I1\" cellName=\"inv\" i1=one\n", "celldump: line 1: i1: not a number (column 34)\n"},
        {"mc", {}, "2 name=\"I1\" cellName=\"inv\" i1=99999999999999999999\n",
         "celldump: line 1: i1: out of range (column 51)\n"},
        {"s", {"-f", "9"}, "9 i1=1 i2=2 i3=3 c1=256\n", "celldump: line 1: c1: out of range (column 24)\n"},
        {"s", {"-f", "20"}, "20 u1=-1\n", "celldump: line 1: u1: out of range (column 9)\n"},
        {"s", {"-f", "101"}, "101 name=\"a\" text=\"\" count=2 list1=[1] list2=[3,4]\n",
         "celldump: line 1: list1: 1 numbers where the count is 2 (column 39)\n"},
        {"s", {"-f", "101"}, "101 name=\"a\" text=\"\" count=-1 list1=[]\n",
         "celldump: line 1: list1: the count before it is negative (column 37)\n"},
        {"s", {"-f", "103"}, "103 length=1 data=0g\n", "celldump: line 1: data: not a hexadecimal byte (column 21)\n"},
        {"s", {"-f", "103"}, "103 length=2 data=00\n",
         "celldump: line 1: data: 2 hexadecimal digits where a length of 2 takes 4 (column 21)\n"},
        {"s", {"-f", "203"}, "203 name=\"p\" i1=0 i2=0 i3=0 i4=0 i5=0 i6=0 count=9 items=[{}]\n",
         "celldump: line 1: items: fewer nested records than the count of 9 (column 58)\n"},
        // Text records that would be written but read back as something else.
        {"s", {"-f", "22"}, "22 kind=2 r1=0 r2=0 r5=0 r6=0 text=\"\"\n",
         "celldump: line 1: text: an empty text does not read back\n"},
        {"s", {"-f", "22"}, "22 kind=2 r1=0 r2=0 r5=0 r6=0 text=\"a~b\"\n",
         "celldump: line 1: text: a text holding `~' does not read back\n"},
        {"s", {"-f", "22"}, "22 kind=3 t1=\"~a\" t2=\"\" n=0 r1=0 r2=0 r3=0 r4=0 t3=\"\"\n",
         "celldump: line 1: t1: a text beginning with `~' reads back as an empty one\n"},
        {"s", {"-f", "22"}, "22 kind=3 t1=\"a\" t2=\"b c\" n=0 r1=0 r2=0 r3=0 r4=0 t3=\"\"\n",
         "celldump: line 1: t2: a text with blanks, or beginning with `~', does not read back\n"},
        {"s", {"-f", "22"}, "22 kind=3 t1=\"a\" t2=\"b\" n=0 r1=0 r2=0 r3=0 r4=0 t3=\"\\011\"\n",
         "celldump: line 1: t3: a text with blanks, or beginning with `~', does not read back\n"},
        // What the text allows but the stream cannot hold: the DDM's error.
        {"s", {"-f", "3"}, "3 name=\"\\377\" i1=0\n",
         "celldump: line 1: _dmPack: Character out of range: dmPutDesignData write error\n"},
        {"mc", {}, placement + "2 name=\"I2\" cellName=\"inv\" i1=2147483648" + placement.substr(placement.find(" i2=")),
         "celldump: line 2: _dmPack: Integer Overflow: dmPutDesignData write error\n"},
    };
    Sandbox box;
    const std::string kept = "kept bytes\n";
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.text);
        box.write(box.stream("layout", c.stream), kept);
        std::vector<std::string> args = c.format;
        // The format option, if there is one, comes before the view, the cell and the stream.
        args.insert(args.end(), {"layout", "c", c.stream});
        RunResult r = box.restore(args, c.text);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, 1);
        // No case may truncate or partly rewrite the stream it failed to fill.
        EXPECT_EQ(readFile(box.stream("layout", c.stream)), kept);
    }
}

// One stream written from valid text, then cut short, with what a dump of it must still print.
struct DamageCase {
    std::string label;
    std::vector<std::string> format;  // for stream s of the view
    std::string text;                 // written, then cut
    size_t cutTo;                     // bytes left of the stream
    std::string out;                  // the records read before the damage
    std::string err;
};

TEST(CelldumpErrors, DamagedStreamsShowWhatCouldBeRead)
{
    const std::string box1 = "1 i1=1 x1=0 x2=10 y1=0 y2=10 xStep=0 xCount=0 yStep=0 yCount=0\n";
    // Differs from box1 only in i1 and x2, so the two records can be told apart in the output.
    const std::string box2 = "1 i1=2 x1=0 x2=1000 y1=0 y2=10 xStep=0 xCount=0 yStep=0 yCount=0\n";
    const std::string listed = "100 cellName=\"a\" name2=\"\" i1=0 text=\"\" count=2 list1=[1,2] list2=[3,4]\n";
    // Says subCount=1 but holds no nested net, which the third case relies on.
    const std::string net = "108 name=\"n\" text=\"\" count1=0 list1a=[] list1b=[] name2=\"\" count2=0 list2a=[] "
                            "list2b=[] count3=0 list3a=[] list3b=[] subCount=1\n";
    // For example, box1 + box2 cut to 7 bytes leaves box1 whole and box2 broken, so box1 is
    // printed and then the unpack error.
    const DamageCase cases[] = {
        {"a record cut inside", {"-f", "1"}, box1 + box2, 7, box1,
         "celldump: _dmUnpack: premature End Of File: dmGetDesignData read error\n"},
        {"a record without its lists", {"-f", "100"}, listed + listed, 14, listed,
         "celldump: cir_fmt = 100: dmGetDesignData read error\n"},
        {"a net without its nested net", {"-f", "108"}, net, 100, "",
         "celldump: cir_fmt = 102: dmGetDesignData read error\n"},
        {"a text record cut short", {"-f", "22"}, "22 kind=0 a=5 b=6\n22 kind=1 r1=1 r2=2 r3=3 r4=4 n=5\n", 14,
         "22 kind=0 a=5 b=6\n", "celldump: geo_fmt = 22: dmGetDesignData read error\n"},
    };
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh sandbox for each case, since each one writes stream s and then cuts it.
        Sandbox box;
        // The number after -f, which also selects the view through viewOf.
        const int number = std::stoi(c.format[1]);
        const std::string view = viewOf(number);
        ASSERT_EQ(box.restore({c.format[0], c.format[1], view, "c", "s"}, c.text).exitStatus, 0);
        // Keeps only the first cutTo bytes of the stream that was just written.
        box.write(box.stream(view, "s"), readFile(box.stream(view, "s")).substr(0, c.cutTo));
        // The net written as 108 is read as 102, which wants its nested net.
        const std::string readAs = number == 108 ? "102" : c.format[1];
        RunResult r = box.celldump({"-f", readAs, view, "c", "s"});
        // Whatever came before the damage reaches the standard output; the error follows it, with
        // exit status 1.
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, 1);
    }
}

}  // namespace
