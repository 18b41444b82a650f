// Packed records: _dmPack, _dmUnpack and the record writer and reader
// they are built on.
#include "packing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <tuple>
#include <utility>

#include "ddm_internal.h"
#include "nibbles.h"

namespace ddm {

namespace {

constexpr double twoToThe31 = 2147483648.0;

using splitting::powersOf10;

// A text character is written as two base-13 digits, so 12 * 13 + 12 is
// the largest character the encoding can carry.
constexpr unsigned largestCharacter = 12 * 13 + 12;

// Each text character as the codes of its two base-13 digits, most
// significant first.
constexpr auto characterCodes = [] {
    std::array<std::array<unsigned char, 2>, 13 * 13> pairs{};
    for (unsigned n = 0; n < pairs.size(); ++n)
        pairs[n] = {static_cast<unsigned char>(n / 13), static_cast<unsigned char>(n % 13)};
    return pairs;
}();

// The base-13 digits of v, least significant first (at least one),
// stored at digits; returns their number.  Each division waits for the
// one before, so while the value fits 32 bits they take two digits at a
// time and use the quicker 32-bit arithmetic.
size_t base13(uint64_t v, unsigned char *digits)
{
    size_t count = 0;
    for (; v > UINT32_MAX; v /= 13) digits[count++] = static_cast<unsigned char>(v % 13);
    return static_cast<size_t>(storeDigits(static_cast<uint32_t>(v), digits + count) - digits);
}

// The number of base-13 digits of v, found without dividing.
size_t base13Length(uint64_t v)
{
    constexpr const auto &powers = nibbles::powers<13, maxDigits>;
    size_t count = 1;
    while (count < maxDigits && v >= powers[count]) ++count;
    return count;
}

// Packs 16 pairs of codes into 16 bytes.  Taken as 16-bit words on a
// little-endian machine, a pair has its first code in the low byte; the
// loop is of the plain form that compilers turn into a few vector
// instructions.
void packSixteenPairs(const unsigned char *codes, unsigned char *bytes)
{
    uint16_t pairs[16];
    std::memcpy(pairs, codes, sizeof pairs);
    for (size_t k = 0; k < 16; ++k) bytes[k] = static_cast<unsigned char>(pairs[k] << 4 | pairs[k] >> 8);
}

// Packs pairs of codes into bytes, the first code of a pair in the high
// half.
void packCodes(const unsigned char *codes, size_t pairs, unsigned char *bytes)
{
    size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 16 <= pairs; k += 16) packSixteenPairs(codes + 2 * k, bytes + k);
    }
    for (; k < pairs; ++k) bytes[k] = static_cast<unsigned char>(codes[2 * k] << 4 | codes[2 * k + 1]);
}

// ---------------------------------------------------------------------
// Reals of the new packing

// fraction (above 0, below 1) rounded to places decimal places and read
// as an integer, as printf rounds it: to nearest, halves to even.  The
// fraction is mantissa / 2^shift exactly, so this is integer arithmetic.
uint64_t roundedDecimals(double fraction, int places)
{
    // Mostly the product in doubles settles it.  10^places is exact, and
    // the product, below 10^15 < 2^50, is within 2^-4 of the exact one.
    // When it lies within a quarter of an integer (the difference of two
    // doubles that close is exact, and rounding keeps a difference of at
    // least a quarter at least a quarter), the exact product lies within
    // 0.3125 of that integer: it rounds to it, with no half to decide.
    const double product = fraction * static_cast<double>(powersOf10[static_cast<size_t>(places)]);
    const auto nearest = static_cast<uint64_t>(product + 0.5);
    const double off = product - static_cast<double>(nearest);
    if (off > -0.25 && off < 0.25) [[likely]]
        return nearest;
    const auto bits = std::bit_cast<uint64_t>(fraction);
    const auto biased = static_cast<int>(bits >> 52);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased != 0) mantissa |= uint64_t{1} << 52;
    const int shift = 1075 - (biased != 0 ? biased : 1);
    // mantissa < 2^53 and 10^15 < 2^50: from 2^104 on the value is below
    // half of the last place.
    if (shift > 104) return 0;
    using u128 = unsigned __int128;
    const u128 scaled = u128{mantissa} * powersOf10[static_cast<size_t>(places)];
    const u128 quotient = scaled >> shift;
    const u128 rest = scaled - (quotient << shift);
    const u128 half = u128{1} << (shift - 1);
    const bool up = rest > half || (rest == half && (quotient & 1) != 0);
    return static_cast<uint64_t>(quotient) + (up ? 1 : 0);
}

// The number of decimal zeros n (above 0, below 10^15, so at most 14 of
// them) ends in, found by halving steps.  The divisors are constants, so
// that each test is a multiplication rather than a division.
int trailingZeros(uint64_t n)
{
    int zeros = 0;
    if (n % 100'000'000 == 0) {
        n /= 100'000'000;
        zeros += 8;
    }
    if (n % 10'000 == 0) {
        n /= 10'000;
        zeros += 4;
    }
    if (n % 100 == 0) {
        n /= 100;
        zeros += 2;
    }
    if (n % 10 == 0) ++zeros;
    return zeros;
}

}  // namespace

// The fraction's numbers of a split, by its rounded decimals.
SplitReal splitFraction(SplitReal split, double fraction, int places)
{
    uint64_t decimals = roundedDecimals(fraction, places);
    // Nothing but zeros after the point: the fraction rounded to 0, or up
    // to 1 (printed "1.000...").
    if (decimals == 0 || decimals == powersOf10[static_cast<size_t>(places)]) return split;
    split.leadingZeros = static_cast<unsigned>(places - splitting::decimalDigits(decimals));
    const int last = places - trailingZeros(decimals);
    double y = fraction * static_cast<double>(powersOf10[static_cast<size_t>(last)]);
    while (y + 0.5 >= twoToThe31) y *= 0.1;
    split.fraction = static_cast<uint64_t>(std::trunc(y + 0.5));
    return split;
}

SplitReal splitRealByDecimals(double x)
{
    const double whole = std::trunc(x + x * 5e-16);
    const double fraction = x - whole;
    SplitReal split{static_cast<uint64_t>(whole), 0, 0};
    if (!(fraction > 0)) return split;
    return splitFraction(split, fraction, splitting::fractionPlaces(x, split.whole));
}

double fractionValue(uint64_t digits, unsigned zeros) { return tenthsMore(tenthsBelowOne(digits), zeros); }

// ---------------------------------------------------------------------
// Writing

PackWriter::PackWriter(FILE *file)
    : _file(file),
      _newReals(newRealPacking),
      _longestName(maxNameLength > 0 ? static_cast<size_t>(maxNameLength) : 0)
{
}

// Writes every complete pair of codes as a byte, first code in the high
// half; an odd last code waits for its partner.
void PackWriter::flush()
{
    const size_t pairs = _count / 2;
    if (pairs == 0) {
        // Nothing complete to write yet.
    } else if (const auto room = FileBuffer::output(_file); room.size() >= pairs) {
        packCodes(_codes.data(), pairs, room.data());
        FileBuffer::writtenUpTo(_file, room.data() + pairs);
    } else {
        std::array<unsigned char, std::tuple_size_v<decltype(_codes)> / 2> bytes;
        packCodes(_codes.data(), pairs, bytes.data());
        std::fwrite(bytes.data(), 1, pairs, _file);
    }
    if (_count % 2 != 0) _codes[0] = _codes[_count - 1];
    _count %= 2;
}

// Each zero is a separator (none in front of the first field) and the
// digit 0; a handful at a time, as many as may be pending.
void PackWriter::writeZeros()
{
    bool written = _written;
    while (_zeros > 0) {
        const unsigned count = std::min(_zeros, 16u);
        unsigned char *out = room(2 * count);
        for (unsigned k = 0; k < count; ++k) {
            if (written) *out++ = 14;
            written = true;
            *out++ = 0;
        }
        filledTo(out);
        _zeros -= count;
    }
    _written = written;
}

void PackWriter::separator()
{
    if (_written) code(14);
    else _written = true;
}

void PackWriter::overflow()
{
    _failed = true;
    report(14, "_dmPack: Integer Overflow");
}

void PackWriter::text(std::string_view text)
{
    if (_failed) return;
    // A character beyond the encoding would put a sign or end mark into
    // the middle of the text and wreck the rest of the record.
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) > largestCharacter) {
            _failed = true;
            report(14, "_dmPack: Character out of range");
            return;
        }
    }
    flushZeros();
    separator();
    // Two codes per character, a piece of the text at a time.
    constexpr size_t piece = 64;
    const char *next = text.data();
    for (size_t left = text.size(); left > 0;) {
        const size_t count = std::min(left, piece);
        unsigned char *out = room(2 * count);
        for (const char *end = next + count; next != end; ++next, out += 2)
            std::memcpy(out, characterCodes[static_cast<unsigned char>(*next)].data(), 2);
        filledTo(out);
        left -= count;
    }
    _minus = false;
}

void PackWriter::S(std::string_view value) { text(value.substr(0, _longestName)); }

void PackWriter::A(std::string_view value) { text(value); }

void PackWriter::C(int value)
{
    if (_failed) return;
    flushZeros();
    if (_written) code(14);
    code((static_cast<unsigned>(value) >> 4) & 15);
    code(static_cast<unsigned>(value) & 15);
    // The reader takes a byte field as exactly two codes, so the field
    // after it needs no separator.
    _written = false;
    _minus = false;
}

// Writes a non-negative number, signed by the minus mark.  A plain zero
// is only counted: it is written when a later field needs its place.
void PackWriter::number(uint64_t v, Kind kind)
{
    if (v == 0 && kind == Kind::plain) {
        ++_zeros;
        return;
    }
    flushZeros();
    // W padding, sign or separator, then the digits, stored straight into
    // the buffer.  The padding is stored as a block of its largest size,
    // which compiles to a few plain stores; the rest of the block is
    // overwritten by what follows.
    const bool marked = _minus || _written;
    unsigned char *out = room(fixedWidthCodes + maxDigits);
    if (kind == Kind::fixedWidth) {
        const size_t used = base13Length(v) + (marked ? 1 : 0);
        if (used < fixedWidthCodes) {
            std::memset(out, 14, fixedWidthCodes);
            out += fixedWidthCodes - used;
        }
    }
    if (_minus) *out++ = 13;
    else if (_written) *out++ = 14;
    filledTo(out + base13(v, out));
    _written = true;
    _minus = false;
}

void PackWriter::F(double value)
{
    if (_failed) return;
    // NaN has no packed form; it would otherwise reach integer conversions
    // that are undefined for it.
    if (std::isnan(value)) return overflow();
    _minus = value < 0;
    double x = std::fabs(value);
    if (_newReals) realNew(x);
    else realOld(x);
    _minus = false;
}

// Thousandths in one integer.
void PackWriter::realOld(double x)
{
    double n = std::floor(x * 1000 + 0.5);
    if (n >= twoToThe31) return overflow();
    number(static_cast<uint64_t>(n), Kind::plain);
}

// The integer part, then the significant fraction digits as an integer
// followed by one zero digit for each zero between the point and them.
void PackWriter::realNew(double x)
{
    if (x == 0) {
        _zeros += 2;
        return;
    }
    if (x > static_cast<double>(largestInteger)) return overflow();
    const SplitReal split = splitReal(x);
    number(split.whole, Kind::plain);
    number(split.fraction, Kind::plain);
    for (unsigned k = 0; k < split.leadingZeros; ++k) code(0);
}

int PackWriter::finish()
{
    if (!_failed) {
        if (_count % 2 == 0) code(14);
        code(15);
    }
    flush();
    return _failed || ferror(_file) ? -1 : 0;
}

// ---------------------------------------------------------------------
// Reading

namespace {

constexpr std::array<unsigned char, 256> makePairValues()
{
    std::array<unsigned char, 256> pairs{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const unsigned high = byte >> 4;
        const unsigned low = byte & 15;
        pairs[byte] = high <= 12 && low <= 12 ? static_cast<unsigned char>(high + low * 13) : CodeStream::notDigits;
    }
    return pairs;
}

}  // namespace

const std::array<unsigned char, 256> CodeStream::pairValues = makePairValues();

PackReader::PackReader(FILE *file) : _codes{.file = file}, _newReals(newRealPacking)
{
    _codes.attach();
    _codes.advance();
    _codes.detach();
}

bool PackReader::begin()
{
    if (_failed) return false;
    if (_codes.atEnd && feof_unlocked(_codes.file)) {
        if (_taken) report(15, "_dmUnpack: premature End Of File");
        _failed = true;
        return false;
    }
    _taken = true;
    return true;
}

bool PackReader::take() { return begin(); }

bool PackReader::readSign(CodeStream &codes, bool padded) const
{
    if (codes.look == 13) {
        codes.advance();
        return true;
    }
    if (_separator && !padded) codes.advance();
    return false;
}

void PackReader::text(char *buffer, size_t capacity)
{
    if (!begin()) return;
    CodeStream codes = _codes;
    codes.attach();
    size_t length = 0;
    if (codes.look != 15) {
        if (_separator) codes.advance();
        while (codes.look <= 12) {
            unsigned c = codes.look * 13 + codes.next();
            if (length + 1 < capacity) buffer[length++] = static_cast<char>(c);
            codes.advance();
        }
    }
    codes.detach();
    _codes = codes;
    if (capacity > 0) buffer[length] = '\0';
    _separator = true;
    ++_count;
}

void PackReader::C(unsigned char &value)
{
    if (!begin()) return;
    CodeStream codes = _codes;
    codes.attach();
    if (_separator) codes.advance();
    unsigned high = codes.look;
    unsigned low = codes.next();
    value = static_cast<unsigned char>(high * 16 + low);
    codes.advance();
    codes.detach();
    _codes = codes;
    _separator = false;
    ++_count;
}

template <bool padded>
void PackReader::integer(int64_t &value)
{
    if (!begin()) return;
    CodeStream codes = _codes;
    codes.attach();
    uint64_t magnitude = 0;
    bool minus = false;
    if (codes.look != 15) {
        // A W field is 32 codes of padding, sign or separator and digits;
        // the separator of a positive number is skipped with the padding.
        unsigned skipped = 0;
        if constexpr (padded) skipped = codes.skipPadding(fixedWidthCodes);
        minus = readSign(codes, padded);
        unsigned count = 0;
        magnitude = codes.digits(count);
        if constexpr (padded) {
            if (skipped + (minus ? 1 : 0) + count > fixedWidthCodes) codes.look = CodeStream::damagedMark;
        }
    }
    codes.detach();
    store(codes);
    value = static_cast<int64_t>(minus ? 0 - magnitude : magnitude);
    _separator = true;
    ++_count;
}

template void PackReader::integer<false>(int64_t &value);
template void PackReader::integer<true>(int64_t &value);

void PackReader::F(double &value)
{
    if (!begin()) return;
    CodeStream codes = _codes;
    codes.attach();
    double result = 0;
    if (codes.look != 15) {
        bool minus = readSign(codes, false);
        unsigned count = 0;
        uint64_t whole = codes.digits(count);
        result = _newReals ? static_cast<double>(whole) : static_cast<double>(whole) / 1000;
        // After the integer part comes the fraction, behind a sign or a
        // separator.
        if (_newReals && (codes.look == 13 || codes.look == 14)) {
            if (codes.look == 13) minus = true;
            uint64_t fraction = 0;
            uint64_t weight = 1;
            unsigned zeros = 0;
            unsigned c;
            for (count = 0; (c = codes.next()) <= 12; ++count) {
                if (count == maxDigits) {
                    c = CodeStream::damagedMark;
                    break;
                }
                fraction += c * weight;
                weight *= 13;
                zeros = c == 0 ? zeros + 1 : 0;
            }
            codes.look = c;
            result += fractionValue(fraction, zeros);
        }
        if (minus) result = -result;
    }
    codes.detach();
    store(codes);
    value = result;
    _separator = true;
    ++_count;
}

void PackReader::store(const CodeStream &codes)
{
    _codes = codes;
    if (codes.look == CodeStream::damagedMark) [[unlikely]]
        damaged();
}

void PackReader::damaged()
{
    _failed = true;
    report(15, "_dmUnpack: damaged record");
}

int PackReader::finish()
{
    if (_failed) return -1;
    // Every well-formed record ends with its end mark before the end of
    // the file, so running into the end while reading fields means the
    // record was cut short.
    if (_codes.atEnd && feof_unlocked(_codes.file) && _taken) {
        report(15, "_dmUnpack: premature End Of File");
        return -1;
    }
    if (ferror_unlocked(_codes.file)) return -1;
    return _count;
}

void reportBadPackFormat() { report(2, "_dmPack: bad fmt"); }

void reportBadUnpackFormat() { report(2, "_dmUnpack: bad fmt"); }

}  // namespace ddm

namespace {

// The places of _dmUnpack's fields, taken from its variable arguments.
struct VariableArguments {
    va_list *args;

    std::pair<char *, size_t> text()
    {
        char *buffer = va_arg(*args, char *);
        size_t capacity = va_arg(*args, size_t);
        return {buffer, capacity};
    }
    unsigned char *byte() { return va_arg(*args, unsigned char *); }
    int64_t *integer() { return va_arg(*args, int64_t *); }
    double *real() { return va_arg(*args, double *); }
};

// The values of _dmPack's fields, taken from its variable arguments.
struct VariableValues {
    va_list *args;

    std::string_view text()
    {
        const char *text = va_arg(*args, const char *);
        return text != nullptr ? std::string_view(text) : std::string_view();
    }
    int byte() { return va_arg(*args, int); }
    int64_t integer() { return va_arg(*args, int64_t); }
    double real() { return va_arg(*args, double); }
};

}  // namespace

extern "C" {

int _dmPack(FILE *file, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    VariableValues values{&args};
    int result = ddm::packFormat(file, format, values);
    va_end(args);
    return result;
}

int _dmUnpack(FILE *file, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    VariableArguments targets{&args};
    int result = ddm::unpackFormat(file, format, targets);
    va_end(args);
    return result;
}

}  // extern "C"
