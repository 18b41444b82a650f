// bench_exec: command execution against the plain system calls.
//
//   Spawn*   commands per second running `true` to its end:
//            execute_command against posix_spawn + waitpid of the same
//            program;
//   Stream*  bytes per second (counted as items) of 256 MiB of child output
//            (head -c from /dev/zero): through execute_command into a
//            stream that discards it, against a read loop on a pipe from
//            the same child started with posix_spawn.
// Google Benchmark's own options apply (--benchmark_filter, ...).
#include <benchmark/benchmark.h>

#include "libstd/STDPath.h"
#include "libstd/exec.h"
#include "libstd/threads.h"

#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <spawn.h>
#include <streambuf>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr long stream_bytes = 256L << 20;

// Counts what it is given and keeps nothing.
class DiscardingBuffer : public std::streambuf {
public:
    long bytes = 0;

protected:
    int overflow(int c) override
    {
        ++bytes;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char *, std::streamsize n) override
    {
        bytes += n;
        return n;
    }
};

std::string found(const std::string &name)
{
    std::string path;
    if (!libstd::find_executable(name, path)) std::abort();
    return path;
}

// Starts argv with its standard output on `out` (when not -1); returns the
// pid.
pid_t spawn(const std::vector<std::string> &argv, int out = -1)
{
    std::vector<char *> pointers;
    for (const std::string &argument : argv) pointers.push_back(const_cast<char *>(argument.c_str()));
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_addclose(&actions, out);
    }
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) std::abort();
    return pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

void SpawnExecuteCommand(benchmark::State &state)
{
    DiscardingBuffer discard;
    std::ostream out(&discard);
    for (auto _ : state) libstd::execute_command({"true"}, nullptr, &out, &out);
    state.SetItemsProcessed(state.iterations());
}

void SpawnPosixSpawn(benchmark::State &state)
{
    const std::vector<std::string> argv = {found("true")};
    for (auto _ : state)
        if (wait_for(spawn(argv)) != 0) state.SkipWithError("true failed");
    state.SetItemsProcessed(state.iterations());
}

void StreamExecuteCommand(benchmark::State &state)
{
    DiscardingBuffer discard;
    std::ostream out(&discard);
    for (auto _ : state)
        libstd::execute_command({"head", "-c", std::to_string(stream_bytes), "/dev/zero"}, nullptr,
                                &out, &out);
    if (discard.bytes != stream_bytes * long(state.iterations())) state.SkipWithError("bytes lost");
    state.SetItemsProcessed(int64_t(stream_bytes) * state.iterations());
}

void StreamReadLoop(benchmark::State &state)
{
    const std::vector<std::string> argv = {found("head"), "-c", std::to_string(stream_bytes),
                                           "/dev/zero"};
    std::vector<char> buffer(65536);
    long total = 0;
    for (auto _ : state) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
        const pid_t pid = spawn(argv, ends[1]);
        close(ends[1]);
        ssize_t n;
        while ((n = read(ends[0], buffer.data(), buffer.size())) > 0) total += n;
        close(ends[0]);
        wait_for(pid);
    }
    if (total != stream_bytes * long(state.iterations())) state.SkipWithError("bytes lost");
    state.SetItemsProcessed(int64_t(stream_bytes) * state.iterations());
}

}  // namespace

BENCHMARK(SpawnExecuteCommand)->UseRealTime();
BENCHMARK(SpawnPosixSpawn)->UseRealTime();
BENCHMARK(StreamExecuteCommand)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StreamReadLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    libstd::initialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
