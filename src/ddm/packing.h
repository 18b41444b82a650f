// The packed record encoding: typed writers and readers of one record.
//
// A record is a run of 4-bit codes, two to a byte (first code in the high
// half): 0-12 are base-13 digits, 13 is a minus sign standing where a
// separator would, 14 separates fields (and pads W fields), 15 ends the
// record.  _dmPack and _dmUnpack parse a format string and call these
// classes; the record formats call them directly so that no format string
// is parsed per record.
#ifndef DDM_PACKING_H
#define DDM_PACKING_H

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "fixed_width.h"
#include "split_real.h"

namespace ddm {

// The base-13 digits of the largest 64-bit number: no number is longer.
inline constexpr unsigned maxDigits = 18;
// The codes of a W field: padding, sign or separator, digits.
inline constexpr unsigned fixedWidthCodes = 32;

// The bulk paths of the reader and the writer take bytes from, and put
// bytes into, the buffer of a file directly.  A build with
// CELLTOOLS_BULK_FILE_BUFFER=OFF (or on a C library other than glibc)
// goes through the standard single-byte and block calls alone.
#if defined(__GLIBC__) && !defined(DDM_NO_BULK_FILE_BUFFER)
inline constexpr bool bulkFileBuffer = true;
#else
inline constexpr bool bulkFileBuffer = false;
#endif

// The buffer of a file as its unlocked single-byte calls see it.  In
// glibc getc_unlocked hands out the bytes read ahead from between two
// pointers of the FILE, and putc_unlocked stores into the room between
// two others, each as long as there is any.  Taking those bytes, or
// filling that room, in place and then moving the pointer is the same as
// that many calls.  Without the bulk paths there is neither, and the
// callers go through the calls themselves.
struct FileBuffer {
    static std::span<const unsigned char> input(FILE *file)
    {
#if defined(__GLIBC__) && !defined(DDM_NO_BULK_FILE_BUFFER)
        if (file->_IO_read_ptr < file->_IO_read_end)
            return {reinterpret_cast<const unsigned char *>(file->_IO_read_ptr),
                    static_cast<size_t>(file->_IO_read_end - file->_IO_read_ptr)};
#endif
        (void)file;
        return {};
    }

    // The bytes of input(file) before next have been read.
    static void readUpTo(FILE *file, const unsigned char *next)
    {
#if defined(__GLIBC__) && !defined(DDM_NO_BULK_FILE_BUFFER)
        file->_IO_read_ptr = reinterpret_cast<char *>(const_cast<unsigned char *>(next));
#endif
        (void)file;
        (void)next;
    }

    static std::span<unsigned char> output(FILE *file)
    {
#if defined(__GLIBC__) && !defined(DDM_NO_BULK_FILE_BUFFER)
        if (file->_IO_write_ptr < file->_IO_write_end)
            return {reinterpret_cast<unsigned char *>(file->_IO_write_ptr),
                    static_cast<size_t>(file->_IO_write_end - file->_IO_write_ptr)};
#endif
        (void)file;
        return {};
    }

    // The room of output(file) before next has been filled.
    static void writtenUpTo(FILE *file, unsigned char *next)
    {
#if defined(__GLIBC__) && !defined(DDM_NO_BULK_FILE_BUFFER)
        file->_IO_write_ptr = reinterpret_cast<char *>(next);
#endif
        (void)file;
        (void)next;
    }
};

// The fraction of a real of the new packing read back: the digits as a
// number scaled by tenths to below 1, then by another tenth for each
// zero that followed them.
double fractionValue(uint64_t digits, unsigned zeros);

// The first step of fractionValue: digits scaled by tenths, one rounded
// multiplication at a time, to below 1.
constexpr double tenthsBelowOne(uint64_t digits)
{
    double y = static_cast<double>(digits);
    while (y >= 1) y *= 0.1;
    return y;
}

// The second step: another tenth for each zero.
constexpr double tenthsMore(double y, unsigned zeros)
{
    for (; zeros > 0 && y != 0; --zeros) y *= 0.1;
    return y;
}

// fractionValue of every number of up to three decimal digits (with a
// little more, to a power of two), followed by no zero and by one zero,
// worked out once by the same steps: the fraction of a real given to
// the nanometre in microns is one of them.
inline constexpr uint64_t shortFractionDigits = 1024;
inline constexpr auto shortFractions = [] {
    std::array<double, 2 * shortFractionDigits> values{};
    for (uint64_t digits = 0; digits < shortFractionDigits; ++digits) {
        values[digits] = tenthsBelowOne(digits);
        values[shortFractionDigits + digits] = tenthsMore(values[digits], 1);
    }
    return values;
}();

// fractionValue of every fraction of up to three codes, looked up by the
// codes themselves: the three codes from the fraction's first, as a
// 12-bit number.  The first code that is not a digit ends the fraction;
// the codes after it do not count.
// Codes in their written order (the least significant digit first) give
// the digits and the zeros after them without valuing anything.  A
// fraction of thousandths takes at most three codes.
inline constexpr unsigned fractionCodeBits = 12;
inline constexpr auto fractionsByCodes = [] {
    std::array<double, size_t{1} << fractionCodeBits> values{};
    for (size_t index = 0; index < values.size(); ++index) {
        uint64_t digits = 0;
        uint64_t weight = 1;
        unsigned zeros = 0;
        for (unsigned k = 0; k < fractionCodeBits / 4; ++k) {
            const auto code = static_cast<unsigned>(index >> (fractionCodeBits - 4 - 4 * k) & 15);
            if (code > 12) break;
            digits += code * weight;
            weight *= 13;
            zeros = code == 0 ? zeros + 1 : 0;
        }
        values[index] = tenthsMore(tenthsBelowOne(digits), zeros);
    }
    return values;
}();

// fractionValue, from the table where it can.  A zero after the digits
// is common (a fraction of 0, or of less than a tenth) and comes in no
// order, so it picks the half of the table rather than a branch.
[[gnu::always_inline]] inline double quickFractionValue(uint64_t digits, unsigned zeros)
{
    if ((digits / shortFractionDigits | zeros >> 1) != 0) [[unlikely]]
        return fractionValue(digits, zeros);
    return shortFractions[zeros * shortFractionDigits + digits];
}

// Each number below 13 * 13 as the codes of its two base-13 digits,
// least significant first, as numbers are written.
inline constexpr auto digitPairs = [] {
    std::array<std::array<unsigned char, 2>, 13 * 13> pairs{};
    for (unsigned n = 0; n < pairs.size(); ++n)
        pairs[n] = {static_cast<unsigned char>(n % 13), static_cast<unsigned char>(n / 13)};
    return pairs;
}();

// Stores the base-13 digits of x at out, least significant first (at
// least one, at most nine), two per division; returns the end.
inline unsigned char *storeDigits(uint32_t x, unsigned char *out)
{
    for (; x >= 13 * 13; x /= 13 * 13, out += 2) std::memcpy(out, digitPairs[x % (13 * 13)].data(), 2);
    *out++ = static_cast<unsigned char>(x % 13);
    if (x >= 13) *out++ = static_cast<unsigned char>(x / 13);
    return out;
}

// Writes one record.  Every field call after a failure does nothing, so a
// record can be written as a plain sequence of calls and judged once by
// finish().  Zero numbers are deferred: trailing zero fields cost nothing.
// The codes are gathered one to a byte and packed two to a byte when they
// are handed to the file, a record (or a buffer-full of a long record) at
// a time, straight into the file's buffer when it has room.
class PackWriter {
public:
    explicit PackWriter(FILE *file);
    // A record given up without finish() keeps what was written of it.
    ~PackWriter() { flush(); }
    PackWriter(const PackWriter &) = delete;
    PackWriter &operator=(const PackWriter &) = delete;

    void S(std::string_view text);  // at most the release's longest name
    void A(std::string_view text);
    void C(int value);
    // Inline, like the step they share: a record is mostly numbers.
    void D(int64_t value)  // within -2147483647 to 2147483647
    {
        if (_failed) return;
        if (value < -largestInteger || value > largestInteger) return overflow();
        if (value == 0) {
            ++_zeros;
            return;
        }
        flushZeros();
        // A sign or separator and at most nine digits, least significant
        // first.
        unsigned char *out = room(10);
        if (value < 0) *out++ = 13;
        else if (_written) *out++ = 14;
        filledTo(storeDigits(static_cast<uint32_t>(value < 0 ? -value : value), out));
        _written = true;
    }
    void W(int64_t value)  // as D, always 32 codes
    {
        if (_failed) return;
        if (value < -largestInteger || value > largestInteger) return overflow();
        signedNumber(value, Kind::fixedWidth);
    }
    void L(int64_t value)  // any value
    {
        if (_failed) return;
        // The most negative value has no positive counterpart.
        signedNumber(value == INT64_MIN ? -INT64_MAX : value, Kind::plain);
    }
    void F(double value);   // packed as the release settings say

    // Writes the end mark.  0, or -1 when a field failed or the file is
    // in error.  A failed record is left as far as it was written.
    int finish();

    bool failed() const { return _failed; }

private:
    enum class Kind { plain, fixedWidth };

    static constexpr int64_t largestInteger = 2147483647;

    // Room for count more codes at the end of the buffer; count is at most
    // one field's worth, a fraction of the buffer.
    unsigned char *room(size_t count)
    {
        if (_codes.size() - _count < count) flush();
        return _codes.data() + _count;
    }
    // The codes up to end have been stored.
    void filledTo(const unsigned char *end) { _count = static_cast<size_t>(end - _codes.data()); }
    void code(unsigned c)
    {
        *room(1) = static_cast<unsigned char>(c);
        ++_count;
    }
    void flush();
    // Writes the deferred zeros: a later field needs their places.
    void flushZeros()
    {
        if (_zeros > 0) writeZeros();
    }
    void writeZeros();
    void separator();
    void text(std::string_view text);

    // A plain zero is only counted: it is written when a later field
    // needs its place.
    void signedNumber(int64_t value, Kind kind)
    {
        if (value == 0 && kind == Kind::plain) {
            ++_zeros;
            return;
        }
        _minus = value < 0;
        number(_minus ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), kind);
        _minus = false;
    }
    void number(uint64_t v, Kind kind);
    void overflow();
    void realOld(double x);
    void realNew(double x);

    FILE *_file;
    std::array<unsigned char, 512> _codes;  // codes not yet written
    size_t _count = 0;        // of them; odd while a byte is half full
    bool _written = false;    // a field has been written: separators needed
    bool _minus = false;      // the number being written is negative
    unsigned _zeros = 0;      // deferred zero numbers
    bool _failed = false;
    bool _newReals;
    size_t _longestName;
};

// The codes of a record as they come from the file: the current code
// (the lookahead) and the low half of the last byte while it is still to
// come.  Past the end of the file every code reads as 15, the end mark,
// which stops every loop of the reader.
//
// The field readers work on a copy in a local variable, which the
// compiler keeps in registers, and store it back when the field is done:
// these loops run once per code.  While it works, the copy holds the
// file's buffered bytes (attach) and reads them in place; detach gives
// the position back to the file, so between fields the file is where a
// byte-by-byte reader would have left it.
struct CodeStream {
    unsigned look = 15;
    int kept = -1;
    bool atEnd = false;
    FILE *file;
    const unsigned char *nextByte = nullptr;  // the buffered bytes not yet
    const unsigned char *endByte = nullptr;   // read, while attached

    void attach()
    {
        const auto buffered = FileBuffer::input(file);
        nextByte = buffered.data();
        endByte = buffered.data() + buffered.size();
    }

    void detach()
    {
        if (nextByte != nullptr) FileBuffer::readUpTo(file, nextByte);
        nextByte = endByte = nullptr;
    }

    int readByte()
    {
        if (nextByte != endByte) return *nextByte++;
        if (atEnd) return EOF;
        detach();
        const int byte = getc_unlocked(file);
        attach();
        if (byte == EOF) atEnd = true;
        return byte;
    }

    unsigned next()
    {
        if (kept >= 0) {
            auto c = static_cast<unsigned>(kept);
            kept = -1;
            return c;
        }
        return split(readByte());
    }

    // The high half of a byte read, keeping the low half for the next
    // code; the end mark at the end of the file.
    unsigned split(int byte)
    {
        if (byte == EOF) return 15;
        kept = byte & 15;
        return static_cast<unsigned>(byte) >> 4;
    }

    void advance() { look = next(); }

    // Skips codes 14, whole bytes of them at once and eight bytes at a
    // time where the buffer holds them: the padding in front of a W field
    // is most of its 32 codes.  Returns the number of codes skipped; it
    // stops soon after more than limit of them, so that a file of nothing
    // but padding is not read to its end.
    unsigned skipPadding(unsigned limit)
    {
        constexpr uint64_t eightPaddingBytes = 0xEEEEEEEEEEEEEEEEu;
        // Whole bytes looked at in one go: as many as a field has.
        constexpr ptrdiff_t mostBytes = 16;
        unsigned skipped = 0;
        while (look == 14 && skipped <= limit) {
            ++skipped;
            if (kept >= 0) {
                advance();
                continue;
            }
            const unsigned char *first = nextByte;
            const unsigned char *last = endByte - nextByte > mostBytes ? nextByte + mostBytes : endByte;
            while (last - nextByte >= 8) {
                uint64_t eight;
                std::memcpy(&eight, nextByte, sizeof eight);
                if (const uint64_t differ = eight ^ eightPaddingBytes; differ != 0) {
                    nextByte += firstByteSet(differ);
                    last = nextByte;
                    break;
                }
                nextByte += 8;
            }
            while (nextByte != last && *nextByte == 0xEE) ++nextByte;
            skipped += 2 * static_cast<unsigned>(nextByte - first);
            advance();
        }
        return skipped;
    }

    // The position in memory of the first non-zero byte of a word.
    static size_t firstByteSet(uint64_t word)
    {
        const int bits = std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word);
        return static_cast<size_t>(bits / 8);
    }

    // Base-13 digits, least significant first, whole bytes of two digits
    // at a time where the buffer holds them; count is set to their number.
    // No number has more than maxDigits digits: a longer run marks the
    // record damaged (damagedMark) and is not read past the bytes already
    // buffered, so that a file of zero bytes is not read to its end.
    uint64_t digits(unsigned &count)
    {
        uint64_t value = 0;
        uint64_t weight = 1;
        unsigned n = 0;
        while (look <= 12) {
            value += look * weight;
            weight *= 13;
            ++n;
            if (kept < 0) {
                const unsigned char *first = nextByte;
                for (unsigned pair; nextByte != endByte && (pair = pairValues[*nextByte]) != notDigits; ++nextByte) {
                    value += pair * weight;
                    weight *= 13 * 13;
                }
                n += 2 * static_cast<unsigned>(nextByte - first);
            }
            if (n > maxDigits) {
                look = damagedMark;
                break;
            }
            advance();
        }
        count = n;
        return value;
    }

    // Stands in the lookahead for a field longer than any the writer
    // makes: it is no code, so every loop of the reader stops at it, and
    // the field reader fails the record.
    static constexpr unsigned damagedMark = 16;

    // Each byte as the value of its two codes read as digits, least
    // significant first, or notDigits when a code is not a digit.
    static constexpr unsigned char notDigits = 255;
    static const std::array<unsigned char, 256> pairValues;
};

// Reads one record.  Before each field it checks for the end of the file:
// at the end the read fails (after a report when part of the record was
// already taken) and every later call leaves its destination alone.
//
// The library is single-threaded: a file it reads is not used by another
// thread at the same time, so the bytes are taken with the unlocked calls
// and without the stdio lock, whose atomic operations would cost as much
// as decoding a small record.
class PackReader {
public:
    explicit PackReader(FILE *file);
    PackReader(const PackReader &) = delete;
    PackReader &operator=(const PackReader &) = delete;

    // S and A alike: the text is cut to capacity - 1 characters (the rest
    // is read and dropped); capacity 0 keeps nothing.
    void text(char *buffer, size_t capacity);
    void C(unsigned char &value);
    void D(int64_t &value) { integer<false>(value); }
    void W(int64_t &value) { integer<true>(value); }
    void L(int64_t &value) { integer<false>(value); }
    void F(double &value);

    // A format character that is not a field (blank or bad letter) still
    // counts as taken for the end-of-file check.  False once failed.
    bool take();

    // The number of fields read, or -1 at the end of the file or when the
    // file is in error.
    int finish();

private:
    bool begin();
    bool readSign(CodeStream &codes, bool padded) const;
    // A W field (padded) and the other integers are read by two copies,
    // so that the bounds of the W field cost the others nothing.
    template <bool padded>
    void integer(int64_t &value);
    // Takes back the codes a field read, and fails the record when they
    // were damaged.
    void store(const CodeStream &codes);
    [[gnu::cold, gnu::noinline]] void damaged();

    CodeStream _codes;
    bool _separator = false;
    bool _taken = false;
    bool _failed = false;
    int _count = 0;
    bool _newReals;
};

void reportBadPackFormat();
void reportBadUnpackFormat();

// Parses a pack format and writes each field from the value that values
// gives for it:
//   values.text()    -> std::string_view  (S, A)
//   values.byte()    -> int                (C)
//   values.integer() -> int64_t            (D, W, L)
//   values.real()    -> double             (F)
// A failing field ends the record at once, incomplete.
template <typename Values>
int packFormat(FILE *file, const char *format, Values &values)
{
    // A record of W fields alone is encoded as whole bytes; it takes the
    // values of all its fields first.
    if (const size_t fields = fixedWidthFields(format); fields > 0) {
        std::array<int64_t, maxFixedWidthFields> row;
        for (size_t k = 0; k < fields; ++k) row[k] = values.integer();
        return writeFixedWidth(file, std::span(row).first(fields));
    }
    PackWriter writer(file);
    for (const char *p = format; *p != '\0' && !writer.failed(); ++p) {
        switch (*p) {
        case 'S': writer.S(values.text()); break;
        case 'A': writer.A(values.text()); break;
        case 'C': writer.C(values.byte()); break;
        case 'D': writer.D(values.integer()); break;
        case 'W': writer.W(values.integer()); break;
        case 'L': writer.L(values.integer()); break;
        case 'F': writer.F(values.real()); break;
        case ' ':
        case '\t':
        case '\n': break;
        default: reportBadPackFormat(); break;
        }
    }
    return writer.finish();
}

// Parses an unpack format and reads each field into the place that
// targets gives for it:
//   targets.text()    -> std::pair<char *, size_t>  (S, A)
//   targets.byte()    -> unsigned char *            (C)
//   targets.integer() -> int64_t *                  (D, W, L)
//   targets.real()    -> double *                   (F)
// Null places read the field and drop it.  _dmUnpack feeds it from its
// variable arguments; the tests and the fuzzer from their own storage.

template <typename Targets>
int unpackFormat(FILE *file, const char *format, Targets &targets)
{
    int64_t integerSink = 0;
    // A record of W fields alone is decoded as whole bytes where it can be.
    if (const size_t fields = fixedWidthFields(format); fields > 0) {
        std::array<int64_t *, maxFixedWidthFields> places;
        for (size_t k = 0; k < fields; ++k) {
            int64_t *place = targets.integer();
            places[k] = place != nullptr ? place : &integerSink;
        }
        return readFixedWidth(file, std::span(places).first(fields));
    }
    PackReader reader(file);
    unsigned char byteSink = 0;
    double realSink = 0;
    for (const char *p = format; *p != '\0'; ++p) {
        switch (*p) {
        case 'S':
        case 'A': {
            auto [buffer, capacity] = targets.text();
            reader.text(buffer, buffer != nullptr ? capacity : 0);
            break;
        }
        case 'C': {
            unsigned char *place = targets.byte();
            reader.C(place != nullptr ? *place : byteSink);
            break;
        }
        case 'D':
        case 'W':
        case 'L': {
            int64_t *place = targets.integer();
            int64_t &target = place != nullptr ? *place : integerSink;
            if (*p == 'W') reader.W(target);
            else if (*p == 'L') reader.L(target);
            else reader.D(target);
            break;
        }
        case 'F': {
            double *place = targets.real();
            reader.F(place != nullptr ? *place : realSink);
            break;
        }
        case ' ':
        case '\t':
        case '\n':
            reader.take();
            break;
        default:
            if (reader.take()) reportBadUnpackFormat();
            break;
        }
    }
    return reader.finish();
}

}  // namespace ddm

#endif
