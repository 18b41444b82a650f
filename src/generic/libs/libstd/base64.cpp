#include "libstd/base64.h"

#include "libstd/STDException.h"
#include "libstd/threads.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace libstd {

namespace {

// ---------------------------------------------------------------------------
// Encoding.  The alphabets are constants, so there is nothing to fill: each
// comes with the two digits of every 12-bit value, half a group per lookup.

struct Alphabet {
    std::array<char, 64> digits;
    char pad;
    std::array<std::array<char, 2>, 4096> pairs;
};

constexpr Alphabet make_alphabet(std::string_view digits, char pad)
{
    Alphabet a{};
    for (size_t i = 0; i < 64; ++i) a.digits[i] = digits[i];
    a.pad = pad;
    for (size_t v = 0; v < 4096; ++v) a.pairs[v] = {a.digits[v >> 6], a.digits[v & 63]};
    return a;
}

constexpr Alphabet standard_alphabet =
    make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", '=');
constexpr Alphabet filename_alphabet =
    make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-", '_');

std::string encode(const unsigned char *in, size_t n, const Alphabet &a)
{
    std::string out;
    if (n == 0) return out;
    out.resize((n + 2) / 3 * 4);
    char *o = out.data();
    size_t i = 0;
    for (; n - i >= 3; i += 3, o += 4) {
        const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        std::memcpy(o, a.pairs[v >> 12].data(), 2);
        std::memcpy(o + 2, a.pairs[v & 0xfff].data(), 2);
    }
    const size_t rest = n - i;
    if (rest > 0) {
        const uint32_t v = uint32_t{in[i]} << 16 | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
        o[0] = a.digits[v >> 18];
        o[1] = a.digits[(v >> 12) & 63];
        o[2] = rest == 2 ? a.digits[(v >> 6) & 63] : a.pad;
        o[3] = a.pad;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Decoding.  `decoding` maps every byte, indexed as unsigned, to its value,
// "=" to 0 and everything else to `invalid`.  `placed` holds the same
// values already shifted to where they land in a group of four, so that a
// group costs four lookups and one OR; the flag bits above the 24 value
// bits mark a group that needs a closer look (a bad character, or a pad
// that shortens the group).
//
// The tables are filled once, under their mutex.  The entry of "B" (value
// 1) is written last with release ordering and read with acquire ordering:
// whoever sees it set sees every other entry set too.

constexpr unsigned char invalid = 128;
constexpr uint32_t bad_flag = 1u << 31;
constexpr uint32_t pad_third_flag = 1u << 30;
constexpr uint32_t pad_fourth_flag = 1u << 29;
constexpr uint32_t any_flag = bad_flag | pad_third_flag | pad_fourth_flag;

constexpr unsigned char pad = '=';
constexpr unsigned char filled_mark = 'B';  // its entry is 1 once the tables are filled

STD_STATIC_MUTEX(table_mutex);
unsigned char decoding[256];
uint32_t placed[4][256];

bool tables_filled() { return __atomic_load_n(&decoding[filled_mark], __ATOMIC_ACQUIRE) == 1; }

void fill_tables()
{
    if (tables_filled()) return;
    STDStaticMutexGuard guard(table_mutex);
    if (tables_filled()) return;

    unsigned char value[256];
    std::memset(value, invalid, sizeof value);
    for (size_t i = 0; i < 64; ++i)
        value[static_cast<unsigned char>(standard_alphabet.digits[i])] = static_cast<unsigned char>(i);
    value[pad] = 0;

    for (unsigned c = 0; c < 256; ++c) {
        const uint32_t v = value[c];
        const uint32_t bad = v == invalid ? bad_flag : 0;
        placed[0][c] = bad | (bad ? 0 : v << 18);
        placed[1][c] = bad | (bad ? 0 : v << 12);
        placed[2][c] = bad | (bad ? 0 : v << 6) | (c == pad ? pad_third_flag : 0);
        placed[3][c] = bad | (bad ? 0 : v) | (c == pad ? pad_fourth_flag : 0);
        if (c != filled_mark) decoding[c] = value[c];
    }
    __atomic_store_n(&decoding[filled_mark], value[filled_mark], __ATOMIC_RELEASE);
}

[[noreturn]] void throw_invalid_character(const unsigned char *group)
{
    unsigned char c = group[0];
    for (int k = 0; k < 4; ++k)
        if (decoding[group[k]] == invalid) {
            c = group[k];
            break;
        }
    char hex[2];
    const auto end = std::to_chars(hex, hex + sizeof hex, c, 16).ptr;
    throw STDException("Invalid character 0x" + std::string(hex, end) + " in base64 stream.");
}

}  // namespace

std::string base64_encode(const void *bytes, size_t n)
{
    return encode(static_cast<const unsigned char *>(bytes), n, standard_alphabet);
}

std::string base64_encode(const STDByteArea &bytes) { return base64_encode(bytes.data(), bytes.length()); }

std::string base64_encode_filename(const void *bytes, size_t n)
{
    return encode(static_cast<const unsigned char *>(bytes), n, filename_alphabet);
}

void base64_decode(std::string_view text, STDByteArea &area)
{
    if (text.size() % 4 != 0) throw STDException("Base64 stream has invalid size.");
    fill_tables();
    area.clear();
    area.reserve(text.size() / 4 * 3);

    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    unsigned char *out = area.data();
    size_t length = 0;
    for (size_t i = 0; i < text.size(); i += 4) {
        const unsigned char *group = in + i;
        const uint32_t v = placed[0][group[0]] | placed[1][group[1]] | placed[2][group[2]] |
                           placed[3][group[3]];
        size_t count = 3;
        if ((v & any_flag) != 0) {
            if ((v & bad_flag) != 0) {
                area.set_length(length);
                throw_invalid_character(group);
            }
            count = (v & pad_third_flag) != 0 ? 1 : 2;
        }
        out[length] = static_cast<unsigned char>(v >> 16);
        out[length + 1] = static_cast<unsigned char>(v >> 8);
        out[length + 2] = static_cast<unsigned char>(v);
        length += count;
    }
    area.set_length(length);
}

void base64_decode_filename(std::string_view text, STDByteArea &area)
{
    std::string standard(text);
    for (char &c : standard) {
        if (c == '-')
            c = '/';
        else if (c == '_')
            c = '=';
    }
    base64_decode(standard, area);
}

}  // namespace libstd
