// Fuzzes the reading of packed records with an arbitrary format, and the
// writing of what was read with the same format.
//
// Input: byte 0 gives the length n of the format (0-31), the next n bytes
// are the format, the byte after them chooses the release settings, the
// rest is the stream.  Reading goes through the format walk of _dmUnpack
// with places of the fuzzer's own (variable arguments cannot be built at
// run time).  A format of W letters alone is read as whole bytes where it
// can be; a second copy of the stream is then read field by field, and
// both must give the same counts, values and positions.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "packing.h"

extern "C" void dmOnError(const char *) {}

namespace {

// Places for the fields of one record; texts get a small buffer so that
// cutting is exercised.
struct Places {
    std::deque<std::string> texts;
    std::deque<unsigned char> bytes;
    std::deque<int64_t> integers;
    std::deque<double> reals;

    std::pair<char *, size_t> text()
    {
        texts.emplace_back(16, '\0');
        return {texts.back().data(), texts.back().size()};
    }
    unsigned char *byte() { return &bytes.emplace_back(0); }
    int64_t *integer() { return &integers.emplace_back(0); }
    double *real() { return &reals.emplace_back(0); }
};

// The values read, handed back in the same order for writing.
struct Values {
    const Places &places;
    size_t text_ = 0, byte_ = 0, integer_ = 0, real_ = 0;

    std::string_view text()
    {
        return text_ < places.texts.size() ? std::string_view(places.texts[text_++].c_str()) : std::string_view();
    }
    int byte() { return byte_ < places.bytes.size() ? places.bytes[byte_++] : 0; }
    int64_t integer() { return integer_ < places.integers.size() ? places.integers[integer_++] : 0; }
    double real() { return real_ < places.reals.size() ? places.reals[real_++] : 0.0; }
};

// Reads a record of W fields with the general reader alone.
int readFieldByField(FILE *file, size_t fields, std::deque<int64_t> &integers)
{
    ddm::PackReader reader(file);
    for (size_t k = 0; k < fields; ++k) reader.W(integers.emplace_back(0));
    return reader.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    size_t length = data[0] % 32;
    if (size < 2 + length) return 0;
    std::string format(reinterpret_cast<const char *>(data + 1), length);
    fuzzing::applyRelease(data[1 + length]);
    std::vector<char> stream(data + 2 + length, data + size);
    if (stream.empty()) stream.push_back('\0');
    std::vector<char> copy = stream;
    FILE *file = fmemopen(stream.data(), stream.size(), "rb");
    FILE *check = fmemopen(copy.data(), copy.size(), "rb");
    FILE *sink = std::fopen("/dev/null", "wb");
    if (file == nullptr || check == nullptr || sink == nullptr) std::abort();
    const size_t fixedWidth = ddm::fixedWidthFields(format.c_str());

    // A format without fields reads nothing at the end of the stream, so
    // the number of reads is bounded as well.
    for (size_t k = 0; k <= stream.size(); ++k) {
        Places places;
        const int count = ddm::unpackFormat(file, format.c_str(), places);
        if (fixedWidth > 0) {
            std::deque<int64_t> integers;
            if (readFieldByField(check, fixedWidth, integers) != count || integers != places.integers ||
                std::ftell(check) != std::ftell(file))
                std::abort();
        }
        if (count < 0) break;
        Values values{places};
        ddm::packFormat(sink, format.c_str(), values);
    }
    std::fclose(sink);
    std::fclose(check);
    std::fclose(file);
    return 0;
}
