// Child processes and commands: statuses, output, input, the end of the
// child noticed in every way the library has, and the states a program
// may start in (SIGCHLD ignored, standard descriptors closed).
#include "libstd/exec.h"

#include "libstd/STDEnvironment.h"
#include "libstd/STDEventLoop.h"
#include "libstd/STDException.h"
#include "libstd/STDPath.h"
#include "libstd/threads.h"
#include "event_test_support.h"
#include "test_scopes.h"
#include "test_support.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using namespace libstd;
using libstdtest::message_of;

namespace {

// Ends the test process (and fails the test) if it is still running after
// the given time: a safety net for tests whose fault would be a hang.
class Deadline {
public:
    explicit Deadline(unsigned seconds = 120) { ::alarm(seconds); }
    ~Deadline() { ::alarm(0); }
};

struct Outcome {
    std::string out;
    std::string err;
    std::string message;  // of the exception, empty when none
    int32_t status = 0;   // of an STDExecuteException
};

Outcome run(const std::vector<std::string> &argv, std::istream *input = nullptr)
{
    Outcome outcome;
    std::ostringstream out, err;
    try {
        execute_command(argv, input, &out, &err);
    } catch (const STDExecuteException &e) {
        outcome.message = e.message();
        outcome.status = e.exit_status();
    } catch (const STDException &e) {
        outcome.message = e.message();
    }
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

class Exec : public testing::Test {
protected:
    void SetUp() override { initialize(); }
    Deadline deadline;
};

// Every way of learning that a child has ended: a process descriptor, the
// SIGCHLD pipe, and the waiter's polling alone (the program has a SIGCHLD
// handler of its own).
enum class ExitNotice { ProcessDescriptor, SigchldPipe, PollingOnly };

void quiet_handler(int) {}

class ExecNotices : public Exec, public testing::WithParamInterface<ExitNotice> {
protected:
    void SetUp() override
    {
        Exec::SetUp();
        ::sigaction(SIGCHLD, nullptr, &_saved);
        use_process_descriptors(GetParam() == ExitNotice::ProcessDescriptor);
        if (GetParam() == ExitNotice::PollingOnly) {
            struct sigaction own = {};
            own.sa_handler = quiet_handler;
            own.sa_flags = SA_RESTART;
            sigemptyset(&own.sa_mask);
            ::sigaction(SIGCHLD, &own, nullptr);
        }
    }
    void TearDown() override
    {
        use_process_descriptors(true);
        if (GetParam() == ExitNotice::PollingOnly) ::sigaction(SIGCHLD, &_saved, nullptr);
    }

private:
    struct sigaction _saved;
};

}  // namespace

TEST_P(ExecNotices, StatusesAndMessages)
{
    struct Case {
        std::vector<std::string> argv;
        std::string message;
        int32_t status;
    } cases[] = {
        {{"true"}, "", 0},
        {{"false"}, "Command exited with status `1'.", 1},
        {{"sh", "-c", "exit 3"}, "Command exited with status `3'.", 3},
        {{"sh", "-c", "exit 255"}, "Command exited with status `255'.", 255},
        {{"sh", "-c", "kill -9 $$"}, "Command exited with status `-1'.", -1},
        {{"/nonexistent/program"}, "Command exited with status `255'.", 255},
        {{"./no-such-script"}, "Command exited with status `255'.", 255},
        {{"celltools-no-such-command"}, "Unable to find executable `celltools-no-such-command'.", 0},
    };
    for (const Case &c : cases) {
        const Outcome outcome = run(c.argv);
        EXPECT_EQ(outcome.message, c.message) << c.argv.back();
        EXPECT_EQ(outcome.status, c.status) << c.argv.back();
        EXPECT_EQ(outcome.out + outcome.err, "") << c.argv.back();
    }
}

// Both pipes are read as they fill, so a child that writes a lot to both
// finishes, and everything reaches the streams in pipe order; what a child
// leaves in the pipes when it exits is delivered before it counts as
// finished.
TEST_P(ExecNotices, AllOutputArrives)
{
    std::string lines;
    for (int i = 1; i <= 100000; ++i) lines += std::to_string(i) + "\n";
    Outcome outcome = run({"sh", "-c", "seq 1 100000 >&2 & seq 1 100000; wait"});
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.out == lines) << outcome.out.size() << " bytes on stdout";
    EXPECT_TRUE(outcome.err == lines) << outcome.err.size() << " bytes on stderr";

    outcome = run({"head", "-c", "300000", "/dev/zero"});
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.out == std::string(300000, '\0')) << outcome.out.size() << " bytes";
}

// Commands run in two library threads at once, each in its own loop.
TEST_P(ExecNotices, CommandsInTwoThreads)
{
    auto commands = [](const std::string &word) {
        for (int i = 0; i < 20; ++i) {
            const Outcome outcome = run({"sh", "-c", "echo " + word + "; exit " + std::to_string(i % 3)});
            if (outcome.out != word + "\n" || outcome.status != i % 3)
                throw std::runtime_error(word + " round " + std::to_string(i) + ": " + outcome.out);
        }
    };
    std::future<void> first = eventtest::FunctionThread::launch([&] { commands("first"); });
    std::future<void> second = eventtest::FunctionThread::launch([&] { commands("second"); });
    EXPECT_NO_THROW(first.get());
    EXPECT_NO_THROW(second.get());
}

INSTANTIATE_TEST_SUITE_P(Exit, ExecNotices,
                         testing::Values(ExitNotice::ProcessDescriptor, ExitNotice::SigchldPipe,
                                         ExitNotice::PollingOnly),
                         [](const testing::TestParamInfo<ExitNotice> &info) {
                             switch (info.param) {
                             case ExitNotice::ProcessDescriptor: return "ProcessDescriptor";
                             case ExitNotice::SigchldPipe: return "SigchldPipe";
                             case ExitNotice::PollingOnly: return "PollingOnly";
                             }
                             return "Unknown";
                         });

TEST_F(Exec, CommandNotOnPath)
{
    stdtest::EnvironmentRestorer path("PATH");
    stdtest::ScratchDir empty;
    path.set(empty.path());
    stdtest::ScratchDir work;
    const std::string target = work / "copy";
    EXPECT_EQ(run({"cp", "/etc/hostname", target}).message, "Unable to find executable `cp'.");
    EXPECT_FALSE(file_exists(target));
}

// With no input the child's standard input ends at once; with an input
// stream the child gets all of it, also more than a pipe holds.
TEST_F(Exec, Input)
{
    EXPECT_EQ(run({"sh", "-c", "cat; echo end"}).out, "end\n");

    std::string text;
    for (int i = 0; i < 50000; ++i) text += "line " + std::to_string(i) + "\n";
    std::istringstream input(text);
    const Outcome outcome = run({"cat"}, &input);
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.out == text) << outcome.out.size() << " of " << text.size() << " bytes";

    // A child that does not read its input still ends normally.
    std::istringstream unread(text);
    EXPECT_EQ(run({"true"}, &unread).message, "");
}

TEST_F(Exec, ChildEnvironmentAndSignals)
{
    stdtest::EnvironmentRestorer variable("CELLTOOLS_EXEC_TEST");
    set_environment("CELLTOOLS_EXEC_TEST", "set here");
    EXPECT_EQ(run({"sh", "-c", "printf %s \"$CELLTOOLS_EXEC_TEST\""}).out, "set here");

    // SIGPIPE is ignored in this process, not in the programs it starts.
    const std::string ignored = run({"sh", "-c", "grep SigIgn /proc/$$/status"}).out;
    ASSERT_EQ(ignored.substr(0, 8), "SigIgn:\t") << ignored;
    const unsigned long mask = std::stoul(ignored.substr(8), nullptr, 16);
    EXPECT_EQ(mask & (1UL << (SIGPIPE - 1)), 0UL) << ignored;

    stdtest::ScratchDir work;
    stdtest::WorkingDirectoryRestorer restorer;
    change_directory(work.path());
    EXPECT_EQ(run({"pwd"}).out, work.path() + "\n");
}

// A process whose environment was cleared entirely gives its children an
// empty one.
TEST_F(Exec, NoEnvironmentAtAll)
{
    EXPECT_EXIT(
        {
            ::clearenv();
            std::ostringstream out;
            execute_command({"/usr/bin/env"}, nullptr, &out, nullptr);
            std::_Exit(out.str().empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Started with SIGCHLD ignored, the kernel would reap the children itself
// and no wait would ever see them end.
TEST_F(Exec, SigchldIgnoredAtStart)
{
    struct sigaction saved;
    ::sigaction(SIGCHLD, nullptr, &saved);
    ::signal(SIGCHLD, SIG_IGN);
    const Outcome outcome = run({"sh", "-c", "echo ran; exit 4"});
    struct sigaction now;
    ::sigaction(SIGCHLD, nullptr, &now);
    ::sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_EQ(outcome.out, "ran\n");
    EXPECT_EQ(outcome.status, 4);
    EXPECT_NE(now.sa_handler, SIG_IGN);
}

// A child that somebody else reaped ends the process with status -1.
TEST_F(Exec, ChildReapedElsewhere)
{
    STDEventLoop loop;
    auto *process = new STDExternalProcess(&loop);
    process->quit_loop_on_finish = true;
    process->start("/bin/sh", {"sh", "-c", "exit 0"});
    int status;
    ASSERT_EQ(::waitpid(process->pid(), &status, 0), process->pid());
    loop.run();
    EXPECT_EQ(process->exit_status(), -1);
    EXPECT_EQ(process->pid(), 0);
    delete process;
}

namespace {

// Records the hooks in the order they run.
class TracingProcess : public STDExternalProcess {
public:
    using STDExternalProcess::STDExternalProcess;
    std::string trace;
    std::string out;
    int finished = 0;

    void handle_output(int32_t index, std::string_view block) override
    {
        if (index == 1) out += block;
    }
    void handle_channel_closed(int32_t index) override
    {
        trace += "closed " + std::to_string(index) + ";";
        STDExternalProcess::handle_channel_closed(index);
    }
    void handle_child_exited(int32_t status) override
    {
        trace += "exited " + std::to_string(status) + ";";
        STDExternalProcess::handle_child_exited(status);
    }
    void handle_finished(int32_t status) override
    {
        ++finished;
        trace += "finished " + std::to_string(status) + ";";
    }
};

std::string without_input_events(std::string trace)
{
    const std::string input = "closed 0;";
    for (size_t at; (at = trace.find(input)) != std::string::npos;) trace.erase(at, input.size());
    return trace;
}

}  // namespace

TEST_F(Exec, HooksAndDisposal)
{
    STDEventLoop loop;
    auto *process = new TracingProcess(&loop);
    const uint64_t id = process->id();
    process->quit_loop_on_finish = true;
    process->dispose_on_finish = true;
    process->start("/bin/sh", {"sh", "-c", "echo out; exit 7"});
    EXPECT_NE(process->pid(), 0);
    loop.run();
    // Disposed of after the iteration that finished it.
    EXPECT_EQ(STDObject::find(id), nullptr);
}

TEST_F(Exec, FinishesOnceAfterBothPipesAndTheChild)
{
    STDEventLoop loop;
    TracingProcess process(&loop);
    process.quit_loop_on_finish = true;
    process.start("/bin/sh", {"sh", "-c", "echo out"});
    process.close_input();
    loop.run();
    EXPECT_EQ(process.finished, 1);
    EXPECT_EQ(process.out, "out\n");
    EXPECT_EQ(process.exit_status(), 0);
    const std::string trace = without_input_events(process.trace);
    EXPECT_EQ(trace.substr(trace.size() - 11), "finished 0;") << trace;
    for (const char *event : {"closed 1;", "closed 2;", "exited 0;"})
        EXPECT_NE(trace.find(event), std::string::npos) << event << " in " << trace;
    EXPECT_EQ(process.trace.find("closed 0;"), 0u) << process.trace;
}

// Destroying a process whose child still runs hangs the child up and
// reaps it.
TEST_F(Exec, DestructionEndsARunningChild)
{
    STDEventLoop loop;
    auto process = std::make_unique<STDExternalProcess>(&loop);
    process->start("/bin/sh", {"sh", "-c", "sleep 1000"});
    const pid_t pid = process->pid();
    process.reset();
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(Exec, StartTwiceIsAnInternalError)
{
    EXPECT_DEATH(
        {
            STDEventLoop loop;
            STDExternalProcess process(&loop);
            process.start("/bin/true", {"true"});
            process.start("/bin/true", {"true"});
        },
        libstdtest::literal("Assertion `pid == 0' failed at libstd/exec.cpp"));
    EXPECT_DEATH(execute_command({}), libstdtest::literal(
                                          "Assertion `argv.size() > 0' failed at libstd/exec.cpp"));
}

namespace {

// In a process with the given standard descriptors closed: does a child
// still read its input and write its two outputs?  The loop is made first,
// so that the pipes to the child are the first descriptors made after the
// closing and would land on the free numbers.
bool child_streams_work_with_closed(const std::vector<int> &closed)
{
    STDEventLoop loop;
    for (int fd : closed) ::close(fd);
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream input("in\n");
    STDStreamingExternalProcess<std::istream, std::ostream> process(&loop, &input, &out, &err);
    process.quit_loop_on_finish = true;
    process.start("/bin/sh", {"sh", "-c", "read line; echo \"$line\"; echo e >&2"});
    loop.run();
    return process.exit_status() == 0 && out.str() == "in\n" && err.str() == "e\n";
}

}  // namespace

// Started with its standard descriptors closed, the program still gives
// its children working standard streams.
TEST_F(Exec, StandardDescriptorsClosedInTheParent)
{
    for (const std::vector<int> &closed :
         {std::vector<int>{0}, std::vector<int>{1}, std::vector<int>{0, 1}, std::vector<int>{0, 1, 2},
          std::vector<int>{1, 2}}) {
        EXPECT_EXIT(std::_Exit(child_streams_work_with_closed(closed) ? 0 : 1),
                    testing::ExitedWithCode(0), "")
            << closed.size() << " closed";
    }
}
