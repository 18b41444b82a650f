// Fuzzes the reading of packed records with an arbitrary format, and the
// writing of what was read with the same format.
//
// Input: byte 0 gives the length n of the format (0-31), the next n bytes
// are the format, the byte after them chooses the release settings (its
// value modulo 3) and the buffering of the checked copies (the rest), the
// rest is the stream.  Reading goes through the format walk of _dmUnpack
// with places of the fuzzer's own (variable arguments cannot be built at
// run time).  A second copy of the stream is read by the quick paths and
// checked against it:
// - a format of W letters alone, read as whole bytes where it can be,
//   against the same format read field by field;
// - a format of the letters S, A, C, D, L and F alone, read as the record
//   formats read whole records (readRecordWith), with each record then
//   written as they write them (writeRecordWith) beside the general
//   writer.
// Counts, values, reports, positions and bytes written must all agree.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "packed_fields.h"
#include "packing.h"

namespace {

std::vector<std::string> reported;

}  // namespace

extern "C" void dmOnError(const char *text) { reported.emplace_back(text); }

namespace {

constexpr size_t textCapacity = 16;

// Places for the fields of one record; texts get a small buffer so that
// cutting is exercised.
struct Places {
    std::deque<std::string> texts;
    std::deque<unsigned char> bytes;
    std::deque<int64_t> integers;
    std::deque<double> reals;

    std::pair<char *, size_t> text()
    {
        texts.emplace_back(textCapacity, '\0');
        return {texts.back().data(), texts.back().size()};
    }
    unsigned char *byte() { return &bytes.emplace_back(0); }
    int64_t *integer() { return &integers.emplace_back(0); }
    double *real() { return &reals.emplace_back(0); }

    bool operator==(const Places &other) const
    {
        // Reals compared by their bits: a value read is never NaN, and
        // -0.0 must stay -0.0.
        if (reals.size() != other.reals.size()) return false;
        for (size_t k = 0; k < reals.size(); ++k)
            if (std::memcmp(&reals[k], &other.reals[k], sizeof(double)) != 0) return false;
        return texts == other.texts && bytes == other.bytes && integers == other.integers;
    }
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

bool wholeRecordFormat(const std::string &format)
{
    return !format.empty() && format.find_first_not_of("SACDLF") == std::string::npos;
}

// Calls field(letter, place) for each letter of the format with the place
// of the same number in places, made beforehand by the walk of the same
// format.
template <typename Field>
bool eachField(const std::string &format, Places &places, Field &&field)
{
    size_t t = 0, b = 0, i = 0, r = 0;
    for (char letter : format) {
        bool ok = true;
        switch (letter) {
        case 'S':
        case 'A': ok = field(letter, ddm::text(places.texts[t++].data(), textCapacity)); break;
        case 'C': ok = field(letter, places.bytes[b++]); break;
        case 'D': ok = field(letter, places.integers[i++]); break;
        case 'L': ok = field(letter, ddm::LongPlace{places.integers[i++]}); break;
        default: ok = field(letter, places.reals[r++]); break;
        }
        if (!ok) return false;
    }
    return true;
}

// Reads a record as the record formats do.
int readWhole(FILE *file, const std::string &format, Places &places)
{
    Places shape;
    for (char letter : format) {
        if (letter == 'S' || letter == 'A') shape.text();
        else if (letter == 'C') shape.byte();
        else if (letter == 'F') shape.real();
        else shape.integer();
    }
    places = shape;
    return ddm::readRecordWith(
        file, static_cast<int>(format.size()),
        [&](auto &decoder) {
            return eachField(format, places, [&](char, auto &&place) { return ddm::decodeField(decoder, place); });
        },
        [&](ddm::PackReader &reader) {
            eachField(format, places, [&](char, auto &&place) {
                ddm::readField(reader, place);
                return true;
            });
        });
}

// Writes the values of a record as the record formats do.
template <typename Field>
void eachValue(const std::string &format, const Places &places, Field &&field)
{
    Values values{places};
    for (char letter : format) {
        switch (letter) {
        case 'S': field(ddm::Name{values.text()}); break;
        case 'A': field(ddm::Text{values.text()}); break;
        case 'C': field(static_cast<unsigned char>(values.byte())); break;
        case 'D': field(values.integer()); break;
        case 'L': field(ddm::Long{values.integer()}); break;
        default: field(values.real()); break;
        }
    }
}

int writeWhole(FILE *file, const std::string &format, const Places &places)
{
    return ddm::writeRecordWith(
        file,
        [&](auto &encoder) {
            bool ok = true;
            eachValue(format, places, [&](auto value) { ok = ok && ddm::encodeField(encoder, value); });
            return ok;
        },
        [&](ddm::PackWriter &writer) { eachValue(format, places, [&](auto value) { ddm::writeField(writer, value); }); });
}

// A scratch file with the buffering chosen by the input.
struct ScratchFile {
    FILE *file = std::tmpfile();
    std::vector<char> buffer;

    explicit ScratchFile(size_t bufferSize)
    {
        if (file == nullptr) std::abort();
        setBuffer(file, buffer, bufferSize);
    }
    ~ScratchFile() { std::fclose(file); }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    std::string contents()
    {
        std::string bytes;
        std::rewind(file);
        for (int c; (c = std::getc(file)) != EOF;) bytes.push_back(static_cast<char>(c));
        return bytes;
    }

    // Small buffers put their ends at every place in a record.
    static void setBuffer(FILE *file, std::vector<char> &buffer, size_t size)
    {
        if (size == 0) return;
        buffer.resize(size);
        std::setvbuf(file, buffer.data(), _IOFBF, size);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    size_t length = data[0] % 32;
    if (size < 2 + length) return 0;
    std::string format(reinterpret_cast<const char *>(data + 1), length);
    const uint8_t selector = data[1 + length];
    fuzzing::applyRelease(selector);
    static constexpr size_t bufferSizes[] = {0, 8, 13, 64};
    const size_t bufferSize = bufferSizes[selector / 3 % 4];
    std::vector<char> stream(data + 2 + length, data + size);
    if (stream.empty()) stream.push_back('\0');
    std::vector<char> copy = stream;
    std::vector<char> checkBuffer;
    FILE *file = fmemopen(stream.data(), stream.size(), "rb");
    FILE *check = fmemopen(copy.data(), copy.size(), "rb");
    FILE *sink = std::fopen("/dev/null", "wb");
    if (file == nullptr || check == nullptr || sink == nullptr) std::abort();
    // Both copies buffered alike: where the general reader stops in a
    // damaged record depends on the bytes buffered.
    std::vector<char> fileBuffer;
    ScratchFile::setBuffer(file, fileBuffer, bufferSize);
    ScratchFile::setBuffer(check, checkBuffer, bufferSize);
    ScratchFile generalOut(0);
    ScratchFile wholeOut(bufferSize);
    const size_t fixedWidth = ddm::fixedWidthFields(format.c_str());
    const bool whole = wholeRecordFormat(format);

    // A format without fields reads nothing at the end of the stream, so
    // the number of reads is bounded as well.
    for (size_t k = 0; k <= stream.size(); ++k) {
        Places places;
        reported.clear();
        const int count = ddm::unpackFormat(file, format.c_str(), places);
        const std::vector<std::string> generalReports = reported;
        if (fixedWidth > 0) {
            std::deque<int64_t> integers;
            if (readFieldByField(check, fixedWidth, integers) != count || integers != places.integers ||
                std::ftell(check) != std::ftell(file))
                std::abort();
        } else if (whole) {
            Places read;
            reported.clear();
            if (readWhole(check, format, read) != count || !(read == places) || reported != generalReports ||
                std::ftell(check) != std::ftell(file))
                std::abort();
        }
        if (count < 0) break;
        if (whole) {
            reported.clear();
            Values values{places};
            const int general = ddm::packFormat(generalOut.file, format.c_str(), values);
            const std::vector<std::string> generalWriteReports = reported;
            reported.clear();
            if (writeWhole(wholeOut.file, format, places) != general || reported != generalWriteReports) std::abort();
        } else {
            Values values{places};
            ddm::packFormat(sink, format.c_str(), values);
        }
    }
    if (whole && generalOut.contents() != wholeOut.contents()) std::abort();
    std::fclose(sink);
    std::fclose(check);
    std::fclose(file);
    return 0;
}
