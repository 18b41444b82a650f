// Fuzzes the per-view record readers on arbitrary stream contents, and
// the writers on whatever the readers made of them.
//
// Input: byte 0 chooses the format, byte 1 the release settings, the rest
// is the stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"

extern "C" void dmOnError(const char *) {}

namespace {

int readRecord(FILE *file, int format)
{
    if (format < 100) return dmGetGeoRecord(file, format);
    if (format < 200) return dmGetCirRecord(file, format);
    return dmGetFlpRecord(file, format);
}

int writeRecord(FILE *file, int format)
{
    if (format < 100) return dmPutGeoRecord(file, format);
    if (format < 200) return dmPutCirRecord(file, format);
    return dmPutFlpRecord(file, format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) return 0;
    int format = fuzzing::formats[data[0] % fuzzing::formatCount];
    fuzzing::applyRelease(data[1]);
    std::vector<char> stream(data + 2, data + size);
    FILE *file = fmemopen(stream.data(), stream.size(), "rb");
    FILE *sink = std::fopen("/dev/null", "wb");
    if (file == nullptr || sink == nullptr) std::abort();

    char raw[64];
    // Every successful read takes at least one byte, so the stream bounds
    // the loop.
    for (;;) {
        cirRecord103 = cirRecord105 = cirRecord106 = {raw, sizeof raw};
        if (readRecord(file, format) <= 0) break;
        cirRecord103 = cirRecord105 = cirRecord106 = {raw, sizeof raw};
        writeRecord(sink, format);
        dmFreeRecordData(format);
    }
    std::fclose(sink);
    std::fclose(file);
    return 0;
}
