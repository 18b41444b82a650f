// The application object.  Its destruction runs the library's shutdown,
// after which the process's logging is gone, so each test runs it in a
// process of its own.
#include "libstd/STDApplication.h"

#include "libstd/STDEventLoop.h"
#include "libstd/STDEventSource.h"
#include "libstd/STDPath.h"
#include "libstd/threads.h"
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace libstd;

namespace {

// Quits its loop the first time the loop asks it.
class QuittingSource : public STDEventSource {
public:
    bool prepare(int64_t &timeout) override
    {
        timeout = 0;
        return true;
    }
    void dispatch() override { event_loop->quit(); }
};

void say(void *text) { std::fprintf(stderr, "%s;", static_cast<const char *>(text)); }

bool application_lifetime()
{
    initialize();
    if (STDApplication::current() != nullptr) return false;
    auto *application = new STDApplication;
    if (STDApplication::current() != application) return false;
    application->event_loop().add_source(new QuittingSource);
    application->run();  // returns once the source has quit the loop
    delete application;
    return STDApplication::current() == nullptr;
}

// Registers two finalisers and makes a temporary directory, then ends the
// application; the finalisers run last first, and the directory is gone
// afterwards.  With `keep` the directory stays.  Runs in the process of a
// death test, so it makes and removes its own scratch directory.
void end_of_run(bool keep)
{
    initialize();
    std::string parent = libstdtest::scratch_pattern();
    if (::mkdtemp(parent.data()) == nullptr) std::_Exit(2);
    ::setenv("ZYD_TMPDIR", parent.c_str(), 1);
    {
        STDApplication application;
        add_finalizer(say, const_cast<char *>("first"));
        add_finalizer(say, const_cast<char *>("second"));
        const std::string directory = create_temporary_directory();
        if (keep) keep_temporary_directories();
    }
    std::fprintf(stderr, "left:%d", int(std::distance(std::filesystem::directory_iterator(parent),
                                                      std::filesystem::directory_iterator())));
    std::fflush(stderr);
    std::filesystem::remove_all(parent);
    std::_Exit(0);
}

}  // namespace

TEST(Application, CurrentLoopAndRun)
{
    EXPECT_EXIT(std::_Exit(application_lifetime() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(Application, DestructionRunsTheFinalisers)
{
    EXPECT_EXIT(end_of_run(false), testing::ExitedWithCode(0),
                libstdtest::exactly("second;first;left:0"));
    EXPECT_EXIT(end_of_run(true), testing::ExitedWithCode(0),
                libstdtest::exactly("second;first;left:1"));
}

TEST(Application, OneAtATime)
{
    EXPECT_DEATH(
        {
            initialize();
            STDApplication first;
            STDApplication second;
        },
        libstdtest::literal("Assertion `first' failed at libstd/STDApplication.cpp"));
}
