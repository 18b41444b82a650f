#include "libstd/STDEnvironment.h"

#include "test_scopes.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char **environ;

using namespace libstd;

// The installation root is cached for the rest of the process, so every
// call of installation_root runs in a child process of its own.
class InstallationRootDeathTest : public ::testing::Test {
protected:
    stdtest::ScratchDir dir;
    stdtest::EnvironmentRestorer zydpath{"ZYDPATH"};
};

TEST_F(InstallationRootDeathTest, UnsetVariableIsFatal)
{
    zydpath.unset();
    EXPECT_EXIT(installation_root(), ::testing::ExitedWithCode(1),
                "^fatal: Your `ZYDPATH' variable is not set properly\\.\n$");
}

TEST_F(InstallationRootDeathTest, MissingOrEmptyPathIsFatal)
{
    for (const std::string &value : {std::string(""), dir / "missing"}) {
        zydpath.set(value);
        EXPECT_EXIT(installation_root(), ::testing::ExitedWithCode(1),
                    "^fatal: Your `ZYDPATH' variable points to a non-existing directory\\.\n$")
            << value;
    }
}

TEST_F(InstallationRootDeathTest, ValueIsTakenAsWrittenAndKept)
{
    // A regular file passes, and the text is neither normalised nor made
    // absolute; a later change of ZYDPATH is not seen.
    const std::string file = dir.write("tree", "");
    const std::string written = dir.path() + "/./tree";
    zydpath.set(written);
    ::setenv("LIBSTD_TEST_WRITTEN_ZYDPATH", written.c_str(), 1);
    EXPECT_EXIT(
        {
            const std::string first = installation_root();
            ::setenv("ZYDPATH", "/zz-not-there", 1);
            const std::string second = installation_root();
            // Death tests run in a fresh process with a scratch directory
            // of its own, so the value is compared with the child's path.
            const std::string expected = ::getenv("LIBSTD_TEST_WRITTEN_ZYDPATH");
            std::cerr << (first == expected && second == expected ? "kept" : first + " " + second)
                      << std::endl;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^kept\n$");
}

TEST(HomeDirectoryDeathTest, ValueIsCachedAndUnsetGivesNull)
{
    stdtest::EnvironmentRestorer home{"HOME"};
    // Run in children: the first found value stays for the whole process.
    home.unset();
    EXPECT_EXIT(std::exit(home_directory() == nullptr ? 0 : 2), ::testing::ExitedWithCode(0),
                "");
    home.set("/home/first");
    EXPECT_EXIT(
        {
            const std::string first = home_directory();
            ::setenv("HOME", "/home/second", 1);
            const char *second = home_directory();
            std::exit(first == "/home/first" && second != nullptr
                              && std::strcmp(second, "/home/first") == 0
                          ? 0
                          : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GetEnvironment, TextAndIntegers)
{
    stdtest::EnvironmentRestorer variable{"LIBSTD_TEST_VARIABLE"};
    variable.unset();
    EXPECT_EQ(get_environment("LIBSTD_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(get_environment_integer("LIBSTD_TEST_VARIABLE"), 0);

    struct Case {
        const char *value;
        int64_t number;
    } cases[] = {
        {" 12abc", 12}, {"word", 0}, {"-5", -5}, {"+7", 7}, {"\t 3 4", 3}, {"", 0}, {"0x10", 0},
    };
    for (const Case &c : cases) {
        variable.set(c.value);
        EXPECT_STREQ(get_environment("LIBSTD_TEST_VARIABLE"), c.value);
        EXPECT_EQ(get_environment_integer("LIBSTD_TEST_VARIABLE"), c.number) << c.value;
    }
}

TEST(SetEnvironment, LastValueWinsWithOneEntry)
{
    stdtest::EnvironmentRestorer variable{"LIBSTD_TEST_SET"};
    {
        // The value must outlive the caller's strings.
        std::string name = "LIBSTD_TEST_SET";
        std::string value = std::string(40, 'v');
        set_environment(name, value);
    }
    EXPECT_STREQ(std::getenv("LIBSTD_TEST_SET"), std::string(40, 'v').c_str());
    set_environment("LIBSTD_TEST_SET", "second");
    EXPECT_STREQ(std::getenv("LIBSTD_TEST_SET"), "second");

    int entries = 0;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "LIBSTD_TEST_SET=", 16) == 0) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(SetEnvironment, ChildProcessesInheritTheValue)
{
    stdtest::EnvironmentRestorer variable{"LIBSTD_TEST_CHILD"};
    set_environment("LIBSTD_TEST_CHILD", "inherited value");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", "test \"$LIBSTD_TEST_CHILD\" = 'inherited value'",
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
