// mkproject's command line.
#ifndef MKPROJECT_OPTIONS_H
#define MKPROJECT_OPTIONS_H

#include <cstdint>
#include <stdexcept>
#include <string>

namespace mkproject {

struct Options {
    std::string directory;     // the project to create
    uint32_t layoutCells = 12;
    uint32_t circuitCells = 6;
    uint32_t floorplanCells = 3;
    uint32_t generatedFiles = 6;  // tool output files per layout cell
    uint64_t seed = 1;
    int release = 301;
    bool exclusionFile = false;   // write exp_dat
    bool projectData = false;     // write .dmxdata
    // Every cell gets exactly the benchmark's streams: layout info, mc, box,
    // term and six generated files; circuit mc, term, net, vsm and vsm.o.
    bool bench = false;
    // Every cell holds its mc stream and nothing else: a hierarchy alone.
    bool mcOnly = false;
    // Children per block and top cell (about; 0 for the default mix).
    uint32_t placements = 0;
    // Write the process data of the project's process into $ZYDPATH, where
    // it is missing.
    bool processData = false;
    bool help = false;  // -h: print the usage and do nothing else
};

// A command line that cannot be used; what() says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

extern const char *const usageText;

// Throws UsageError.
Options parseOptions(int argc, char **argv);

}  // namespace mkproject

#endif
