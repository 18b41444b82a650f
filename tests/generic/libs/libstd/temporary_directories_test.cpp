// Creating temporary directories: names, parents, the marker, and names
// that somebody else took first.
#include "libstd/STDPath.h"

#include "libstd/STDException.h"
#include "libstd/STDString.h"
#include "libstd/log.h"
#include "libstd/threads.h"
#include "test_scopes.h"
#include "test_support.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace libstd;
using libstdtest::message_of;
namespace fs = std::filesystem;

namespace {

// Each test makes its directories below a scratch directory named by
// ZYD_TMPDIR, with TMP out of the way.
class TemporaryDirectories : public testing::Test {
protected:
    // Runs initialize() before each test. In the threads tests a second call does nothing, so
    // repeating it here does no harm.
    void SetUp() override
    {
        initialize();
        zyd_tmpdir.set(scratch.path());
        tmp.unset();
    }

    std::string prefix() const
    {
        // Names are the parent, then "/norvtmp-", the process id, "-" and a counter. With pid 4242
        // and the scratch directory /s, the prefix is "/s/norvtmp-4242-".
        return scratch.path() + "/norvtmp-" + std::to_string(::getpid()) + "-";
    }

    // The number at the end of a name made by create_temporary_directory.
    static unsigned long number_of(const std::string &directory)
    {
        // Parses the digits after the last '-', the one in front of the counter. For example,
        // "/s/norvtmp-4242-7" gives 7.
        return std::stoul(directory.substr(directory.rfind('-') + 1));
    }

    // Declared before the restorers, so it is destroyed after them. The environment is put back
    // first, and the directory is removed last.
    stdtest::ScratchDir scratch;
    stdtest::EnvironmentRestorer zyd_tmpdir{"ZYD_TMPDIR"};
    stdtest::EnvironmentRestorer tmp{"TMP"};
};

}  // namespace

TEST_F(TemporaryDirectories, NamesCountUpAndCarryTheMarker)
{
    const std::string first = create_temporary_directory();
    const std::string second = create_temporary_directory();
    // The counter is shared by the whole process and earlier tests advance it. The test therefore
    // reads the first number instead of assuming one, and then requires the second name to carry
    // exactly the next number.
    EXPECT_EQ(first, prefix() + std::to_string(number_of(first)));
    EXPECT_EQ(second, prefix() + std::to_string(number_of(first) + 1));

    // lstat does not follow links, so only a real directory passes S_ISDIR. The marker file holds
    // the process id as its only text.
    for (const std::string &directory : {first, second}) {
        struct stat status;
        ASSERT_EQ(::lstat(directory.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0027, 0u) << "no access for others, no writing for the group";
        EXPECT_EQ(read_file(directory + "/.tmp_pid"), std::to_string(::getpid()));
    }
}

// Whatever another user put at the next names (a directory, a link to a
// directory, a dangling link, a file) is passed over and left untouched,
// and its number is spent.
TEST_F(TemporaryDirectories, TakenNamesArePassedOver)
{
    // next is the number the following call would try. The four numbers after the number just used
    // are occupied before calling again.
    const unsigned long next = number_of(create_temporary_directory()) + 1;
    const std::string elsewhere = scratch / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory(prefix() + std::to_string(next));
    fs::create_directory_symlink(elsewhere, prefix() + std::to_string(next + 1));
    fs::create_symlink(scratch / "nothing", prefix() + std::to_string(next + 2));
    scratch.write(fs::path(prefix() + std::to_string(next + 3)).filename(), "file");

    // The four taken names spend next to next+3, so the directory made is next+4.
    EXPECT_EQ(create_temporary_directory(), prefix() + std::to_string(next + 4));
    EXPECT_TRUE(fs::is_empty(prefix() + std::to_string(next)));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // The dangling link was not followed: nothing was created at its target.
    EXPECT_FALSE(fs::exists(scratch / "nothing"));
}

TEST_F(TemporaryDirectories, GivesUpAfterAHundredTakenNames)
{
    const unsigned long next = number_of(create_temporary_directory()) + 1;
    // Occupies the hundred names next to next+99. The message names the last one tried, and the
    // counter has moved past all of them.
    for (unsigned long n = next; n < next + 100; ++n)
        fs::create_directory(prefix() + std::to_string(n));
    EXPECT_EQ(message_of([] { create_temporary_directory(); }),
              "Unable to create temporary directory `" + prefix() + std::to_string(next + 99)
                  + "'.");
    // The following number is free again.
    EXPECT_EQ(create_temporary_directory(), prefix() + std::to_string(next + 100));
}

TEST_F(TemporaryDirectories, ParentThatIsNotADirectory)
{
    // An existing plain file is still taken as the parent, unlike a missing directory in
    // ChoiceOfParent, so creation fails below it. The number tried is not known here, so only the
    // start of the message and its closing "'." are compared.
    const std::string file = scratch.write("plain", "");
    zyd_tmpdir.set(file);
    const std::string message = message_of([] { create_temporary_directory(); });
    const std::string expected_start =
        "Unable to create temporary directory `" + file + "/norvtmp-" + std::to_string(::getpid())
        + "-";
    EXPECT_EQ(message.substr(0, expected_start.size()), expected_start) << message;
    EXPECT_EQ(message.substr(message.size() - 2), "'.");
}

TEST_F(TemporaryDirectories, ChoiceOfParent)
{
    fs::create_directory(scratch / "zyd");
    fs::create_directory(scratch / "tmp");
    // The working directory moves to scratch so that relative values resolve there. The restorer
    // moves it back when the test ends.
    stdtest::WorkingDirectoryRestorer restorer;
    fs::current_path(scratch.path());

    // The cases follow this order: ZYD_TMPDIR if it names an existing directory, otherwise TMP on
    // the same terms, otherwise /tmp. An empty value counts as unusable, and "./zyd" is made
    // absolute without being normalised.
    struct Case {
        const char *zyd_tmpdir;  // null: not set
        const char *tmp;
        std::string parent;
    } cases[] = {
        {"zyd", "tmp", scratch / "zyd"},  // relative values are made absolute
        {"./zyd", nullptr, scratch / "./zyd"},
        {"missing", "tmp", scratch / "tmp"},
        {"", "tmp", scratch / "tmp"},
        {nullptr, "tmp", scratch / "tmp"},
        {"missing", "missing", "/tmp"},
        {nullptr, nullptr, "/tmp"},
    };
    for (const Case &c : cases) {
        c.zyd_tmpdir != nullptr ? zyd_tmpdir.set(c.zyd_tmpdir) : zyd_tmpdir.unset();
        c.tmp != nullptr ? tmp.set(c.tmp) : tmp.unset();
        const std::string directory = create_temporary_directory();
        // The parent is everything before the last '/' of the new directory.
        EXPECT_EQ(directory.substr(0, directory.rfind('/')), c.parent)
            << "ZYD_TMPDIR=" << (c.zyd_tmpdir ? c.zyd_tmpdir : "(unset)")
            << " TMP=" << (c.tmp ? c.tmp : "(unset)");
        // Directories made in /tmp lie outside scratch, so they are removed here. Those inside
        // scratch go with ScratchDir.
        if (c.parent == "/tmp") fs::remove_all(directory);
    }
}

TEST_F(TemporaryDirectories, VerboseLine)
{
    // Verbosity is raised one level so the "verbose:" line is written, and the stream is flushed
    // before the capture is read. Verbosity is lowered again so that later tests are not affected.
    increase_verbosity(1);
    testing::internal::CaptureStderr();
    const std::string directory = create_temporary_directory();
    verbose_stream().flush();
    const std::string said = testing::internal::GetCapturedStderr();
    decrease_verbosity(1);
    EXPECT_EQ(said, "verbose: Creating temporary directory `" + directory + "'.\n");
}

TEST_F(TemporaryDirectories, KeepSetsTheSwitch)
{
    stdtest::EnvironmentRestorer keep("NORV_KEEP_TMP");
    keep.unset();
    // The restorer removes the variable again after the test.
    keep_temporary_directories();
    EXPECT_STREQ(std::getenv("NORV_KEEP_TMP"), "1");
}

// ---- the clean-up at the end ------------------------------------------------

namespace {

// The finaliser, with its standard error: what rm and the verbose stream
// said.
std::string clean_up()
{
    // Runs the clean-up directly, with verbosity raised so each removal is announced. std::cerr is
    // flushed so that its text is in the capture before it is read.
    increase_verbosity(1);
    testing::internal::CaptureStderr();
    remove_temporary_directories();
    std::cerr.flush();
    const std::string said = testing::internal::GetCapturedStderr();
    decrease_verbosity(1);
    return said;
}

// The exact verbose line written before each directory is removed.
std::string removing(const std::string &directory)
{
    return "verbose: Removing temporary directory `" + directory + "'.\n";
}

}  // namespace

// Only directories that still carry their marker are removed.
TEST_F(TemporaryDirectories, CleanUpRemovesMarkedDirectories)
{
    // With the switch unset, the clean-up removes the directories.
    stdtest::EnvironmentRestorer keep("NORV_KEEP_TMP");
    keep.unset();
    const std::string first = create_temporary_directory();
    const std::string unmarked = create_temporary_directory();
    const std::string last = create_temporary_directory();
    // A file inside the first directory shows that the removal is recursive. The directory lies
    // directly in scratch because ZYD_TMPDIR names scratch.
    scratch.write(fs::path(first).filename() / "content", "x");
    fs::remove(unmarked + "/.tmp_pid");

    // Lines come in order of creation. The unmarked directory gets no line at all.
    EXPECT_EQ(clean_up(), removing(first) + removing(last));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(unmarked));
    EXPECT_FALSE(fs::exists(last));
    // The registry is empty now.
    EXPECT_EQ(clean_up(), "");
}

// In these cases a value keeps the directories when it starts with a nonzero number, possibly
// after spaces, as in " 7x" or "-1". "0", a word, an empty value and an unset variable do not keep
// them.
TEST_F(TemporaryDirectories, CleanUpAndTheKeepSwitch)
{
    stdtest::EnvironmentRestorer keep("NORV_KEEP_TMP");
    struct Case {
        std::optional<std::string> value;
        bool kept;
    } cases[] = {{"1", true}, {" 7x", true}, {"-1", true}, {"0", false}, {"word", false},
                 {"", false}, {std::nullopt, false}};
    for (const Case &c : cases) {
        const std::string directory = create_temporary_directory();
        c.value ? keep.set(*c.value) : keep.unset();
        clean_up();
        EXPECT_EQ(fs::exists(directory), c.kept) << c.value.value_or("(unset)");
        // A kept directory stays registered: a later clean-up may take it.
        keep.unset();
        clean_up();
        EXPECT_FALSE(fs::exists(directory)) << c.value.value_or("(unset)");
    }
}

// A directory that cannot be removed is reported, and the clean-up goes on
// with the next.
TEST_F(TemporaryDirectories, CleanUpGoesOnAfterAFailure)
{
    stdtest::EnvironmentRestorer keep("NORV_KEEP_TMP");
    keep.unset();
    // Made first, so it is also the first one handed to rm.
    const std::string stubborn = create_temporary_directory();
    const std::string other = create_temporary_directory();

    fs::create_directory(scratch / "bin");
    const std::string rm = scratch.write("bin/rm",
                                         "#!/bin/sh\n"
                                         "if [ \"$2\" = \"" + stubborn + "\" ]; then\n"
                                         "  echo \"rm: cannot remove '$2'\" >&2; exit 1\n"
                                         "fi\n"
                                         "exec /bin/rm \"$@\"\n");
    fs::permissions(rm, fs::perms::owner_exec, fs::perm_options::add);
    stdtest::EnvironmentRestorer path("PATH");
    path.set(scratch / "bin");

    // rm's own complaint appears between the verbose line and the error line, which reports the
    // exit status of 1. The clean-up then carries on with the other directory.
    EXPECT_EQ(clean_up(), removing(stubborn) + "rm: cannot remove '" + stubborn + "'\n"
                              + "error: Command exited with status `1'.\n" + removing(other));
    EXPECT_TRUE(fs::exists(stubborn));
    EXPECT_FALSE(fs::exists(other));

    // With PATH still at scratch/bin, no rm can be found after this. The clean-up reports that as
    // an error line instead of throwing.
    fs::remove(rm);
    const std::string orphan = create_temporary_directory();
    EXPECT_EQ(clean_up(), removing(orphan) + "error: Unable to find executable `rm'.\n");
    path.unset();
}
