// Process data: the process directory found through processlist or the
// project's process path, the maskdata reader, and process data shared
// between projects.
#include <cstdint>
#include <string>
#include <vector>

#include "project_fixture.h"

using namespace ddmtest;

namespace {

using Names = std::vector<std::string>;

// Relative to the installation tree; the trailing slash lets a process name or file name be
// appended directly, as in processRoot + "cmos".
const std::string processRoot = "share/lib/process/";

// A mask line: name, nine integers from first on, and an optional comment.
std::string maskLine(const std::string &name, int first = 1, const std::string &comment = "")
{
    std::string line = name;
    // With the default first of 1, maskLine("a") gives "a 1 2 3 4 5 6 7 8 9\n"; first shifts all
    // nine, so first = -1 would give -1 through 7.
    for (int i = 0; i < 9; ++i) line += " " + std::to_string(first + i);
    // An empty comment adds no quotes at all, so the line ends after the ninth integer rather than
    // with "".
    if (!comment.empty()) line += " \"" + comment + "\"";
    return line + "\n";
}

// Each helper builds an absolute path under the scratch directory, so expected strings match what
// the library returns or prints byte for byte.
class Process : public ProjectFixture {
protected:
    // The installation tree is the scratch directory ($ZYDPATH).
    std::string installed(const std::string &relative) const { return dir.path() + "/" + relative; }
    // The absolute directory of a named process, the form that appears in returned paths, in
    // reports and in "error in file" messages.
    std::string processDir(const std::string &name) const { return installed(processRoot + name); }

    // Overwrites processlist on each call, so a test can change the mapping between lookups.
    void writeList(const std::string &text) const { dir.write(processRoot + "processlist", text); }
    std::string writeMaskdata(const std::string &process, const std::string &text) const
    {
        // The returned path is the one read() hands to _dmGetProcess.
        return dir.write(processRoot + process + "/maskdata", text);
    }

    // Reads maskdata holding text; what the reader printed goes to printed.
    DmProcess *read(const std::string &text, std::string &printed)
    {
        // Always the cmos process, which is why every error message in the maskdata tests names
        // processDir("cmos") + "/maskdata".
        const std::string path = writeMaskdata("cmos", text);
        DmProcess *process = nullptr;
        // Cleared first so reports() afterwards holds only what this read reported.
        clearReports();
        // The result is stored from inside the lambda because captureStderr returns only the
        // captured text.
        printed = captureStderr([&] { process = _dmGetProcess(path.c_str()); });
        return process;
    }
};

}  // namespace

TEST_F(Process, ProcessListMapsIdsToDirectories)
{
    // Id 5 must come out as cmos: the "#5" comment line, the "05 padded" line before it and the "5
    // later" line after it all lose to "5 cmos", whose trailing "#" comment is not part of the
    // directory name; id 7 shows a tab also separates fields.
    writeList("# id directory\n"
              "#5 commented\n"
              "  \n"
              "12\n"
              "05 padded\n"
              "5 cmos#the usual one\n"
              "5 later\n"
              "7\tbipolar   # tab-separated\n");
    dir.mkdir(processRoot + "cmos");
    dir.mkdir(processRoot + "bipolar");
    // The result is the process directory joined by "/" to the requested file name.
    EXPECT_STREQ(_dmGetProcPath(5, "maskdata", nullptr), (processDir("cmos") + "/maskdata").c_str());
    EXPECT_STREQ(_dmGetProcPath(7, "rules", nullptr), (processDir("bipolar") + "/rules").c_str());
    // A successful lookup leaves no report behind.
    EXPECT_TRUE(reports().empty());

    // Each case must fail with error 17, and the report names the function rather than a path.
    struct Case {
        int32_t id;
        int32_t error;
        std::string report;
    } cases[] = {
        {12, 17, "_dmGetProcPath"},  // a line of one word maps nothing
        {99, 17, "_dmGetProcPath"},
        {-1, 17, "_dmGetProcPath"},  // never matches the empty cache
        {-9, 17, "_dmGetProcPath"},
    };
    for (const Case &c : cases) {
        dmStop();  // forgets the directory found last
        // Restarted so each id is looked up in processlist afresh instead of compared with a
        // cached directory.
        ASSERT_EQ(dmStart("ddmtest"), 0);
        clearReports();
        EXPECT_EQ(_dmGetProcPath(c.id, "maskdata", nullptr), nullptr) << c.id;
        // The error number is checked as well as the report, since 17, 18 and 20 tell different
        // failures apart.
        EXPECT_EQ(dmErrorNumber, c.error) << c.id;
        EXPECT_EQ(reports(), Names{c.report}) << c.id;
    }
}

TEST_F(Process, ProcessListAndDirectoryErrors)
{
    clearReports();
    // No processlist exists yet, so the report names the missing processlist file itself.
    EXPECT_EQ(_dmGetProcPath(1, "maskdata", nullptr), nullptr);
    EXPECT_EQ(dmErrorNumber, 18);
    EXPECT_EQ(reports(), Names{installed(processRoot + "processlist")});

    // Listed, but the directory is missing.
    writeList("1 gone\n");
    clearReports();
    EXPECT_EQ(_dmGetProcPath(1, "maskdata", nullptr), nullptr);
    EXPECT_EQ(dmErrorNumber, 18);
    EXPECT_EQ(reports(), Names{processDir("gone")});
    // With dmErrorNumber still 18, dmReportError prints this three-line message under the given
    // prefix.
    EXPECT_EQ(captureStderr([] { dmReportError("x"); }),
              "x: cannot access process data\n"
              "   Check the value of the variable 'ZYDPATH' and/or\n"
              "   the process id or path on the second line in the .dmrc file\n");

    // Lines too long to be read whole, and directory names too long for
    // their field, are errors rather than cut.
    struct Case {
        // The whole text of processlist for the case; lookups ask for id 1.
        std::string list;
        int line;
    } cases[] = {
        {"# " + std::string(1022, 'x') + "\n1 cmos\n", 1},
        {"1 cmos\n", 0},
        {"2 other\n1 " + std::string(64, 'd') + "\n", 2},
        {"1 " + std::string(63, 'd') + "#" + std::string(100, 'r') + "\n", 0},
    };
    dir.mkdir(processRoot + "cmos");
    // Only the 63-character directory exists; the 64-character case fails with 20 while parsing,
    // not with 18 for a missing directory.
    dir.mkdir(processRoot + std::string(63, 'd'));
    for (const Case &c : cases) {
        dmStop();
        ASSERT_EQ(dmStart("ddmtest"), 0);
        writeList(c.list);
        clearReports();
        char *path = nullptr;
        // Parse errors print the file and line on stderr, so it is captured to compare.
        std::string printed = captureStderr([&] { path = _dmGetProcPath(1, "maskdata", nullptr); });
        if (c.line == 0) {
            // The list size identifies which accepted case failed.
            EXPECT_NE(path, nullptr) << c.list.size();
            EXPECT_EQ(printed, "");
            continue;
        }
        EXPECT_EQ(path, nullptr);
        // 20 marks a malformed processlist, apart from 18 (inaccessible) and 17 (id not listed).
        EXPECT_EQ(dmErrorNumber, 20);
        EXPECT_EQ(reports(), Names{"_dmGetProcPath"});
        EXPECT_EQ(printed, "error in file '" + installed(processRoot + "processlist") + "' at line " +
                               std::to_string(c.line) + "\n");
    }
}

TEST_F(Process, LastDirectoryIsRememberedUntilAProcessPathIsUsed)
{
    writeList("3 one\n");
    dir.mkdir(processRoot + "one");
    dir.mkdir(processRoot + "two");
    const std::string own = dir.mkdir("own");
    // The second .dmrc line here is a directory instead of an id.
    DmProjectKey *byPath = openNewProject("p", "302\n" + own + "\n1.0\n4\n");
    ASSERT_NE(byPath, nullptr);
    // -9 is what the key holds for a project whose .dmrc names a process path.
    EXPECT_EQ(byPath->processId, -9);

    // This first lookup reads processlist and leaves "one" as the directory found last.
    ASSERT_STREQ(_dmGetProcPath(3, "maskdata", nullptr), (processDir("one") + "/maskdata").c_str());
    writeList("3 two\n");
    // The rewritten processlist is not consulted: the remembered directory answers id 3 again.
    EXPECT_STREQ(_dmGetProcPath(3, "maskdata", nullptr), (processDir("one") + "/maskdata").c_str());
    // A project with a process path of its own needs no processlist.
    EXPECT_STREQ(static_cast<char *>(dmQueryProject(7, byPath, "rules")), (own + "/rules").c_str());
    // After the path-based query the remembered directory is gone, so id 3 is read from the new
    // processlist.
    EXPECT_STREQ(_dmGetProcPath(3, "maskdata", nullptr), (processDir("two") + "/maskdata").c_str());
    EXPECT_TRUE(reports().empty());

    // A path that does not fit the result buffer is refused, not cut.
    const std::string deep = dir.mkdir("own/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                                       std::string(200, 'c') + "/" + std::string(200, 'd'));
    // Four 200-character components make the process path long enough to test the limit of the
    // result buffer.
    DmProjectKey *deepKey = openNewProject("q", "302\n" + deep + "\n1.0\n4\n");
    ASSERT_NE(deepKey, nullptr);
    // The longest path that fits: 1023 characters and the terminator.
    const std::string file(1022 - deep.size(), 'f');
    // Length check: deep.size() + 1 + (1022 - deep.size()) = 1023 characters, the largest result
    // accepted.
    EXPECT_STREQ(_dmGetProcPath(-9, file.c_str(), deepKey), (deep + "/" + file).c_str());
    // One more character makes 1024, which has no room for the terminator; the call fails with 18
    // rather than cutting.
    EXPECT_EQ(_dmGetProcPath(-9, (file + "g").c_str(), deepKey), nullptr);
    EXPECT_EQ(dmErrorNumber, 18);
}

TEST_F(Process, MaskdataReadByMaskNumber)
{
    std::string printed;
    // The header line holds two quoted descriptions with unquoted words ignored between them;
    // masks may carry a leading number, and the last line has an empty comment followed by extra
    // text.
    DmProcess *process = read("# process description\n"
                              "\n"
                              "  \"cmos 1um\" spare words \"twin well\"\n"
                              "2 metal " "1 2 3 4 5 6 7 8 9 \"top metal\"\n"
                              "   # a comment between masks\n"
                              "0 poly -1 -2 -3 -4 -5 -6 -7 -8 -2147483648\n"
                              "1 contact +1 0 0 0 0 0 0 0 2147483647 \"\" trailing\n",
                              printed);
    // On failure the printed error is streamed to explain why.
    ASSERT_NE(process, nullptr) << printed;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(process->maskCount, 3);
    EXPECT_STREQ(process->processName, "cmos");
    EXPECT_STREQ(process->description1, "cmos 1um");
    EXPECT_STREQ(process->description2, "twin well");
    // Masks are stored by their number, not by line order: poly (0), contact (1), metal (2).
    const Names names = {process->maskNames[0], process->maskNames[1], process->maskNames[2]};
    EXPECT_EQ(names, (Names{"poly", "contact", "metal"}));
    EXPECT_STREQ(process->maskComments[0], "");
    EXPECT_STREQ(process->maskComments[2], "top metal");
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(process->maskNumbers[i], i);
    // The nine integers fill maskValue1 to maskValue3 and then maskPair1 to maskPair3 as
    // first/second pairs; for metal's 1 to 9 that gives maskValue3 = 3, maskPair1.first = 4 and
    // maskPair3.second = 9.
    EXPECT_EQ(process->maskValue1[2], 1);
    EXPECT_EQ(process->maskValue3[2], 3);
    EXPECT_EQ(process->maskPair1[2].first, 4);
    EXPECT_EQ(process->maskPair3[2].second, 9);
    EXPECT_EQ(process->maskValue1[1], 1);
    // The contact line wrote "+1", read as 1, and 2147483647, the largest int32_t.
    EXPECT_EQ(process->maskPair3[1].second, 2147483647);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int before
    // negation.
    EXPECT_EQ(process->maskPair3[0].second, -2147483647 - 1);
}

TEST_F(Process, MaskdataPositionsAndNames)
{
    std::string printed;
    // Without numbers masks take their positions; a 32-character name fits.
    DmProcess *process = read("\"p\"\n" + maskLine("a") + maskLine(std::string(32, 'n')) + maskLine("1st"),
                              printed);
    ASSERT_NE(process, nullptr) << printed;
    // With a single quoted description in the header, the second is empty.
    EXPECT_STREQ(process->description2, "");
    EXPECT_EQ(process->maskNames[1], std::string(32, 'n'));
    EXPECT_STREQ(process->maskNames[2], "1st");
    EXPECT_EQ(process->maskValue1[2], 1);

    // The directory holding maskdata names the process.
    dir.write("top.maskdata", "\"p\"\n" + maskLine("a"));
    // Read from a file not named maskdata, directly in the scratch directory.
    process = _dmGetProcess((dir.path() + "/top.maskdata").c_str());
    ASSERT_NE(process, nullptr);
    // The process name is the last component of the directory that holds the file.
    EXPECT_EQ(process->processName, dir.path().substr(dir.path().rfind('/') + 1));
}

TEST_F(Process, MaskdataErrorsStopAtTheirLine)
{
    const std::string header = "# masks\n\"p\"\n";  // the masks start at line 3
    // Each case breaks one rule, named by its label: for example "number too large" numbers a mask
    // 2 in a file of two masks, and "number taken by position" gives the unnumbered second mask
    // position 1, already used.
    struct Case {
        std::string label, text;
        // The line the error message names; 0 for the empty file, which has no line to point at.
        int line;
    } cases[] = {
        {"duplicate number", header + "0 " + maskLine("a") + "0 " + maskLine("b") + "1 " + maskLine("c"), 4},
        {"number taken by position", header + "1 " + maskLine("a") + maskLine("b"), 4},
        {"number too large", header + "2 " + maskLine("a") + maskLine("b"), 3},
        {"number out of range", header + "4294967296 " + maskLine("a"), 3},
        {"eight integers", header + maskLine("a") + "b 1 2 3 4 5 6 7 8\n", 4},
        {"integer not a number", header + "a 1 2 3 4 5 6 7 8 9x\n", 3},
        {"integer out of range", header + "a 1 2 3 4 5 6 7 8 2147483648\n", 3},
        {"name too long", header + maskLine(std::string(33, 'n')), 3},
        {"comment not closed", header + maskLine("a") + "b 1 2 3 4 5 6 7 8 9 \"open\n", 4},
        {"header without quotes", "# c\nheader\n" + maskLine("a"), 2},
        {"header quote not closed", "\"open\n" + maskLine("a"), 1},
        {"second description not closed", "\"one\" \"two\n" + maskLine("a"), 1},
        {"no header", "# only\n\n", 2},
        {"empty file", "", 0},
        {"line too long", header + maskLine("a") + maskLine("b", 1, std::string(1010, 'c')), 4},
        {"comment line too long", header + "#" + std::string(1023, '#') + "\n" + maskLine("a"), 3},
    };
    for (const Case &c : cases) {
        std::string printed;
        EXPECT_EQ(read(c.text, printed), nullptr) << c.label;
        EXPECT_EQ(dmErrorNumber, 20) << c.label;
        EXPECT_EQ(reports(), Names{"_dmGetProcess"}) << c.label;
        // Every case prints exactly one "error in file" line and nothing else.
        EXPECT_EQ(printed, "error in file '" + processDir("cmos") + "/maskdata' at line " +
                               std::to_string(c.line) + "\n")
            << c.label;
    }
}

TEST_F(Process, MaskdataWithoutMasksOrWithTooMany)
{
    std::string many = "\"p\"\n";
    // 2049 masks, one past the 2048 accepted below.
    for (int i = 0; i < 2049; ++i) many += maskLine("m" + std::to_string(i));
    std::string exactly = "\"p\"\n";
    for (int i = 0; i < 2048; ++i) exactly += maskLine("m" + std::to_string(i));

    // The path every error message below names.
    const std::string file = processDir("cmos") + "/maskdata";
    struct Case {
        std::string text;
        std::string printed;
    } cases[] = {
        {"\"header only\"\n", "illegal number of masks, nomasks = 0\nerror in file '" + file + "' at line 1\n"},
        {"\"h\"\n# none\n\n", "illegal number of masks, nomasks = 0\nerror in file '" + file + "' at line 3\n"},
        {many, "illegal number of masks, nomasks = 2049\nerror in file '" + file + "' at line 2050\n"},
    };
    for (const Case &c : cases) {
        std::string printed;
        EXPECT_EQ(read(c.text, printed), nullptr);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(dmErrorNumber, 20);
        EXPECT_EQ(reports(), Names{"_dmGetProcess"});
    }
    std::string printed;
    DmProcess *process = read(exactly, printed);
    ASSERT_NE(process, nullptr) << printed;
    EXPECT_EQ(process->maskCount, 2048);
    EXPECT_STREQ(process->maskNames[2047], "m2047");

    clearReports();
    // A missing maskdata gives 18, and the report names the function, where _dmGetProcPath reports
    // the path.
    EXPECT_EQ(_dmGetProcess((dir.path() + "/missing").c_str()), nullptr);
    EXPECT_EQ(dmErrorNumber, 18);
    EXPECT_EQ(reports(), Names{"_dmGetProcess"});
}

TEST_F(Process, ProjectsOfOneProcessShareItsData)
{
    writeList("1 cmos\n2 bipolar\n");
    writeMaskdata("cmos", "\"cmos\"\n" + maskLine("poly"));
    dir.mkdir(processRoot + "bipolar");
    // Both use the fixture's default .dmrc, which the expectations show resolves to cmos.
    DmProjectKey *first = openNewProject("a");
    DmProjectKey *second = openNewProject("b");
    // This .dmrc names id 2, which processlist maps to bipolar.
    DmProjectKey *other = openNewProject("c", "302\n2\n1.0\n4\n");
    ASSERT_TRUE(first != nullptr && second != nullptr && other != nullptr);

    // Kind 2 reads the process data and stores it in the key's processData.
    auto *process = static_cast<DmProcess *>(dmQueryProject(2, first));
    ASSERT_NE(process, nullptr);
    EXPECT_STREQ(process->maskNames[0], "poly");
    EXPECT_EQ(first->processData, process);
    EXPECT_EQ(dmQueryProject(2, first), process);
    // Shared even though maskdata changed: it is not read again.
    writeMaskdata("cmos", "\"cmos\"\n" + maskLine("diff"));
    // The second project of cmos receives the same pointer, without reading the changed maskdata.
    EXPECT_EQ(dmProjectProcess(second), process);
    EXPECT_TRUE(reports().empty());

    // Read anew on request.
    DmProcess *fresh = dmGetProcessData(1, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->maskNames[0], "diff");

    // Closing a project leaves its process data to the others.
    ASSERT_EQ(dmCloseProject(first, DM_RELEASE), 0);
    // The shared data outlives the closed project and still holds the first read, not the fresh
    // one.
    EXPECT_STREQ(second->processData->maskNames[0], "poly");

    // bipolar has no maskdata.
    EXPECT_EQ(dmQueryProject(2, other), nullptr);
    EXPECT_EQ(dmErrorNumber, 18);
    EXPECT_EQ(reports(), Names{processDir("bipolar") + "/maskdata"});
    // A failed read leaves processData null.
    EXPECT_EQ(other->processData, nullptr);
}
