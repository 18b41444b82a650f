// Fuzzes Base64 decoding, in both alphabets.
//
// Input: the text to decode.  Checks that
//  - decoding either succeeds or throws one of the two errors, and never
//    yields more than 3 bytes per 4 characters;
//  - the file-name variant behaves exactly as the standard decoder on the
//    text with "-" and "_" replaced by "/" and "=";
//  - what was decoded, encoded again (in either alphabet), decodes back to
//    the same bytes, and so do the input bytes themselves.
#include <cstdlib>
#include <string>
#include <string_view>

#include "libstd/STDException.h"
#include "libstd/base64.h"

using libstd::STDByteArea;

namespace {

struct Outcome {
    bool ok;
    std::string bytes;  // decoded, or left in the area by the error
    std::string message;
};

template <typename Decoder>
Outcome decode_with(Decoder decode, std::string_view text)
{
    STDByteArea area;
    try {
        decode(text, area);
    } catch (const libstd::STDException &e) {
        return {false, std::string(reinterpret_cast<const char *>(area.data()), area.length()), e.message()};
    }
    return {true, std::string(reinterpret_cast<const char *>(area.data()), area.length()), {}};
}

Outcome decode(std::string_view text) { return decode_with(libstd::base64_decode, text); }

bool is_known_error(const std::string &message)
{
    if (message == "Base64 stream has invalid size.") return true;
    const std::string_view prefix = "Invalid character 0x", suffix = " in base64 stream.";
    return message.size() > prefix.size() + suffix.size() && message.starts_with(prefix) &&
           message.ends_with(suffix);
}

void check_round_trip(const std::string &bytes)
{
    const Outcome standard = decode(libstd::base64_encode(bytes.data(), bytes.size()));
    const Outcome filename =
        decode_with(libstd::base64_decode_filename, libstd::base64_encode_filename(bytes.data(), bytes.size()));
    if (!standard.ok || standard.bytes != bytes || !filename.ok || filename.bytes != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const Outcome standard = decode(text);
    if (standard.ok ? standard.bytes.size() > size / 4 * 3 : !is_known_error(standard.message)) std::abort();

    std::string replaced = text;
    for (char &c : replaced) {
        if (c == '-') c = '/';
        else if (c == '_') c = '=';
    }
    const Outcome model = decode(replaced);
    const Outcome filename = decode_with(libstd::base64_decode_filename, text);
    if (filename.ok != model.ok || filename.bytes != model.bytes || filename.message != model.message) std::abort();

    if (standard.ok) check_round_trip(standard.bytes);
    check_round_trip(text);
    return 0;
}
