// Records of W fields only, encoded and decoded as whole bytes.
//
// A field is 32 codes: padding (code 14), a sign or separator code (13
// for a negative number, else 14), then the base-13 digits of the
// magnitude, least significant first, up to the end of the field.  The
// separator of a positive number is a 14 like the padding before it, so a
// field looks the same wherever it stands in the record.  A number within
// the W range has at most 9 digits, so the first half of a field is
// always padding, and the second half, taken as a big-endian number,
// holds the codes one per nibble: the last digit (the most significant)
// in the lowest nibble, then the other digits, the sign and the padding
// towards the top.
#include "fixed_width.h"

#include <array>
#include <bit>
#include <cstring>

#include "packing.h"

namespace ddm {

namespace {

constexpr size_t fieldBytes = 16;
constexpr size_t halfBytes = 8;
// The separator and end mark after a last field that ends on a byte
// boundary.
constexpr unsigned char endByte = 0xEF;
constexpr uint64_t padding = 0xEEEEEEEEEEEEEEEEu;  // half a field of it
constexpr int64_t largestInteger = 2147483647;
constexpr unsigned largestDigitCount = 9;  // of largestInteger in base 13

constexpr size_t recordBytes(size_t fields) { return fields * fieldBytes + 1; }

// A word stored with its top byte first, converted either way.
uint64_t bigEndian(uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
    return word;
}

uint64_t loadBigEndian(const unsigned char *bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return bigEndian(word);
}

void storeBigEndian(uint64_t word, unsigned char *bytes)
{
    word = bigEndian(word);
    std::memcpy(bytes, &word, sizeof word);
}

// ---------------------------------------------------------------------
// Writing

// Each number below 13^3 as its three base-13 digits, one per nibble,
// the least significant in the top nibble (as they stand in a field).
constexpr std::array<uint16_t, 13 * 13 * 13> makeDigitTriples()
{
    std::array<uint16_t, 13 * 13 * 13> triples{};
    for (unsigned n = 0; n < triples.size(); ++n)
        triples[n] = static_cast<uint16_t>((n % 13) << 8 | (n / 13 % 13) << 4 | n / (13 * 13));
    return triples;
}

constexpr std::array<uint16_t, 13 * 13 * 13> digitTriples = makeDigitTriples();

// The nine base-13 digits of a magnitude below 13^9, one per nibble, the
// least significant in nibble 8 and the most significant in nibble 0, as
// they stand at the end of a field.
uint64_t nineDigits(uint32_t magnitude)
{
    constexpr uint32_t triple = 13 * 13 * 13;
    const uint32_t low = magnitude % triple;               // digits 0 to 2
    const uint32_t middle = magnitude / triple % triple;   // 3 to 5
    const uint32_t high = magnitude / (triple * triple);   // 6 to 8
    return digitTriples[high] | uint64_t{digitTriples[middle]} << 12 | uint64_t{digitTriples[low]} << 24;
}

bool inRange(int64_t value) { return value >= -largestInteger && value <= largestInteger; }

// The 16 bytes of a field holding value, which is within range.
void encodeField(int64_t value, unsigned char *field)
{
    // Padding whose last code, right before the digits, is the minus sign
    // (13) or the separator (14).
    const uint64_t lead = value < 0 ? padding - 1 : padding;
    const uint64_t digits = nineDigits(static_cast<uint32_t>(value < 0 ? -value : value));
    // Leading zero digits (in the low nibbles) are not written; the bit
    // below the least significant digit keeps one digit of a zero.
    const int zeros = std::countr_zero(digits | uint64_t{1} << 32) / 4;
    const int count = static_cast<int>(largestDigitCount) - zeros;
    const uint64_t back = digits >> (4 * zeros) | lead << (4 * count);
    std::memcpy(field, &padding, halfBytes);
    storeBigEndian(back, field + halfBytes);
}

// The bytes of a record, recordBytes(values.size()) of them; false, with
// the bytes to be dropped, when a value is out of range.
bool encodeRecord(std::span<const int64_t> values, unsigned char *bytes)
{
    for (int64_t value : values) {
        if (!inRange(value)) return false;
        encodeField(value, bytes);
        bytes += fieldBytes;
    }
    *bytes = endByte;
    return true;
}

// The general writer takes over a record it has to report on.
int writeGeneral(FILE *file, std::span<const int64_t> values)
{
    PackWriter writer(file);
    for (int64_t value : values) writer.W(value);
    return writer.finish();
}

// ---------------------------------------------------------------------
// Reading

// Whether any of the 16 nibbles is not a digit (13 to 15: the two top
// bits and one of the others set).
bool hasNonDigit(uint64_t codes)
{
    constexpr uint64_t topBits = 0x8888888888888888u;
    return (codes & codes << 1 & (codes << 2 | codes << 3) & topBits) != 0;
}

// The value of 16 base-13 digits, one per nibble, the least significant
// in the top nibble.  Neighbouring digits are joined into the value of
// the pair, pairs into fours, fours into eights, eights into the whole,
// all lanes of the word at once; no lane overflows into the next.
uint64_t digitsValue(uint64_t digits)
{
    const uint64_t pairs = (digits & 0x0F0F0F0F0F0F0F0Fu) * 13 + (digits >> 4 & 0x0F0F0F0F0F0F0F0Fu);
    const uint64_t fours = (pairs & 0x00FF00FF00FF00FFu) * 169 + (pairs >> 8 & 0x00FF00FF00FF00FFu);
    const uint64_t eights = (fours & 0x0000FFFF0000FFFFu) * 28561 + (fours >> 16 & 0x0000FFFF0000FFFFu);
    return (eights & 0xFFFFFFFFu) * 815730721 + (eights >> 32);
}

// The value of a field as the writer makes it, or false for any other
// bytes: padding, an optional minus sign, then 1 to 9 digits up to the
// end of the field.  Other shapes that the general reader accepts too
// (more digits, less padding) are left to it.
bool decodeField(const unsigned char *field, int64_t &value)
{
    uint64_t front;
    std::memcpy(&front, field, halfBytes);
    if (front != padding) return false;
    const uint64_t back = loadBigEndian(field + halfBytes);
    if (back == padding) return false;
    // The first code that is not padding is the minus sign or the first
    // digit; start is the number of codes before the digits.
    const int padded = std::countl_zero(back ^ padding) / 4;
    const bool minus = (back >> (60 - 4 * padded) & 15) == 13;
    const int start = padded + (minus ? 1 : 0);
    const int count = 16 - start;
    if (count < 1 || count > static_cast<int>(largestDigitCount)) return false;
    // Shifted to the top, the digits leave zeros below: leading zero
    // digits, which do not change the value.
    const uint64_t digits = back << (4 * start);
    if (hasNonDigit(digits)) return false;
    const auto magnitude = static_cast<int64_t>(digitsValue(digits));
    value = minus ? -magnitude : magnitude;
    return true;
}

int readGeneral(FILE *file, std::span<int64_t *const> places)
{
    PackReader reader(file);
    for (int64_t *place : places) reader.W(*place);
    return reader.finish();
}

}  // namespace

int writeFixedWidth(FILE *file, std::span<const int64_t> values)
{
    if (values.size() > maxFixedWidthFields) return writeGeneral(file, values);
    const size_t size = recordBytes(values.size());
    // The record is encoded in the free room of the file's buffer when it
    // fits there, and handed to the file only when it is complete.
    const auto room = FileBuffer::output(file);
    std::array<unsigned char, recordBytes(maxFixedWidthFields)> local;
    unsigned char *bytes = room.size() >= size ? room.data() : local.data();
    if (!encodeRecord(values, bytes)) return writeGeneral(file, values);
    if (bytes == room.data()) FileBuffer::writtenUpTo(file, bytes + size);
    else std::fwrite(bytes, 1, size, file);
    return ferror_unlocked(file) ? -1 : 0;
}

bool readFixedWidthBuffered(FILE *file, std::span<int64_t *const> places)
{
    // A read from a file in error fails; the general reader says so.
    if (places.size() > maxFixedWidthFields || ferror_unlocked(file)) return false;
    const size_t size = recordBytes(places.size());
    const auto buffered = FileBuffer::input(file);
    if (buffered.size() < size || buffered[size - 1] != endByte) return false;
    std::array<int64_t, maxFixedWidthFields> values;
    for (size_t k = 0; k < places.size(); ++k)
        if (!decodeField(buffered.data() + k * fieldBytes, values[k])) return false;
    for (size_t k = 0; k < places.size(); ++k) *places[k] = values[k];
    FileBuffer::readUpTo(file, buffered.data() + size);
    return true;
}

int readFixedWidth(FILE *file, std::span<int64_t *const> places)
{
    if (readFixedWidthBuffered(file, places)) return static_cast<int>(places.size());
    return readGeneral(file, places);
}

size_t fixedWidthFields(const char *format)
{
    const size_t fields = std::strspn(format, "W");
    return format[fields] == '\0' && fields <= maxFixedWidthFields ? fields : 0;
}

}  // namespace ddm
