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

}  // namespace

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
    std::string pattern = (fs::temp_directory_path() / "libstd-test-XXXXXX").string();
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
