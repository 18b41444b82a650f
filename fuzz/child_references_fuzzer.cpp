// Fuzzes the reader of a cell's child references (its mc stream) on
// arbitrary stream contents, as the father and root queries read it.
//
// Input: byte 0 chooses the view (modulo 3) and the release settings (the
// value divided by 3, modulo 3), the rest is the stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "hierarchy_internal.h"

extern "C" void dmOnError(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    static const int32_t releases[] = {3, 301, 302};
    DmProjectKey project{};
    project.release = releases[data[0] / 3 % 3];
    const int view = data[0] % 3;
    std::vector<char> stream(data + 1, data + size);
    FILE *file = fmemopen(stream.data(), stream.size(), "rb");
    if (file == nullptr) std::abort();

    // Every placement read takes at least one byte of the stream.
    size_t placements = 0;
    const int32_t before = dmErrorNumber = 0;
    bool whole = ddm::hierarchy::readPlacements(file, &project, view, [&](const char *name) {
        if (strnlen(name, 256) == 256 || ++placements > stream.size()) std::abort();
        return true;
    });
    std::fclose(file);
    if (whole && dmErrorNumber != before) std::abort();
    return 0;
}
