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

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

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

// The magnitudes of a record's values are joined by bitwise or, and
// checked once for all: a value is within the range exactly when its
// magnitude, taken in 64 bits, has no bit from 31 up.  (The magnitude of
// INT64_MIN is 2^63 there.)
[[gnu::always_inline]] inline bool magnitudesInRange(uint64_t magnitudes)
{
    static_assert(largestInteger == (int64_t{1} << 31) - 1);
    return magnitudes >> 31 == 0;
}

// The second half of the field holding value, as a big-endian number.
// Any value gives a word, of no use when the value is out of range; the
// value's magnitude is joined to magnitudes.  Nothing here branches.
[[gnu::always_inline]] inline uint64_t fieldBack(int64_t value, uint64_t &magnitudes)
{
    const auto bits = static_cast<uint64_t>(value);
    const uint64_t sign = static_cast<uint64_t>(value >> 63);  // all ones for a negative value
    const uint64_t magnitude = (bits ^ sign) - sign;
    magnitudes |= magnitude;
    // Joined here, not all at the end, where the compiler would keep
    // every magnitude alive (spilled) until then.
    asm("" : "+r"(magnitudes));
    const uint64_t digits = nineDigitsByDivision(static_cast<uint32_t>(magnitude));
    // Above the nine places of digits: padding, its last code the minus
    // sign (13) or the separator (14).
    const uint64_t marked = digits | ((padding << 36) + (sign << 36));
    // Leading zero digits (in the low nibbles) are not written: they are
    // shifted out and padding comes in at the top.  The bit above nibble 8
    // keeps one digit of a zero, so at most 32 bits go, and the mask (60
    // rather than ~3) tells the compiler the shift stays below 64.
    const unsigned zeroBits = static_cast<unsigned>(std::countr_zero(digits | uint64_t{1} << 32)) & 60u;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(padding) << 64 | marked) >> zeroBits);
}

[[gnu::always_inline]] inline void encodeField(int64_t value, unsigned char *field, uint64_t &magnitudes)
{
    std::memcpy(field, &padding, halfBytes);
    storeBigEndian(fieldBack(value, magnitudes), field + halfBytes);
}

// Encodes a record of W fields, recordBytes(values.size()) bytes; false
// when a value is out of range, and the bytes are then to be dropped.
bool encodeRecord(std::span<const int64_t> values, unsigned char *bytes)
{
    uint64_t magnitudes = 0;
    for (int64_t value : values) {
        encodeField(value, bytes, magnitudes);
        bytes += fieldBytes;
    }
    *bytes = endByte;
    return magnitudesInRange(magnitudes);
}

// The same for a number of fields known here, unrolled.
template <size_t fields>
[[gnu::always_inline]] inline bool encodeRecord(const std::array<int64_t, fields> &values, unsigned char *bytes)
{
    uint64_t magnitudes = 0;
    [&]<size_t... k>(std::index_sequence<k...>) {
        (encodeField(values[k], bytes + k * fieldBytes, magnitudes), ...);
    }(std::make_index_sequence<fields>());
    bytes[fields * fieldBytes] = endByte;
    return magnitudesInRange(magnitudes);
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

// The value of up to nine base-13 digits at the top of a word, the least
// significant first, zeros below them.  The first eight are valued in 32
// bits, whose masks are immediates: with the fields of a record decoded
// side by side, 64-bit masks would each hold a register.
[[gnu::always_inline]] inline uint64_t nineDigitsValue(uint64_t digits)
{
    return nibbles::topEightValue(digits) + (digits >> 28 & 15) * uint64_t{815730721};
}

// The value of a field as the writer makes it; for any other bytes, bits
// are set in bad and the value is of no use.  The writer's shape is
// padding, an optional minus sign, then 1 to 9 digits up to the end of
// the field.  Other shapes that the general reader accepts too (more
// digits, less padding) are left to it.  No test here branches: the
// fields of a record are checked together, once, by the caller, and the
// signs of the values, which follow no pattern, cost no mispredictions.
[[gnu::always_inline]] inline int64_t fieldValue(const unsigned char *field, uint64_t &bad)
{
    uint64_t front;
    std::memcpy(&front, field, halfBytes);
    bad |= front ^ padding;
    const uint64_t back = loadBigEndian(field + halfBytes);
    // The digits are the run of digit codes at the end of the field,
    // count of them.  (The mark put on the top code keeps the count
    // defined for 16 digits; it gives 15, too many anyway.)
    const uint64_t notDigits = nonDigits(back) | uint64_t{1} << 63;
    // 4 * count: the first mark is bit 3 of its code.
    const unsigned digitBits = static_cast<unsigned>(__builtin_ctzll(notDigits)) - 3;
    bad |= digitBits - 4 > 4 * (largestDigitCount - 1) ? 1 : 0;
    // The codes above the digits, against padding: 0 where they are
    // padding, so 0 for a number and 3 for a negative one (13 and 14
    // differ by 3, right above the digits).  Anything else is bad: bits
    // above those two, or 1 or 2 there (a 15 right above the digits
    // leaves 1).
    const uint64_t sign = (back ^ padding) >> digitBits;
    const uint64_t minus = sign >> 1 & 1;
    bad |= sign ^ minus * 3;
    // Shifted to the top, the digits leave zeros below: leading zero
    // digits, which do not change the value.  (The mask keeps the shift
    // defined when there are no digits; bad is set then.)
    const uint64_t digits = back << ((64 - digitBits) & 63);
    const uint64_t magnitude = nineDigitsValue(digits);
    // Negated when minus is 1, as is without a branch when it is 0.
    return static_cast<int64_t>((magnitude ^ (0 - minus)) + minus);
}

// Decodes a record of one W field per place and stores the values;
// false, with the places untouched, when any field is not as the writer
// makes it.
template <size_t fields>
bool decodeRecord(const unsigned char *bytes, std::span<int64_t *const> places)
{
    std::array<int64_t, fields> values;
    uint64_t bad = 0;
    [&]<size_t... k>(std::index_sequence<k...>) {
        ((values[k] = fieldValue(bytes + k * fieldBytes, bad)), ...);
    }(std::make_index_sequence<fields>());
    if (bad != 0) return false;
    [&]<size_t... k>(std::index_sequence<k...>) { ((*places[k] = values[k]), ...); }(std::make_index_sequence<fields>());
    return true;
}

bool decodeRecord(const unsigned char *bytes, std::span<int64_t *const> places)
{
    // The record formats' sizes are unrolled: the loop's exit and a check
    // after each field cost more than the decoding of a field.
    switch (places.size()) {
    case 2: return decodeRecord<2>(bytes, places);
    case 4: return decodeRecord<4>(bytes, places);
    case 5: return decodeRecord<5>(bytes, places);
    default: break;
    }
    std::array<int64_t, maxFixedWidthFields> values;
    uint64_t bad = 0;
    for (size_t k = 0; k < places.size(); ++k) values[k] = fieldValue(bytes + k * fieldBytes, bad);
    if (bad != 0) return false;
    for (size_t k = 0; k < places.size(); ++k) *places[k] = values[k];
    return true;
}

int readGeneral(FILE *file, std::span<int64_t *const> places)
{
    PackReader reader(file);
    for (int64_t *place : places) reader.W(*place);
    return reader.finish();
}

// readFixedWidthBuffered, inlined into readFixedWidth: a call fewer per
// record.
[[gnu::always_inline]] inline bool readBuffered(FILE *file, std::span<int64_t *const> places)
{
    // A read from a file in error fails; the general reader says so.
    if (places.size() > maxFixedWidthFields || ferror_unlocked(file)) return false;
    const size_t size = recordBytes(places.size());
    const auto buffered = FileBuffer::input(file);
    if (buffered.size() < size || buffered[size - 1] != endByte) return false;
    if (!decodeRecord(buffered.data(), places)) return false;
    FileBuffer::readUpTo(file, buffered.data() + size);
    return true;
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

namespace {

// The four-value writer's other cases: no room, or a value out of range.
[[gnu::noinline]] int writeFourElsewhere(FILE *file, int64_t first, int64_t second, int64_t third, int64_t fourth)
{
    const std::array values{first, second, third, fourth};
    return writeFixedWidth(file, std::span(values));
}

}  // namespace

int writeFixedWidth(FILE *file, int64_t first, int64_t second, int64_t third, int64_t fourth)
{
    constexpr size_t size = recordBytes(4);
    const auto room = FileBuffer::output(file);
    if (room.size() >= size && encodeRecord(std::array{first, second, third, fourth}, room.data())) [[likely]] {
        FileBuffer::writtenUpTo(file, room.data() + size);
        return ferror_unlocked(file) ? -1 : 0;
    }
    return writeFourElsewhere(file, first, second, third, fourth);
}

bool readFixedWidthBuffered(FILE *file, std::span<int64_t *const> places) { return readBuffered(file, places); }

int readFixedWidth(FILE *file, std::span<int64_t *const> places)
{
    if (readBuffered(file, places)) return static_cast<int>(places.size());
    return readGeneral(file, places);
}

size_t fixedWidthFields(const char *format)
{
    const size_t fields = std::strspn(format, "W");
    return format[fields] == '\0' && fields <= maxFixedWidthFields ? fields : 0;
}

}  // namespace ddm
