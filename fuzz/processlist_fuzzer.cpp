// Fuzzes the processlist reader on arbitrary file contents: a directory it
// finds is one word of at most 63 characters, without "#".
//
// Input: byte 0 chooses the process id looked up (0 to 15, or -1 and -9
// for the values above 15), the rest is the file.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "process_internal.h"

extern "C" void dmOnError(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const int32_t id = data[0] < 16 ? data[0] : data[0] < 128 ? -1 : -9;
    std::vector<char> bytes(data + 1, data + size);
    FILE *file = fmemopen(bytes.data(), bytes.size(), "r");
    if (file == nullptr) std::abort();
    ddm::process::ListLookup lookup = ddm::process::findInProcessList(file, id);
    std::fclose(file);

    if (lookup.result == ddm::process::ListLookup::found) {
        if (lookup.directory.size() > ddm::process::maxDirectoryName) std::abort();
        for (char c : lookup.directory)
            if (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\0') std::abort();
    }
    if (lookup.result == ddm::process::ListLookup::badLine && lookup.line < 1) std::abort();
    return 0;
}
