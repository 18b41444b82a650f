#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace libstdtest {

namespace {

// Death tests run the test afresh in a new process: the library's
// process-wide state (started, the control file read) starts clean there,
// and no thread of an earlier test is forked along.
class DeathTestStyle : public ::testing::Environment {
public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[maybe_unused]] ::testing::Environment *const death_test_style =
    ::testing::AddGlobalTestEnvironment(new DeathTestStyle);

// Scratch directories live below one directory per test process, removed
// when the tests end.  The process of a death test ends without running
// destructors, so what it makes below the directory it inherits is removed
// by the process that started it.
constexpr const char *scratch_root_variable = "LIBSTD_TEST_SCRATCH_ROOT";

class ScratchRoot : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (std::getenv(scratch_root_variable) != nullptr) return;
        std::string pattern = (std::filesystem::temp_directory_path() / "libstd-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        _path = pattern;
        ::setenv(scratch_root_variable, _path.c_str(), 1);
    }
    void TearDown() override
    {
        if (_path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }

private:
    std::string _path;
};

[[maybe_unused]] ::testing::Environment *const scratch_root =
    ::testing::AddGlobalTestEnvironment(new ScratchRoot);

}  // namespace

std::string scratch_pattern()
{
    const char *root = std::getenv(scratch_root_variable);
    const std::string parent = root != nullptr ? root : std::filesystem::temp_directory_path().string();
    return parent + "/libstd-test-XXXXXX";
}

std::string literal(std::string_view text)
{
    std::string pattern;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::string exactly(std::string_view text) { return "^" + literal(text) + "$"; }

ScratchWorkingDir::ScratchWorkingDir()
{
    namespace fs = std::filesystem;
    std::string pattern = scratch_pattern();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    _path = pattern;
    _previous = fs::current_path().string();
    fs::current_path(_path);
}

ScratchWorkingDir::~ScratchWorkingDir()
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::current_path(_previous, ignored);
    fs::remove_all(_path, ignored);
}

void ScratchWorkingDir::write(const std::string &name, const std::string &text) const
{
    std::ofstream(name) << text;
}

}  // namespace libstdtest
