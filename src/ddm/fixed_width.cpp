// Records of W fields only, encoded and decoded as whole bytes.
//
// A field is 32 codes: padding (code 14), a sign or separator code (13
// for a negative number, else 14), then the base-13 digits of the
// magnitude, least significant first, up to the end of the field.  The
// separator of a positive number is a 14 like the padding before it, so a
// field looks the same wherever it stands in the record.  A number within
// the W range has at most 9 digits, so the first 11 bytes of a field are
// always padding (0xEE).
#include "fixed_width.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "packing.h"

namespace ddm {

namespace {

constexpr size_t fieldBytes = 16;
constexpr unsigned char paddingByte = 0xEE;
// The separator and end mark after a last field that ends on a byte
// boundary.
constexpr unsigned char endByte = 0xEF;
constexpr uint64_t eightPaddingBytes = 0xEEEEEEEEEEEEEEEEu;
constexpr int64_t largestInteger = 2147483647;
constexpr unsigned largestDigitCount = 9;  // of largestInteger in base 13

constexpr size_t recordBytes(size_t fields) { return fields * fieldBytes + 1; }

// Each number below 13 * 13 as the byte of its two base-13 digits, the
// less significant one first (in the high half).
constexpr std::array<unsigned char, 13 * 13> makeDigitPairBytes()
{
    std::array<unsigned char, 13 * 13> bytes{};
    for (unsigned n = 0; n < 13 * 13; ++n) bytes[n] = static_cast<unsigned char>((n % 13) << 4 | n / 13);
    return bytes;
}

constexpr std::array<unsigned char, 13 * 13> digitPairBytes = makeDigitPairBytes();

unsigned base13Length(uint32_t v)
{
    unsigned count = 1;
    for (uint64_t power = 13; count < largestDigitCount && v >= power; power *= 13) ++count;
    return count;
}

// ---------------------------------------------------------------------
// Writing

bool inRange(int64_t value) { return value >= -largestInteger && value <= largestInteger; }

// The 16 bytes of a field holding value, which is within range.
void encodeField(int64_t value, unsigned char *field)
{
    const unsigned sign = value < 0 ? 13 : 14;
    auto magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    const unsigned digits = base13Length(magnitude);
    std::memset(field, paddingByte, fieldBytes);
    // The digits end with the field; the sign code goes right before them,
    // in the low half of a byte of padding when their number is even, else
    // in front of the first digit.
    unsigned char *next;
    if (digits % 2 != 0) {
        next = field + fieldBytes - (digits + 1) / 2;
        *next++ = static_cast<unsigned char>(sign << 4 | magnitude % 13);
        magnitude /= 13;
    } else {
        next = field + fieldBytes - digits / 2 - 1;
        *next++ = static_cast<unsigned char>(0xE0 | sign);
    }
    for (; next != field + fieldBytes; ++next) {
        *next = digitPairBytes[magnitude % (13 * 13)];
        magnitude /= 13 * 13;
    }
}

void encodeRecord(std::span<const int64_t> values, unsigned char *bytes)
{
    for (int64_t value : values) {
        encodeField(value, bytes);
        bytes += fieldBytes;
    }
    *bytes = endByte;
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

// The value of a field as the writer makes it, or false for any other
// bytes: padding, an optional sign or separator, then at most 9 digits
// up to the end of the field.  Other shapes that the general reader
// accepts too (more digits, less padding) are left to it.
bool decodeField(const unsigned char *field, int64_t &value)
{
    uint64_t front;
    uint64_t back;
    std::memcpy(&front, field, sizeof front);
    std::memcpy(&back, field + sizeof front, sizeof back);
    if (front != eightPaddingBytes) return false;
    const uint64_t differ = back ^ eightPaddingBytes;
    if (differ == 0) return false;

    // The first byte that is not padding holds the sign or the first digit
    // or both; start is the code of the first digit.
    const size_t first = sizeof front + CodeStream::firstByteSet(differ);
    const unsigned high = field[first] >> 4;
    const unsigned low = field[first] & 15;
    bool minus = false;
    size_t start = 2 * first;
    if (high == 14 && low == 13) {  // padding, then the minus sign
        minus = true;
        start += 2;
    } else if (high == 14) {  // padding or separator, then a digit
        start += 1;
    } else if (high == 13) {  // the minus sign, then a digit
        minus = true;
        start += 1;
    }
    if (start >= 2 * fieldBytes || 2 * fieldBytes - start > largestDigitCount) return false;

    // Most significant first: whole bytes from the end of the field, then
    // a first digit that shares its byte with the sign.
    uint64_t magnitude = 0;
    for (size_t k = fieldBytes; k-- > (start + 1) / 2;) {
        const unsigned pair = CodeStream::pairValues[field[k]];
        if (pair == CodeStream::notDigits) return false;
        magnitude = magnitude * (13 * 13) + pair;
    }
    if (start % 2 != 0) {
        const unsigned digit = field[start / 2] & 15;
        if (digit > 12) return false;
        magnitude = magnitude * 13 + digit;
    }
    const auto magnitudeValue = static_cast<int64_t>(magnitude);
    value = minus ? -magnitudeValue : magnitudeValue;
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
    if (values.size() > maxFixedWidthFields || !std::ranges::all_of(values, inRange))
        return writeGeneral(file, values);
    const size_t size = recordBytes(values.size());
    if (const auto room = FileBuffer::output(file); room.size() >= size) {
        encodeRecord(values, room.data());
        FileBuffer::writtenUpTo(file, room.data() + size);
    } else {
        std::array<unsigned char, recordBytes(maxFixedWidthFields)> bytes;
        encodeRecord(values, bytes.data());
        std::fwrite(bytes.data(), 1, size, file);
    }
    return ferror_unlocked(file) ? -1 : 0;
}

bool readFixedWidthBuffered(FILE *file, std::span<int64_t> values)
{
    // A file in error fails the read, which the general reader reports.
    if (values.size() > maxFixedWidthFields || ferror_unlocked(file)) return false;
    const size_t size = recordBytes(values.size());
    const auto buffered = FileBuffer::input(file);
    if (buffered.size() < size || buffered[size - 1] != endByte) return false;
    std::array<int64_t, maxFixedWidthFields> decoded;
    for (size_t k = 0; k < values.size(); ++k)
        if (!decodeField(buffered.data() + k * fieldBytes, decoded[k])) return false;
    std::copy_n(decoded.begin(), values.size(), values.begin());
    FileBuffer::readUpTo(file, buffered.data() + size);
    return true;
}

int readFixedWidth(FILE *file, std::span<int64_t *const> places)
{
    std::array<int64_t, maxFixedWidthFields> values;
    if (places.size() > maxFixedWidthFields || !readFixedWidthBuffered(file, std::span(values).first(places.size())))
        return readGeneral(file, places);
    for (size_t k = 0; k < places.size(); ++k) *places[k] = values[k];
    return static_cast<int>(places.size());
}

size_t fixedWidthFields(const char *format)
{
    const size_t fields = std::strspn(format, "W");
    return format[fields] == '\0' && fields <= maxFixedWidthFields ? fields : 0;
}

}  // namespace ddm
