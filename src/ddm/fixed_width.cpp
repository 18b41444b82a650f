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

#include "nibbles.h"
#include "packing.h"

namespace ddm {

namespace {

using namespace nibbles;

constexpr size_t fieldBytes = 16;
constexpr size_t halfBytes = 8;
// The separator and end mark after a last field that ends on a byte
// boundary.
constexpr unsigned char endByte = 0xEF;
constexpr uint64_t padding = allFourteen;  // half a field of it
constexpr int64_t largestInteger = 2147483647;
constexpr unsigned largestDigitCount = 9;  // of largestInteger in base 13

constexpr size_t recordBytes(size_t fields) { return fields * fieldBytes + 1; }

// ---------------------------------------------------------------------
// Writing

bool inRange(int64_t value) { return value >= -largestInteger && value <= largestInteger; }

// The 16 bytes of a field holding value, which is within range.
void encodeField(int64_t value, unsigned char *field)
{
    // Padding whose last code, right before the digits, is the minus sign
    // (13) or the separator (14).
    const uint64_t lead = value < 0 ? padding - 1 : padding;
    unsigned count;
    const uint64_t digits = writtenDigits(static_cast<uint32_t>(value < 0 ? -value : value), count);
    const uint64_t back = digits | lead << (4 * count);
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
    if (nonDigits(digits) != 0) return false;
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
