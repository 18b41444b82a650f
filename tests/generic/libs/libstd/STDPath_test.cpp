/*
 * Tests the libstd path helpers in two groups: purely textual operations on path strings, checked
 * through case tables, and operations that touch the real file system under a scratch directory.
 * The textual tests pass each path through the small applied helper, so functions that edit a
 * string in place can be compared directly with an expected value. The file-system tests share one
 * fixture. They change the working directory and the CWD and PATH environment variables as they
 * go, and they create their files, directories and symbolic links under the scratch directory.
 */
#include "libstd/STDPath.h"

#include "libstd/STDException.h"
#include "test_scopes.h"
#include "test_support.h"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace libstd;
using libstdtest::message_of;

namespace {

// Applies an in-place operation to a copy of p and returns the copy.
template <typename Operation>
std::string applied(std::string p, Operation operation)
{
    // p is taken by value, so the caller's string is never touched and the edited copy is what
    // comes back; this lets in-place functions such as remove_extension sit inside EXPECT_EQ.
    operation(p);
    return p;
}

}  // namespace

// ---- textual operations ------------------------------------------------------

TEST(TextualPaths, ExtensionAndBaseName)
{
    // The extension starts at the last dot of the final component, so "dir.d/file" has none. A
    // name such as ".tmp_pid" is all extension and leaves nothing behind, and a path ending in a
    // slash has an empty base name.
    struct Case {
        const char *path;
        const char *extension;
        const char *without_extension;
        const char *base;
    } cases[] = {
        {"archive.tar.gz", ".gz", "archive.tar", "archive.tar.gz"},
        {"dir.d/file", "", "dir.d/file", "file"},
        {".tmp_pid", ".tmp_pid", "", ".tmp_pid"},
        {"a/b.", ".", "a/b", "b."},
        {"a/b/", "", "a/b/", ""},
        {"/x.c", ".c", "/x", "x.c"},
        {"", "", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
        EXPECT_EQ(applied(c.path, remove_extension), c.without_extension) << c.path;
        EXPECT_EQ(base_name(c.path), c.base) << c.path;
    }
}

TEST(TextualPaths, StripLastComponent)
{
    // Repeated slashes before the last component go with it ("a//b" gives "a"), and a trailing
    // slash is stripped with it ("a/" gives "a"). Stripping the only component under the root
    // leaves the empty string rather than "/".
    struct Case {
        const char *path;
        const char *stripped;
    } cases[] = {
        {"a//b", "a"}, {"a/", "a"},  {"/a", ""},         {"a", ""},      {"//a", ""},
        {"/", ""},     {"", ""},     {"/a/b/c", "/a/b"}, {"a/b/", "a/b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(applied(c.path, strip_last_component), c.stripped) << c.path;
}

TEST(TextualPaths, AbsoluteAppendAndComponents)
{
    EXPECT_TRUE(is_absolute("/"));
    EXPECT_FALSE(is_absolute(""));
    EXPECT_FALSE(is_absolute("a/b"));

    EXPECT_EQ(append_component("", "name"), "name");
    EXPECT_EQ(append_component("dir", "name"), "dir/name");
    // Appending to the root yields a doubled slash, because the separator is added even when the
    // directory already ends in one.
    EXPECT_EQ(append_component("/", "name"), "//name");

    // The vector starts with a stale entry to show that path_components clears its output before
    // filling it. Empty components from repeated or trailing slashes are dropped, while "." is
    // kept.
    std::vector<std::string> components{"stale"};
    path_components("//a/./b//c/", components);
    EXPECT_EQ(components, (std::vector<std::string>{"a", ".", "b", "c"}));
    path_components("/", components);
    EXPECT_TRUE(components.empty());

    // path_component counts the same non-empty components, and an index past the last one gives
    // the empty string.
    EXPECT_EQ(path_component("/a//b", 0), "a");
    EXPECT_EQ(path_component("/a//b", 1), "b");
    EXPECT_EQ(path_component("/a//b", 2), "");
}

TEST(TextualPaths, NormalizePath)
{
    // Worked example: in "a/../../b" the first ".." cancels "a" and the second has nothing left to
    // cancel, so a relative path keeps it and gives "../b". On an absolute path such as
    // "/a/b/../../.." the surplus ".." is dropped at the root, and an empty result becomes ".".
    struct Case {
        const char *path;
        const char *normal;
    } cases[] = {
        {"a/b/../c", "a/c"},
        {"../x/../..", "../.."},
        {"/../a", "/a"},
        {"/", "/"},
        {"", "."},
        {".", "."},
        {"a/..", "."},
        {"./a//b/", "a/b"},
        {"/a/b/../../..", "/"},
        {"//a/./b", "/a/b"},
        {"a/../../b", "../b"},
    };
    for (const Case &c : cases) EXPECT_EQ(applied(c.path, normalize_path), c.normal) << c.path;
}

TEST(TextualPaths, MakeAbsoluteFrom)
{
    // A relative path is joined to the base and then normalized ("../d" from "/base/x" gives
    // "/base/d"). An absolute path is left exactly as written, an empty base gives a path from the
    // root, and a relative base keeps the result relative.
    struct Case {
        const char *path;
        const char *base;
        const char *result;
    } cases[] = {
        {"/a/../b", "/base", "/a/../b"},  // absolute: untouched, even with ".."
        {"c/../d", "/base/x", "/base/x/d"},
        {"../d", "/base/x", "/base/d"},
        {"t", "", "/t"},
        {"t", "rel", "rel/t"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(applied(c.path, [&](std::string &p) { make_absolute_from(p, c.base); }),
                  c.result)
            << c.path << " from " << c.base;
}

TEST(TextualPaths, RelativePath)
{
    // relative_path always expresses the path from the base, climbing with ".." where needed.
    // relative_path_inside agrees only when the path lies at or below the base, and otherwise
    // keeps an absolute path, so "/a" from "/a/b" stays "/a". Both look past ".", ".." and
    // repeated slashes in either argument.
    struct Case {
        const char *path;
        const char *base;
        const char *relative;
        const char *inside;
    } cases[] = {
        {"/a/b/c", "/a/x/c", "../../b/c", "/a/b/c"},
        {"/a/b", "/a", "b", "b"},
        {"/a", "/a", ".", "."},
        {"/a", "/a/b", "..", "/a"},
        {"/a/./b/../c", "/a//", "c", "c"},
        {"/", "/a/b", "../..", "/"},
        {"/x", "/", "x", "x"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(applied(c.path, [&](std::string &p) { relative_path(p, c.base); }), c.relative)
            << c.path << " from " << c.base;
        EXPECT_EQ(applied(c.path, [&](std::string &p) { relative_path_inside(p, c.base); }),
                  c.inside)
            << c.path << " from " << c.base;
    }
}

// ---- file system ---------------------------------------------------------------

class PathFileSystem : public ::testing::Test {
protected:
    // The tests below chdir freely and set CWD and PATH, and the fixture holds a member for each
    // of these next to the scratch directory where every file is made.
    stdtest::ScratchDir dir;
    stdtest::WorkingDirectoryRestorer cwd;
    stdtest::EnvironmentRestorer cwd_variable{"CWD"};
    stdtest::EnvironmentRestorer path_variable{"PATH"};
};

TEST_F(PathFileSystem, ExistenceWritabilityAndModificationTime)
{
    const std::string file = dir.write("f", "x");
    EXPECT_TRUE(file_exists(file));
    EXPECT_TRUE(file_exists(dir.path()));
    EXPECT_FALSE(file_exists(dir / "missing"));
    EXPECT_TRUE(is_writable(file));
    EXPECT_FALSE(is_writable(dir / "missing"));

    // utimes takes access time first and modification time second, each in seconds and
    // microseconds. Only the second should come back from modification_time, and a missing file
    // gives -1 rather than an error.
    const struct timeval times[2] = {{1000000, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    EXPECT_EQ(modification_time(file), 1234567890);
    EXPECT_EQ(modification_time(dir / "missing"), -1);
}

TEST_F(PathFileSystem, IsExecutable)
{
    // Any one of the owner, group or other execute bits is enough, as the 0610 and 0601 rows show.
    struct Case {
        const char *name;
        mode_t mode;
        bool executable;
    } cases[] = {
        {"owner", 0700, true},
        {"none", 0644, false},
        {"group_only", 0610, true},   // owner lacks the bit, group passes
        {"others_only", 0601, true},  // owner lacks the bit, others pass
    };
    for (const Case &c : cases) {
        const std::string file = dir.write(c.name, "#!/bin/sh\n");
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        EXPECT_EQ(is_executable(file), c.executable) << c.name;
    }
    ASSERT_EQ(::mkdir((dir / "subdir").c_str(), 0755), 0);
    EXPECT_FALSE(is_executable(dir / "subdir")) << "only regular files";
    EXPECT_FALSE(is_executable(dir / "missing"));
}

TEST_F(PathFileSystem, CurrentDirectoryAndMakeAbsolute)
{
    // A deep directory makes getcwd need more than its first buffer.
    std::string deep = dir.path();
    // Eight components of 40 characters plus their slashes add 328 characters to the scratch path.
    for (int i = 0; i < 8; ++i) deep += "/" + std::string(40, 'd');
    ASSERT_TRUE(make_directories(deep, 0755));
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    EXPECT_EQ(current_directory(), deep);

    // make_absolute prefixes the working directory to a relative path and leaves an absolute one
    // as given, ".." included.
    EXPECT_EQ(applied("x/y", make_absolute), deep + "/x/y");
    EXPECT_EQ(applied("/abs/../p", make_absolute), "/abs/../p");
}

TEST_F(PathFileSystem, ChangeDirectorySetsCwd)
{
    ASSERT_TRUE(make_directories(dir / "sub", 0755));
    const std::string unnormalised = dir.path() + "/./sub/..";
    change_directory(unnormalised);
    EXPECT_EQ(current_directory(), dir.path());
    EXPECT_STREQ(std::getenv("CWD"), unnormalised.c_str()) << "absolute text kept as given";

    // A relative directory is recorded as the absolute directory reached, so
    // that CWD still names the working directory.
    change_directory("sub");
    EXPECT_EQ(current_directory(), dir / "sub");
    EXPECT_STREQ(std::getenv("CWD"), (dir / "sub").c_str());
}

TEST_F(PathFileSystem, ChangeDirectoryFailureKeepsEverything)
{
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    cwd_variable.set("before");
    // The failed chdir throws, and neither the working directory nor the CWD value set just before
    // is changed.
    EXPECT_EQ(message_of([] { change_directory("nowhere"); }), "Cannot chdir to `nowhere'.");
    EXPECT_EQ(current_directory(), dir.path());
    EXPECT_STREQ(std::getenv("CWD"), "before");
}

TEST_F(PathFileSystem, ScopedChdirGoesBack)
{
    ASSERT_TRUE(make_directories(dir / "inner", 0755));
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    {
        // Construction enters "inner". When the scope ends, it returns to the directory it started
        // in and sets CWD to that directory.
        STDScopedChdir scope("inner");
        EXPECT_EQ(current_directory(), dir / "inner");
    }
    EXPECT_EQ(current_directory(), dir.path());
    EXPECT_STREQ(std::getenv("CWD"), dir.path().c_str());

    // An exception thrown inside the scope still brings the working directory back as the stack
    // unwinds.
    try {
        STDScopedChdir scope("inner");
        throw STDException("Inside.");
    } catch (const STDException &) {
    }
    EXPECT_EQ(current_directory(), dir.path());

    // If the constructor cannot enter the directory it throws, and the working directory stays
    // where it was.
    EXPECT_EQ(message_of([] { STDScopedChdir scope("missing"); }), "Cannot chdir to `missing'.");
    EXPECT_EQ(current_directory(), dir.path());
}

TEST_F(PathFileSystem, ScopedChdirReportsAFailedReturn)
{
    ASSERT_TRUE(make_directories(dir / "gone/inner", 0755));
    ASSERT_EQ(::chdir((dir / "gone").c_str()), 0);
    // The directory to go back to vanishes while the scope is open.
    auto leave_vanished = [&] {
        // The lambda removes "gone", the directory the scope saved, so the chdir back at the end
        // of the scope fails and its exception is what message_of reports.
        STDScopedChdir scope("inner");
        ASSERT_EQ(::rmdir((dir / "gone/inner").c_str()), 0);
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        ASSERT_EQ(::rmdir((dir / "gone").c_str()), 0);
    };
    EXPECT_EQ(message_of(leave_vanished), "Cannot chdir to `" + dir / "gone" + "'.");

    // While another exception unwinds, that one is kept.
    ASSERT_TRUE(make_directories(dir / "gone/inner", 0755));
    ASSERT_EQ(::chdir((dir / "gone").c_str()), 0);
    // The return fails here too, but the STDException thrown from the body must be the one that
    // arrives.
    auto fail_inside = [&] {
        STDScopedChdir scope("inner");
        ::rmdir((dir / "gone/inner").c_str());
        ::chdir(dir.path().c_str());
        ::rmdir((dir / "gone").c_str());
        throw STDException("First failure.");
    };
    EXPECT_EQ(message_of(fail_inside), "First failure.");
}

TEST_F(PathFileSystem, RemoveFile)
{
    const std::string file = dir.write("doomed", "x");
    remove_file(file);
    EXPECT_FALSE(file_exists(file));
    // Removing a file that no longer exists throws rather than being ignored.
    EXPECT_EQ(message_of([&] { remove_file(file); }), "Cannot unlink `" + file + "'.");
}

TEST_F(PathFileSystem, MakeDirectories)
{
    // With umask 022 the requested 0750 loses no bits (0750 & ~022 is 0750), so the resulting mode
    // can be compared exactly. The old mask is put back at the end.
    const mode_t old_mask = ::umask(022);
    // Repeated and trailing slashes in the argument are accepted, and every missing level is
    // created.
    EXPECT_TRUE(make_directories(dir / "a/b//c/", 0750));
    struct stat status;
    ASSERT_EQ(::stat((dir / "a/b/c").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0750u);
    EXPECT_TRUE(make_directories(dir / "a/b/c", 0750)) << "existing directories are fine";

    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // A relative path is created below the working directory.
    EXPECT_TRUE(make_directories("rel/x", 0755));
    EXPECT_TRUE(file_exists(dir / "rel/x"));

    dir.write("plain", "x");
    // A component that exists as a plain file makes the call return false rather than throw. The
    // empty path and the root succeed with nothing to create.
    EXPECT_FALSE(make_directories(dir / "plain/below", 0755));
    EXPECT_TRUE(make_directories("", 0755));
    EXPECT_TRUE(make_directories("/", 0755));
    ::umask(old_mask);
}

TEST_F(PathFileSystem, ResolveLink)
{
    // "rel" holds a relative target and "abs" an absolute one containing "..". "long" has a
    // 602-character target.
    ASSERT_EQ(::symlink("../target", (dir / "rel").c_str()), 0);
    ASSERT_EQ(::symlink("/abs/../target", (dir / "abs").c_str()), 0);
    const std::string long_target = "/" + std::string(300, 't') + "/" + std::string(300, 'u');
    ASSERT_EQ(::symlink(long_target.c_str(), (dir / "long").c_str()), 0);
    const std::string plain = dir.write("plain", "x");

    struct Case {
        std::string path;
        bool resolved;
        std::string result;
    } cases[] = {
        {dir / "rel", true, std::filesystem::path(dir.path()).parent_path().string() + "/target"},
        {dir / "abs", true, "/abs/../target"},  // absolute target taken as it is
        {dir / "long", true, long_target},
        {plain, false, plain},
        {dir / "missing", false, dir / "missing"},
    };
    // A relative target is joined to the link's own directory and normalized, so "../target" lands
    // beside the scratch directory. A path that is not a link, or does not exist, returns false
    // and is left unchanged.
    for (const Case &c : cases) {
        std::string p = c.path;
        EXPECT_EQ(resolve_link(p), c.resolved) << c.path;
        EXPECT_EQ(p, c.result) << c.path;
    }

    // A relative link name: its target is relative to the working directory.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // This link name has no directory part, so its relative target comes back as "here" with
    // nothing joined to it.
    ASSERT_EQ(::symlink("here", "local"), 0);
    std::string local = "local";
    EXPECT_TRUE(resolve_link(local));
    EXPECT_EQ(local, "here");
}

TEST_F(PathFileSystem, CanonicalPath)
{
    ASSERT_TRUE(make_directories(dir / "real/deep", 0755));
    ASSERT_EQ(::symlink("real/deep", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "link").c_str(), (dir / "chain").c_str()), 0);
    ASSERT_EQ(::symlink("/", (dir / "root").c_str()), 0);

    // Links are followed at every component, and ".." applies to the directory the link led to.
    // Components after a link to "/" need not exist, and ".." at the root stays at the root.
    struct Case {
        std::string path;
        std::string canonical;
    } cases[] = {
        {dir / "link", dir / "real/deep"},
        {dir / "chain/./x", dir / "real/deep/x"},
        {dir / "link/..", dir / "real"},  // ".." leaves the target, not the link
        {dir / "real//deep/../deep/", dir / "real/deep"},
        {dir / "root/zz-not-there", "/zz-not-there"},
        {"/..", "/"},
        {"/../zz-not-there", "/zz-not-there"},
        {"/", "/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(applied(c.path, canonical_path), c.canonical) << c.path;

    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    EXPECT_EQ(applied("chain", canonical_path), dir / "real/deep");
    // An empty path canonicalizes to the working directory.
    EXPECT_EQ(applied("", canonical_path), dir.path());
}

TEST_F(PathFileSystem, CanonicalPathFollowsAtMostFortyLinks)
{
    ASSERT_TRUE(make_directories(dir / "end", 0755));
    // link1 -> link2 -> ... -> linkN -> end
    auto make_chain = [&](const std::string &prefix, int length) {
        for (int i = 1; i <= length; ++i) {
            const std::string target =
                i == length ? std::string("end") : prefix + std::to_string(i + 1);
            ASSERT_EQ(::symlink(target.c_str(), (dir / (prefix + std::to_string(i))).c_str()), 0);
        }
    };
    // Chain a is exactly 40 links long and resolves. Chain b needs a 41st link and must fail,
    // naming the starting path.
    make_chain("a", 40);
    make_chain("b", 41);
    EXPECT_EQ(applied(dir / "a1", canonical_path), dir / "end");
    const std::string too_long = dir / "b1";
    EXPECT_EQ(message_of([&] { applied(too_long, canonical_path); }),
              "Too many levels of symbolic links in `" + too_long + "'.");
}

TEST_F(PathFileSystem, CanonicalPathStopsOnALinkCycle)
{
    ASSERT_EQ(::symlink("two", (dir / "one").c_str()), 0);
    ASSERT_EQ(::symlink("one/x", (dir / "two").c_str()), 0);
    ASSERT_EQ(::symlink("self", (dir / "self").c_str()), 0);
    // "one/y" goes through "two" to "one/x" and back without end, and "self" points to itself.
    // Both reach the same limit and message as an over-long chain.
    for (const char *name : {"one/y", "self"}) {
        const std::string p = dir / name;
        EXPECT_EQ(message_of([&] { applied(p, canonical_path); }),
                  "Too many levels of symbolic links in `" + p + "'.");
    }
}

TEST_F(PathFileSystem, FindExecutable)
{
    ASSERT_TRUE(make_directories(dir / "first", 0755));
    ASSERT_TRUE(make_directories(dir / "second", 0755));
    ASSERT_TRUE(make_directories(dir / "third", 0755));
    dir.write("first/tool", "");  // not executable: skipped
    dir.write("second/tool", "");
    dir.write("third/tool", "");
    dir.write("here", "");
    for (const char *file : {"second/tool", "third/tool", "here"})
        ASSERT_EQ(::chmod((dir / file).c_str(), 0755), 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);

    // found starts as a sentinel, so later checks can see whether a lookup left it untouched.
    std::string found = "unchanged";
    // A name containing a slash is handed back as found without any file check, even though
    // ./runme does not exist.
    EXPECT_TRUE(find_executable("./runme", found)) << "a name with a slash is not checked";
    EXPECT_EQ(found, "./runme");

    // PATH entries are searched in order. "first/tool" lacks the execute bit and is passed over,
    // so "second/tool" wins and "third/tool" is never reached.
    path_variable.set(dir / "first" + ":" + dir / "second" + ":" + dir / "third");
    EXPECT_TRUE(find_executable("tool", found));
    EXPECT_EQ(found, dir / "second/tool");

    // The empty entry is skipped, not taken as the working directory.
    found = "unchanged";
    path_variable.set("::" + dir / "first" + ":");
    // Of these entries only "first" names a directory, and its "tool" is not executable, so both
    // lookups fail and found keeps its sentinel.
    EXPECT_FALSE(find_executable("here", found));
    EXPECT_FALSE(find_executable("tool", found));
    EXPECT_EQ(found, "unchanged");

    // With PATH unset the lookup finds nothing.
    path_variable.unset();
    EXPECT_FALSE(find_executable("tool", found));
}
