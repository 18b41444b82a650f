// The readers of the installation's process files, processlist and
// maskdata, apart from the files they are read from: the library's entry
// points open the files and report, the fuzz targets feed them bytes.
#ifndef DDM_PROCESS_INTERNAL_H
#define DDM_PROCESS_INTERNAL_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ddm.h"

namespace ddm::process {

// Lines of processlist and maskdata hold at most this many characters
// before their newline; a longer line is an error at that line, never
// read as two.
constexpr size_t maxLineLength = 1023;

// A process directory named in processlist is read into a buffer of 64
// bytes: a longer name would be cut to another directory's, so it is
// refused.
constexpr size_t maxDirectoryName = 63;

// What processlist says about a process id.
struct ListLookup {
    enum Result { found, notListed, badLine } result = notListed;
    std::string directory;  // found: the directory name, below share/lib/process
    int line = 0;           // badLine: its number, from 1
};

// Reads processlist from file until a line maps id.
ListLookup findInProcessList(FILE *file, int32_t id);

// Process data with the storage its pointers refer to.
struct ProcessStore {
    DmProcess data{};
    std::string processName, description1, description2;
    std::vector<std::array<char, DM_MASKNAME_SIZE>> names;
    std::vector<std::string> comments;
    std::vector<char *> commentTexts;
    std::vector<int32_t> numbers, value1, value2, value3;
    std::vector<DmIntPair> pair1, pair2, pair3;
};

struct MaskdataResult {
    enum Status { ok, badMaskCount, badContent, noMemory } status = ok;
    std::unique_ptr<ProcessStore> store;  // ok: the process data
    int line = 0;                         // the line at which reading stopped
    size_t maskCount = 0;                 // badMaskCount: the mask lines counted
};

// Reads a maskdata file; path names it (processName is taken from it).
// The file must be seekable: it is read twice from the end of its header.
MaskdataResult parseMaskdata(FILE *file, std::string_view path);

}  // namespace ddm::process

#endif
