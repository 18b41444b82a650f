// bench_hierarchy: the cost of the hierarchy queries of one view, measured
// side by side with the work they cannot avoid.
//
//   read   every cell's mc stream read once with dmGetDesignData, through
//          cell keys and streams as a tool would (the floor);
//   index  the father-cell index built by the first father query;
//   leaf   the root test of one leaf cell, the leaf whose first father is
//          latest in the cell list (or which no cell places), so that the
//          test reads as much of the view as any leaf can make it read;
//   root   the root test of the last cell of the list (mkproject's top),
//          which no cell places: the test reads every other cell's mc,
//          the most any root test reads.
//
// Each measurement runs in a child process of its own, from a fresh start
// of the library, so that nothing is cached between them and each child's
// peak resident size is its own.  The three take turns, round after round,
// after one unmeasured reading that brings the files into the page cache;
// the medians of the elapsed and of the CPU time (user and system, which a
// busy machine disturbs less) are reported.
//
// Usage: bench_hierarchy <project> [view [rounds]]
#include <algorithm>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "ddm.h"

namespace {

bool failed = false;

}  // namespace

extern "C" void dmOnError(const char *text)
{
    std::fprintf(stderr, "bench_hierarchy: DDM error %d: %s\n", static_cast<int>(dmErrorNumber), text);
    failed = true;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = 0;     // elapsed
    double cpuSeconds = 0;  // of the process, user and system
    long peakKiB = 0;
    long long count = 0;  // what the measured work found, as a check
};

int formatOf(const std::string &view) { return view == "circuit" ? 100 : view == "floorplan" ? 200 : 2; }

const char *placedName(int format)
{
    return format == 100 ? cirRecord100.cellName : format == 200 ? flpRecord200.cellName : geoRecord2.cellName;
}

DmProjectKey *openProject(const std::string &project)
{
    dmStart("bench_hierarchy");
    DmProjectKey *key = dmOpenProject(project.c_str(), 3);
    if (key == nullptr) std::exit(1);
    return key;
}

// Reads every cell's mc stream once; calls each(cell, child) per placement.
template <typename Each>
long long readEveryMc(DmProjectKey *key, const std::string &view, Each each)
{
    const int format = formatOf(view);
    long long placements = 0;
    for (char **cell = static_cast<char **>(dmQueryProject(3, key, view.c_str())); cell != nullptr && *cell != nullptr;
         ++cell) {
        DmCellKey *cellKey = dmCheckOut(key, *cell, view.c_str(), DM_READ_ONLY);
        DmStreamKey *mc = cellKey != nullptr ? dmOpenStream(cellKey, "mc", "r") : nullptr;
        if (mc == nullptr) std::exit(1);
        while (dmGetDesignData(mc, format) > 0) {
            each(*cell, placedName(format));
            if (format == 100) dmFreeRecordData(100);
            ++placements;
        }
        dmCloseStream(mc, DM_KEEP);
        dmCheckIn(cellKey, DM_RELEASE);
    }
    return placements;
}

enum class Measure { read, index, rootTest };

// The measured work in this process; returns what it found.
long long work(Measure measure, DmProjectKey *key, const std::string &view, const std::string &cell)
{
    switch (measure) {
    case Measure::read: return readEveryMc(key, view, [](const char *, const char *) {});
    case Measure::index: {
        // The first father query builds the index; the fathers of the cell
        // are then counted from it.
        long long fathers = 0;
        while (_dmFatherCell(key, cell.c_str(), view.c_str()) != nullptr) ++fathers;
        return dmErrorNumber == 38 ? fathers : -1;
    }
    case Measure::rootTest: return _dmCellIsRoot(key, cell.c_str(), view.c_str());
    }
    return -1;
}

double cpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs one measurement in a child process.
Sample measureInChild(Measure measure, const std::string &project, const std::string &view, const std::string &cell)
{
    int channel[2];
    if (pipe(channel) != 0) std::exit(1);
    pid_t child = fork();
    if (child < 0) std::exit(1);
    if (child == 0) {
        close(channel[0]);
        DmProjectKey *key = openProject(project);
        const double cpuStart = cpuTime();
        const auto start = Clock::now();
        Sample sample;
        sample.count = work(measure, key, view, cell);
        sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        sample.cpuSeconds = cpuTime() - cpuStart;
        if (failed || write(channel[1], &sample, sizeof sample) != sizeof sample) _exit(1);
        _exit(0);
    }
    close(channel[1]);
    Sample sample;
    const bool received = read(channel[0], &sample, sizeof sample) == sizeof sample;
    close(channel[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_hierarchy: a measurement failed\n");
        std::exit(1);
    }
    sample.peakKiB = usage.ru_maxrss;
    return sample;
}

struct ViewFacts {
    size_t cells = 0;
    long long placements = 0;
    // The leaf (a cell placing nothing) whose first father comes latest in
    // the cell list, or one that no cell places.
    std::string leaf;
    std::string last;  // the last cell of the list
};

ViewFacts examineView(const std::string &project, const std::string &view)
{
    ViewFacts facts;
    DmProjectKey *key = openProject(project);
    std::unordered_map<std::string, size_t> firstFather;
    std::unordered_map<std::string, size_t> position;
    std::vector<std::string> order;
    facts.placements = readEveryMc(key, view, [&](const char *cell, const char *child) {
        if (!position.contains(cell)) {
            position[cell] = order.size();
            order.emplace_back(cell);
        }
        firstFather.try_emplace(child, position[cell]);
    });
    size_t leafAt = 0;
    char **list = static_cast<char **>(dmQueryProject(3, key, view.c_str()));
    for (; list[facts.cells] != nullptr; ++facts.cells) {
        const char *cell = list[facts.cells];
        facts.last = cell;
        if (position.contains(cell)) continue;  // places something
        auto found = firstFather.find(cell);
        const size_t at = found == firstFather.end() ? SIZE_MAX : found->second;
        if (facts.leaf.empty() || at > leafAt) {
            facts.leaf = cell;
            leafAt = at;
        }
    }
    dmStop();
    return facts;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        std::fputs("usage: bench_hierarchy <project> [view [rounds]]\n", stderr);
        return 2;
    }
    const std::string project = argv[1];
    const std::string view = argc > 2 ? argv[2] : "layout";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    const ViewFacts facts = examineView(project, view);
    if (facts.leaf.empty()) {
        std::fprintf(stderr, "bench_hierarchy: the %s view has no leaf cell\n", view.c_str());
        return 1;
    }
    measureInChild(Measure::read, project, view, facts.leaf);  // into the page cache

    struct Case {
        const char *name;
        Measure measure;
        std::string cell;
    };
    const Case cases[] = {
        {"read", Measure::read, facts.leaf},
        {"index", Measure::index, facts.leaf},
        {"leaf", Measure::rootTest, facts.leaf},
        {"root", Measure::rootTest, facts.last},
    };
    struct Results {
        std::vector<double> seconds, cpuSeconds;
        long peakKiB = 0;
        long long found = 0;
    };
    Results results[std::size(cases)];
    for (int round = 0; round < rounds; ++round) {
        for (size_t m = 0; m < std::size(cases); ++m) {
            Sample sample = measureInChild(cases[m].measure, project, view, cases[m].cell);
            results[m].seconds.push_back(sample.seconds);
            results[m].cpuSeconds.push_back(sample.cpuSeconds);
            results[m].peakKiB = std::max(results[m].peakKiB, sample.peakKiB);
            results[m].found = sample.count;
        }
    }

    std::printf("project %s, view %s: %zu cells, %lld placements (%.1f per cell), %d rounds\n", project.c_str(),
                view.c_str(), facts.cells, facts.placements,
                static_cast<double>(facts.placements) / static_cast<double>(facts.cells), rounds);
    std::printf("%-6s %10s %12s %8s %10s %12s %8s %10s\n", "what", "elapsed s", "us per cell", "x read",
                "cpu s", "us per cell", "x read", "peak KiB");
    const double read = median(results[0].seconds);
    const double readCpu = median(results[0].cpuSeconds);
    const auto perCell = [&](double seconds) { return seconds * 1e6 / static_cast<double>(facts.cells); };
    for (size_t m = 0; m < std::size(cases); ++m) {
        const double s = median(results[m].seconds);
        const double cpu = median(results[m].cpuSeconds);
        std::printf("%-6s %10.4f %12.3f %8.2f %10.4f %12.3f %8.2f %10ld\n", cases[m].name, s, perCell(s), s / read,
                    cpu, perCell(cpu), cpu / readCpu, results[m].peakKiB);
    }
    std::printf("found: %lld placements read; %lld fathers of %s; root test of %s %lld, of %s %lld\n",
                results[0].found, results[1].found, facts.leaf.c_str(), facts.leaf.c_str(), results[2].found,
                facts.last.c_str(), results[3].found);
    return 0;
}
