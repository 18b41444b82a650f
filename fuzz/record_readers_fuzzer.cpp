// Fuzzes the per-view record readers on arbitrary stream contents, and
// the writers on whatever the readers made of them.
//
// Input: byte 0 chooses the format, byte 1 the release settings, the rest
// is the stream.
//
// The readers and writers decode and encode whole records in the stdio
// buffer of the file when it holds them, and go through the general
// reader and writer when it does not; an unbuffered file never does.  So
// every record read is written twice, into a buffered file and an
// unbuffered one, and the stream is read a second time through an
// unbuffered file, its records written unbuffered too: the results of
// every call and the bytes written must agree.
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

// A file in memory written from the start, large enough that no record
// written from a stream of the fuzzer's sizes fills it.
class Sink {
public:
    explicit Sink(bool buffered) : _bytes(16 << 20)
    {
        _file = fmemopen(_bytes.data(), _bytes.size(), "w");
        if (_file == nullptr || (!buffered && setvbuf(_file, nullptr, _IONBF, 0) != 0)) std::abort();
    }
    ~Sink() { std::fclose(_file); }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

    FILE *file() const { return _file; }
    std::vector<char> written() const
    {
        if (std::fflush(_file) != 0) std::abort();
        const long size = std::ftell(_file);
        if (size < 0) std::abort();
        return {_bytes.begin(), _bytes.begin() + size};
    }

private:
    std::vector<char> _bytes;
    FILE *_file;
};

FILE *openStream(std::vector<char> &stream, bool buffered)
{
    FILE *file = fmemopen(stream.data(), stream.size(), "rb");
    if (file == nullptr || (!buffered && setvbuf(file, nullptr, _IONBF, 0) != 0)) std::abort();
    return file;
}

// What the calls of one pass returned: each read, and each write of
// the record read.
struct Results {
    std::vector<int> reads;
    std::vector<int> writes;
    bool operator==(const Results &) const = default;
};

// Reads the stream record by record until a read returns 0 or -1,
// writing every record read into each of the sinks, which must agree on
// the result.
Results readAndWrite(FILE *file, int format, std::initializer_list<Sink *> sinks)
{
    Results results;
    // Raw blocks are read into raw and written as they were read.
    char raw[64] = {};
    // Every successful read takes at least one byte, so the stream bounds
    // the loop.
    for (;;) {
        cirRecord103 = cirRecord105 = cirRecord106 = {raw, sizeof raw};
        const int read = readRecord(file, format);
        results.reads.push_back(read);
        if (read <= 0) break;
        int written = 0;
        for (Sink *sink : sinks) {
            const int result = writeRecord(sink->file(), format);
            if (sink != *sinks.begin() && result != written) std::abort();
            written = result;
        }
        results.writes.push_back(written);
        dmFreeRecordData(format);
    }
    return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Larger inputs could fill the sinks.
    if (size < 3 || size > (64 << 10)) return 0;
    const int format = fuzzing::formats[data[0] % fuzzing::formatCount];
    fuzzing::applyRelease(data[1]);
    std::vector<char> stream(data + 2, data + size);

    // The readers as they run on a buffered file, each record written
    // through a buffer and without one.
    static Sink inBuffer(true), general(false), generalAgain(false);
    for (Sink *sink : {&inBuffer, &general, &generalAgain}) std::rewind(sink->file());
    FILE *file = openStream(stream, true);
    const Results first = readAndWrite(file, format, {&inBuffer, &general});
    std::fclose(file);
    const std::vector<char> written = general.written();
    if (inBuffer.written() != written) std::abort();

    // The general reader and writer alone.
    file = openStream(stream, false);
    const Results second = readAndWrite(file, format, {&generalAgain});
    std::fclose(file);
    if (second != first || generalAgain.written() != written) std::abort();
    return 0;
}
