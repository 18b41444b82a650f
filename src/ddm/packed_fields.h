// Whole packed records read from and written to the buffer of a file.
//
// A record format lists its fields once, to readRecord or writeRecord
// (readRecordWith and writeRecordWith take the fields as functions, for
// a record whose fields are known only at run time).
// When the file's buffer holds the whole record, or has room for it, the
// record is decoded or encoded there in one pass, sixteen codes at a
// time, with its position and flags in local variables (the decoder and
// encoder below are built to be kept in registers: everything they do is
// inline and nothing takes their address), and the file is moved past
// the record only once it is complete.  Anything else -- the end of the
// buffer, a value the writer refuses, a field longer than the writer
// makes, a file in error -- leaves the file as it was, and PackReader or
// PackWriter reads or writes the record from its start, deciding and
// reporting every such case.  A decoder that gives up has written only
// to the places of the fields before it and of the one it stopped in;
// the general reader fills them again in the same order from the same
// bytes, and cannot fail sooner, since the decoder gives up on every
// damaged field and those fields lie within the buffer.  An encoder that
// gives up has written nothing the file keeps.  Both give exactly what
// the general reader and writer give: the tests and the fuzz targets
// hold them to it.
#ifndef DDM_PACKED_FIELDS_H
#define DDM_PACKED_FIELDS_H

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ddm_internal.h"
#include "nibbles.h"
#include "packing.h"

namespace ddm {

// ---------------------------------------------------------------------
// Reading

// The codes of a record held in memory.  The decoder keeps a word of
// codes in a register from field to field: the lookahead (the current
// code of the general reader) in its top nibble, followed by the codes
// after it, of which it counts how many it still holds.  A field loads
// the word again from the lookahead on (sixteen codes, fifteen when the
// lookahead is in the low half of a byte) only when it may need more
// codes than are held; a real of the new packing, which is longer than
// what is left of a word, always loads it and leaves none held.  Every
// word loaded must lie wholly within the bytes given, so a field that
// runs near their end gives up, as does a field longer than the writer
// makes.  Reals are decoded for one packing
// or the other, chosen once per record (newReals).
template <bool newReals>
class BufferDecoder {
public:
    // bytes holds at least one word.
    explicit BufferDecoder(std::span<const unsigned char> bytes)
        : _bytes(bytes.data()), _lastWord(bytes.size() - nibbles::wordBytes)
    {
    }

    // Each field gives false when it gives up.
    [[gnu::always_inline]] bool text(char *buffer, size_t capacity);  // S and A
    [[gnu::always_inline]] bool byte(unsigned char &value);           // C
    [[gnu::always_inline]] bool integer(int64_t &value);              // D and L
    [[gnu::always_inline]] bool real(double &value);                  // F

    // The first byte after the record: the one holding the lookahead has
    // been read, as by the general reader.
    const unsigned char *end() const { return _bytes + position() / 2 + 1; }
    // Goes on to the record that starts at end(), as a decoder made there
    // would start it.
    void nextRecord()
    {
        _end = 2 * (position() / 2 + 1);
        _valid = 0;
        _separator = false;
    }

private:
    // The position of the lookahead, counted in codes from the first
    // byte: the codes held run up to _end.
    size_t position() const { return _end - _valid; }

    // Loads the word from the lookahead on.
    [[gnu::always_inline]] bool reload()
    {
        const size_t at = position();
        const size_t first = at / 2;
        if (first > _lastWord) return false;
        _codes = nibbles::loadBigEndian(_bytes + first) << (4 * (at & 1));
        _valid = nibbles::wordCodes - static_cast<unsigned>(at & 1);
        _end = at + _valid;
        return true;
    }
    // At least count codes held, loading the word again when fewer are.
    [[gnu::always_inline]] bool need(unsigned count) { return _valid >= count || reload(); }
    // Moves the lookahead on by count codes, below 16 and at most those held.
    [[gnu::always_inline]] void skip(unsigned count)
    {
        _codes <<= 4 * count;
        _valid -= count;
    }

    // The sign (code 13) or, when one is expected, the separator in front
    // of a number; true for a minus.  Signs come in no order: skipped
    // without a branch.
    [[gnu::always_inline]] bool sign()
    {
        const bool minus = _codes >> 60 == 13;
        skip(static_cast<unsigned>(minus) | static_cast<unsigned>(_separator));
        return minus;
    }
    // The run of digits from the lookahead on, the lookahead moved to the
    // code after it.  A run that reaches the end of the codes held is
    // looked at again from a fresh word.
    [[gnu::always_inline]] bool digits(uint64_t &value)
    {
        unsigned n = nibbles::leadingDigits(_codes);
        if (n >= _valid) [[unlikely]] {
            if (!reload()) return false;
            n = nibbles::leadingDigits(_codes);
            if (n >= _valid) {
                // Out of line, given copies: nothing takes the decoder's
                // address, which keeps it in registers.
                const LongRun run = longDigits(_bytes, _lastWord, position());
                if (run.end == 0) return false;
                value = run.value;
                _end = run.end;
                _valid = 0;  // loaded again by the next field
                return true;
            }
        }
        value = runValue(n);
        skip(n);
        return true;
    }
    // The value of the n digits at the top of the word (n below 16).
    // None or one, the commonest numbers (zeros, flags, counts), need no
    // joining of digits.
    [[gnu::always_inline]] uint64_t runValue(unsigned n) const
    {
        if (n < 2) [[likely]]
            return n == 0 ? 0 : _codes >> 60;
        return nibbles::leadingValue(_codes, n);
    }
    // The value of a long run and the position after it (0 when the
    // decoder gives up), returned in registers.
    struct LongRun {
        uint64_t value;
        size_t end;
    };
    static LongRun longDigits(const unsigned char *bytes, size_t lastWord, size_t at);
    // The numbers of a real, each short: false when one runs to the end
    // of a fresh word.
    [[gnu::always_inline]] bool shortRun(unsigned &n)
    {
        n = nibbles::leadingDigits(_codes);
        if (n < _valid) [[likely]]
            return true;
        if (!reload()) return false;
        n = nibbles::leadingDigits(_codes);
        return n < _valid;
    }
    [[gnu::always_inline]] bool wordReal(double &value);
    [[gnu::always_inline]] bool newReal(bool &minus, double &result);
    static constexpr double signs[2] = {1, -1};
    // The sign of a real by its first code and the mark between its
    // numbers, as (first << 4 | mark).
    static constexpr auto signsByCodes = [] {
        std::array<double, 256> table{};
        for (unsigned k = 0; k < table.size(); ++k) table[k] = k >> 4 == 13 || (k & 15) == 13 ? -1 : 1;
        return table;
    }();

    const unsigned char *_bytes;
    size_t _lastWord;   // the last byte a word may start at
    uint64_t _codes = 0;  // from the lookahead on, the rest cleared
    unsigned _valid = 0;  // codes held in _codes
    size_t _end = 0;      // the position after the last code held
    bool _separator = false;
};

// Digits that run to the end of the word from at: word after word, up
// to the longest number the writer makes.
template <bool newReals>
typename BufferDecoder<newReals>::LongRun BufferDecoder<newReals>::longDigits(const unsigned char *bytes,
                                                                              size_t lastWord, size_t at)
{
    uint64_t value = 0;
    unsigned count = 0;
    uint64_t weight = 1;
    for (;;) {
        const size_t first = at / 2;
        if (first > lastWord) return {0, 0};
        const uint64_t codes = nibbles::loadBigEndian(bytes + first) << (4 * (at & 1));
        const unsigned valid = nibbles::wordCodes - static_cast<unsigned>(at & 1);
        const unsigned n = std::min(nibbles::leadingDigits(codes), valid);
        value += nibbles::digitsValue(n < nibbles::wordCodes ? nibbles::topCodes(codes, n) : codes) * weight;
        count += n;
        at += n;
        if (count > maxDigits) return {0, 0};
        if (n < valid) return {value, at};
        weight *= nibbles::powers<13, nibbles::wordCodes + 1>[n];
    }
}

template <bool newReals>
inline bool BufferDecoder<newReals>::integer(int64_t &value)
{
    if (!need(1)) return false;
    uint64_t magnitude = 0;
    bool minus = false;
    if (_codes >> 60 != 15) {
        minus = sign();
        if (!digits(magnitude)) return false;
    }
    value = static_cast<int64_t>(minus ? 0 - magnitude : magnitude);
    _separator = true;
    return true;
}

template <bool newReals>
inline bool BufferDecoder<newReals>::byte(unsigned char &value)
{
    // A separator, two codes whatever they are (even the end mark), and
    // the lookahead after them.
    if (!need(4)) return false;
    if (_separator) skip(1);
    value = static_cast<unsigned char>(_codes >> 56);
    skip(2);
    _separator = false;
    return true;
}

template <bool newReals>
inline bool BufferDecoder<newReals>::text(char *buffer, size_t capacity)
{
    if (!need(1)) return false;
    size_t length = 0;
    if (_codes >> 60 != 15) {
        if (_separator) skip(1);
        // A character is a digit and any code after it; up to eight at a
        // time, until one does not start with a digit.
        for (;;) {
            if (!need(nibbles::wordCodes - 1)) return false;
            const unsigned pairs = _valid / 2;
            const unsigned n =
                std::min(static_cast<unsigned>(std::countl_zero(nibbles::pairsEnding(_codes))) / 8, pairs);
            const uint64_t characters = nibbles::pairCharacters(_codes);
            if (length + nibbles::wordBytes < capacity) {
                // The n characters stored in one go, merged into the bytes
                // after them so that those stay as they were.
                auto *out = reinterpret_cast<unsigned char *>(buffer + length);
                const uint64_t kept = n == nibbles::wordBytes ? 0 : ~uint64_t{0} >> (8 * n);
                nibbles::storeBigEndian((characters & ~kept) | (nibbles::loadBigEndian(out) & kept), out);
                length += n;
            } else {
                for (unsigned k = 0; k < n; ++k)
                    if (length + 1 < capacity) buffer[length++] = static_cast<char>(characters >> (56 - 8 * k));
            }
            if (n < pairs) {
                skip(2 * n);
                break;
            }
            _valid -= 2 * n;  // all pairs taken: the next word is loaded
        }
    }
    if (capacity > 0) buffer[length] = '\0';
    _separator = true;
    return true;
}

template <bool newReals>
inline bool BufferDecoder<newReals>::real(double &value)
{
    if constexpr (newReals) {
        return wordReal(value);
    } else {
        if (!need(1)) return false;
        double result = 0;
        if (_codes >> 60 != 15) {
            const bool minus = sign();
            // Thousandths in one number; a long one is left to the
            // general reader, with its digit counts.
            unsigned n;
            if (!shortRun(n)) return false;
            result = static_cast<double>(nibbles::leadingValue(_codes, n)) / 1000;
            skip(n);
            result *= signs[minus];
        }
        value = result;
        _separator = true;
        return true;
    }
}

// A real of the new packing, the lookahead after its sign or separator:
// the whole number, then the fraction after its sign or separator, mostly
// in the same word.  A long number is left to the general reader.
template <bool newReals>
inline bool BufferDecoder<newReals>::newReal(bool &minus, double &result)
{
    unsigned n;
    if (!shortRun(n)) return false;
    result = static_cast<double>(nibbles::leadingValue(_codes, n));
    skip(n);
    const auto look = static_cast<unsigned>(_codes >> 60);
    if (look != 13 && look != 14) return true;
    if (look == 13) minus = true;
    skip(1);
    if (!shortRun(n)) return false;
    uint64_t fraction = 0;
    unsigned zeros = 0;
    if (n > 0) {
        const uint64_t run = _codes >> (64 - 4 * n);  // the last digit in the low nibble
        fraction = nibbles::leadingValue(_codes, n);
        zeros = run == 0 ? n : static_cast<unsigned>(std::countr_zero(run)) / 4;
    }
    skip(n);
    result += quickFractionValue(fraction, zeros);
    return true;
}

// A real of the new packing, read from a word loaded afresh at the
// lookahead: a real takes about nine codes, so the codes still held
// from the field before are nearly never enough, and loading costs
// less than testing for them.  The whole number, its mark and the
// fraction are found from one look for the codes that are not digits;
// a fraction of up to three codes (all those of thousandths) is looked
// up by its codes, a longer one valued together with the whole number.
// Counts are kept in bits (4 per code).  A real with no fraction,
// numbers of more than seven codes, or a real that runs past the word
// go to newReal from the codes after the sign.  No codes are held
// afterwards: the next field loads its own.
template <bool newReals>
inline bool BufferDecoder<newReals>::wordReal(double &value)
{
    const size_t at = position();
    const size_t first = at / 2;
    if (first > _lastWord) return false;
    const auto odd = static_cast<unsigned>(at & 1);
    const uint64_t word = nibbles::loadBigEndian(_bytes + first);
    const auto look = static_cast<unsigned>(word << (4 * odd) >> 60);
    bool minus = look == 13;
    const unsigned signBits = 4 * (static_cast<unsigned>(minus) | static_cast<unsigned>(_separator));
    const unsigned skipBits = 4 * odd + signBits;  // up to the whole number
    _separator = true;
    if (look == 15) [[unlikely]] {
        // A real left out at the end of the record.
        value = 0;
        _end = at;
        _valid = 0;
        return true;
    }
    const uint64_t whole = word << skipBits;
    // Where the real ends is on the path from one real to the next, so
    // the marks are found in the word as loaded, with the codes before
    // the whole number left out of the search rather than shifted out,
    // and both by the index of the highest bit set: the second after the
    // first is cleared, which needs no count of it.  Indices are of the
    // word as loaded.  The marker below the marks keeps both searches
    // defined and tells that no mark was found; a mark in the last code
    // of the word is not looked for.
    const uint64_t marks = nibbles::nonDigitsMarked(word, nibbles::topBits >> skipBits);
    const unsigned firstMark = nibbles::highestBit(marks);
    const unsigned secondMark = nibbles::highestBit(marks ^ uint64_t{1} << firstMark);
    const unsigned wholeBits = 63 - skipBits - firstMark;
    const uint64_t rest = whole << wholeBits;
    const auto mark = static_cast<unsigned>(rest >> 60);
    if (mark - 13 < 2) [[likely]] {
        const unsigned fractionBits = firstMark - secondMark - 4;
        // Both numbers of up to seven codes, the second ended by a mark
        // of the word, in one test of bits of the counts: a count of 32
        // bits or more has bit 5 set, and one made from the marker (bit
        // 1, below the marks, which are the top bits of their codes) has
        // bit 1 set.  A number not ended by a mark of the word runs past
        // it: too long.  (The codes below those held read as digits, the
        // zeros shifted in.)  Numbers of eight codes, far beyond the
        // coordinates of a layout, take the code-by-code steps below.
        constexpr unsigned longOrUnmarked = 32 | 2;
        if (((wholeBits | fractionBits) & longOrUnmarked) == 0) [[likely]] {
            // The codes after the whole number shifted out and back.
            const uint64_t wholeDigits = whole ^ rest >> wholeBits;
            // The real ends at the second mark: 15 less the mark's place
            // in codes counted from the bottom of the word (a mark is
            // the top bit of its code).
            _end = 2 * first + nibbles::wordCodes - 1 - secondMark / 4;
            _valid = 0;
            // Either code may be the minus sign: the sign is looked up by
            // both, and the value multiplied by it (by -1 is exact) rather
            // than negated on a branch that half the reals would take.
            const double sign = signsByCodes[look << 4 | mark];
            if (fractionBits <= fractionCodeBits) [[likely]] {
                // The three codes after the mark pick the fraction's value
                // from the table: a shorter fraction is ended there by the
                // real's second mark, which the table takes as its end.
                constexpr unsigned fractionCodes = (1u << fractionCodeBits) - 1;
                const double part = fractionsByCodes[rest >> (60 - fractionCodeBits) & fractionCodes];
                value = (static_cast<double>(nibbles::topEightValue(wholeDigits)) + part) * sign;
                return true;
            }
            const uint64_t fraction = rest << 4;
            const uint64_t fractionDigits = (fraction & ~(~uint64_t{0} >> fractionBits)) >> 32;
            const uint64_t values = nibbles::halvesValues(wholeDigits | fractionDigits);
            // Zero digits at the end of the fraction's run (all of it
            // when its value is 0): the zeros below the run, and these,
            // end the low half, which the bit above it ends.
            const unsigned zeros =
                (static_cast<unsigned>(std::countr_zero(fractionDigits | uint64_t{1} << 32)) + fractionBits) / 4 -
                nibbles::wordCodes / 2;
            value = (static_cast<double>(values >> 32) + quickFractionValue(values & 0xFFFFFFFFu, zeros)) * sign;
            return true;
        }
    }
    _codes = whole;
    _valid = nibbles::wordCodes - odd - signBits / 4;
    _end = at + nibbles::wordCodes - odd;
    double result;
    if (!newReal(minus, result)) return false;
    value = result * signs[minus];
    return true;
}

// The places of readRecord: an int64_t is read as a D field, an
// unsigned char as C, a double as F; texts (S and A alike) and L fields
// are named.
struct TextPlace {
    char *buffer;
    size_t capacity;  // the text is cut to capacity - 1 characters
};
template <size_t N>
TextPlace text(char (&buffer)[N])
{
    return {buffer, N};
}
inline TextPlace text(char *buffer, size_t capacity) { return {buffer, capacity}; }

struct LongPlace {
    int64_t &value;
};

template <bool newReals>
[[gnu::always_inline]] inline bool decodeField(BufferDecoder<newReals> &d, TextPlace t) { return d.text(t.buffer, t.capacity); }
template <bool newReals>
[[gnu::always_inline]] inline bool decodeField(BufferDecoder<newReals> &d, unsigned char &value) { return d.byte(value); }
template <bool newReals>
[[gnu::always_inline]] inline bool decodeField(BufferDecoder<newReals> &d, int64_t &value) { return d.integer(value); }
template <bool newReals>
[[gnu::always_inline]] inline bool decodeField(BufferDecoder<newReals> &d, LongPlace place) { return d.integer(place.value); }
template <bool newReals>
[[gnu::always_inline]] inline bool decodeField(BufferDecoder<newReals> &d, double &value) { return d.real(value); }

inline void readField(PackReader &r, TextPlace t) { r.text(t.buffer, t.capacity); }
inline void readField(PackReader &r, unsigned char &value) { r.C(value); }
inline void readField(PackReader &r, int64_t &value) { r.D(value); }
inline void readField(PackReader &r, LongPlace place) { r.L(place.value); }
inline void readField(PackReader &r, double &value) { r.F(value); }

// Reads one record of the given number of fields: decode takes them
// from a BufferDecoder (false when it gives up), read from a PackReader.
// decode is given the decoder of the release's packing of reals, or of
// the old packing when withReals says the record has none (the code is
// then made once).  The number of fields, or -1 at the end of the file
// or on error (as PackReader::finish).
template <bool withReals = true, typename Decode, typename Read>
[[gnu::always_inline]] inline int readRecordWith(FILE *file, int fields, Decode &&decode, Read &&read)
{
    if constexpr (bulkFileBuffer) {
        const auto bytes = FileBuffer::input(file);
        if (bytes.size() >= nibbles::wordBytes && !ferror_unlocked(file)) {
            const unsigned char *end = nullptr;
            if (withReals && newRealPacking) {
                BufferDecoder<true> decoder(bytes);
                if (decode(decoder)) end = decoder.end();
            } else {
                BufferDecoder<false> decoder(bytes);
                if (decode(decoder)) end = decoder.end();
            }
            if (end != nullptr) {
                FileBuffer::readUpTo(file, end);
                return fields;
            }
        }
    }
    PackReader reader(file);
    read(reader);
    return reader.finish();
}

// readRecord made in its caller, for a record read many times over in
// one routine, whose places are then addressed there and not passed.
template <typename... Places>
[[gnu::always_inline]] inline int readRecordHere(FILE *file, Places &&...places)
{
    constexpr bool withReals = (std::is_same_v<std::remove_cvref_t<Places>, double> || ...);
    return readRecordWith<withReals>(
        file, static_cast<int>(sizeof...(places)),
        [&](auto &decoder) __attribute__((always_inline)) { return (decodeField(decoder, places) && ...); },
        [&](PackReader &reader) { (readField(reader, places), ...); });
}

// Reads one record into the places, in order.
template <typename... Places>
int readRecord(FILE *file, Places &&...places)
{
    return readRecordHere(file, std::forward<Places>(places)...);
}

// The fields of a tuple of places, in order; false when one gives up.
template <bool newReals, typename... Places, size_t... I>
[[gnu::always_inline]] inline bool decodeFields(BufferDecoder<newReals> &decoder, std::tuple<Places &...> places,
                                               std::index_sequence<I...>)
{
    return (decodeField(decoder, std::get<I>(places)) && ...);
}
template <bool newReals, typename... Places>
[[gnu::always_inline]] inline bool decodeFields(BufferDecoder<newReals> &decoder, std::tuple<Places &...> places)
{
    return decodeFields(decoder, places, std::index_sequence_for<Places...>{});
}

// The two parts of readTwoParts, from the decoder's bytes.
template <bool newReals, typename... First, typename More, typename... Second>
[[gnu::always_inline]] inline int decodeTwoParts(FILE *file, BufferDecoder<newReals> &decoder,
                                                 std::tuple<First &...> first, More &more,
                                                 std::tuple<Second &...> second)
{
    if (!decodeFields(decoder, first)) return 0;
    int count = static_cast<int>(sizeof...(First));
    if (more()) {
        decoder.nextRecord();
        if (!decodeFields(decoder, second)) return 0;
        count += static_cast<int>(sizeof...(Second));
    }
    FileBuffer::readUpTo(file, decoder.end());
    return count;
}

// Reads a record of two parts, each a packed record, into the places of
// the first part (a tuple of them) and then, when more() says a second
// part follows, of the second: in one pass over the file's buffer, which
// the file is moved through once.  The number of fields read, or 0 when
// the buffer does not hold both parts whole: the file is then as it was,
// and the caller reads them one by one with readRecord, which decides and
// reports every case (the places written here are written again).
template <typename... First, typename More, typename... Second>
[[gnu::always_inline]] inline int readTwoParts(FILE *file, std::tuple<First &...> first, More &&more,
                                               std::tuple<Second &...> second)
{
    if constexpr (bulkFileBuffer) {
        const auto bytes = FileBuffer::input(file);
        if (bytes.size() < nibbles::wordBytes || ferror_unlocked(file)) return 0;
        constexpr bool withReals = (std::is_same_v<First, double> || ...) || (std::is_same_v<Second, double> || ...);
        if (withReals && newRealPacking) {
            BufferDecoder<true> decoder(bytes);
            return decodeTwoParts(file, decoder, first, more, second);
        }
        BufferDecoder<false> decoder(bytes);
        return decodeTwoParts(file, decoder, first, more, second);
    } else {
        (void)file, (void)first, (void)more, (void)second;
        return 0;
    }
}

// ---------------------------------------------------------------------
// Writing

namespace encoding {
struct MarkedCodes;
}

// Codes stored into memory.  Each put stores a word: a code left in a
// half byte by the put before, if any, then its own codes, the first at
// the top.  The position moves on by the whole bytes stored, and a last
// code in a half byte is kept for the next put: where the bytes end
// follows no pattern, so nothing branches on it.  Each store takes a
// word of room, so a record that comes near the end of the room gives
// up.  Reals are written in one packing or the other, chosen once per
// record (newReals).
//
// A zero number is deferred, as the general writer defers it, until a
// later field needs its place; zeros at the end of the record take no
// room.  The two zero numbers a real of the new packing may hold are
// the exception: they are written with the real, in the same put (the
// codes of a deferred zero, flushed), and counted as trailing codes
// until a field that is not 0 follows; finish() puts the end mark in
// front of the trailing codes.  Whether the integer part or the
// fraction of a real is 0 is thus never a branch: it follows no pattern.
template <bool newReals>
class BufferEncoder {
public:
    // room holds at least one word.
    explicit BufferEncoder(std::span<unsigned char> room)
        : _start(room.data()), _out(room.data()), _last(room.data() + room.size() - nibbles::wordBytes)
    {
    }

    // Each field gives false when it gives up.
    [[gnu::always_inline]] bool text(std::string_view text);  // S (cut by the caller) and A
    [[gnu::always_inline]] bool byte(int value);              // C
    [[gnu::always_inline]] bool integer(int64_t value);       // D
    [[gnu::always_inline]] bool longInteger(int64_t value);   // L
    [[gnu::always_inline]] bool real(double value);           // F
    // The end mark.
    [[gnu::always_inline]] bool finish();

    // The first byte after the record, once finished.
    unsigned char *end() const { return _out; }

private:
    static constexpr int64_t largestInteger = 2147483647;

    // Appends count codes (1 to 15), given in the low nibbles of codes,
    // the first one highest: with the code kept in a half byte, at most
    // sixteen, a word.
    [[gnu::always_inline]] bool put(uint64_t codes, unsigned count)
    {
        if (_out > _last) [[unlikely]]
            return false;
        const unsigned total = _count + count;
        nibbles::storeBigEndian(_word | codes << (4 * (nibbles::wordCodes - total)), _out);
        _out += total / 2;
        _count = total & 1;
        // The last code, when it is left in a half byte.
        _word = codes << 60 & (uint64_t{0} - _count);
        return true;
    }
    // Zero numbers are deferred until a later field needs their places.
    [[gnu::always_inline]] bool flushZeros()
    {
        if (_zeros == 0) [[likely]]
            return true;
        return writeZeros();
    }
    [[gnu::always_inline]] bool writeZeros();
    // A number above 0, after the zeros before it: the minus sign, or a
    // separator after an earlier field, then the digits.
    [[gnu::always_inline]] bool number(uint64_t magnitude, bool minus);
    // The codes of a long number of an L field (above 2^32), its mark
    // (when marked) and up to 18 digits: in two parts of at most 15.
    // Static and out of line, so that nothing takes the encoder's address
    // and it stays in registers.
    struct LongCodes {
        uint64_t first;
        unsigned firstCount;
        uint64_t rest;
        unsigned restCount;
    };
    static LongCodes longNumber(uint64_t magnitude, bool marked, uint64_t mark);
    // count digits behind their mark when marked: the minus sign (13) or
    // a separator (14); count grows by it.  Chosen without branches, a
    // sign being as likely as not.
    [[gnu::always_inline]] static uint64_t marks(uint64_t digits, unsigned &count, bool minus, bool marked)
    {
        const uint64_t mark = 14 - static_cast<uint64_t>(minus);
        digits |= mark << (4 * count) & (uint64_t{0} - static_cast<uint64_t>(marked));
        count += static_cast<unsigned>(marked);
        return digits;
    }
    [[gnu::always_inline]] bool newReal(double x, bool minus);
    [[gnu::always_inline]] bool wholeAndFraction(uint64_t whole, encoding::MarkedCodes fraction, bool fractionKept,
                                                 bool minus);
    // A field that is not 0 has been written: no code before it trails.
    [[gnu::always_inline]] void kept()
    {
        if constexpr (newReals) _trailing = 0;
    }
    // Texts of 4 to 14 characters, a word of them at a time.
    static constexpr size_t shortestWordText = 4;
    static constexpr size_t longestWordText = 14;
    [[gnu::always_inline]] bool wordText(const unsigned char *text, size_t size);
    // A number of the L and F fields: a zero is deferred, keeping the
    // minus sign for the next number.
    [[gnu::always_inline]] bool signedNumber(uint64_t magnitude, bool &minus)
    {
        if (magnitude == 0) {
            ++_zeros;
            return true;
        }
        const bool result = number(magnitude, minus);
        minus = false;
        return result;
    }

    unsigned char *_start;
    unsigned char *_out;
    unsigned char *_last;  // the last byte a word may be stored at
    uint64_t _word = 0;    // the code kept in a half byte, in the top nibble
    unsigned _count = 0;   // 1 when there is one, else 0
    unsigned _zeros = 0;
    // Codes at the end that are zero numbers of reals, or deferred zeros
    // flushed for them (new packing only).
    unsigned _trailing = 0;
    bool _written = false;  // a field has been written: separators needed
};

template <bool newReals>
inline bool BufferEncoder<newReals>::writeZeros()
{
    unsigned zeros = _zeros;
    _zeros = 0;
    // They trail until the field they are flushed for is written, which
    // may be a real of zeros.
    if constexpr (newReals) _trailing += 2 * zeros - (_written ? 0 : 1);
    if (!_written) {
        // The first field has no separator.
        if (!put(0, 1)) return false;
        _written = true;
        --zeros;
    }
    // Separator and digit 0, seven of them a word.
    constexpr uint64_t sevenZeros = 0xE0E0E0E0E0E0E0u;
    while (zeros > 0) {
        const unsigned count = std::min(zeros, 7u);
        if (!put(sevenZeros >> (8 * (7 - count)), 2 * count)) return false;
        zeros -= count;
    }
    return true;
}

template <bool newReals>
inline bool BufferEncoder<newReals>::number(uint64_t magnitude, bool minus)
{
    if (!flushZeros()) return false;
    const bool marked = (static_cast<unsigned>(minus) | static_cast<unsigned>(_written)) != 0;  // no branch
    _written = true;
    kept();
    if (magnitude <= UINT32_MAX) [[likely]] {
        unsigned count;
        uint64_t digits = nibbles::writtenDigits(static_cast<uint32_t>(magnitude), count);
        digits = marks(digits, count, minus, marked);
        return put(digits, count);
    }
    const LongCodes codes = longNumber(magnitude, marked, minus ? 13 : 14);
    return put(codes.first, codes.firstCount) && (codes.restCount == 0 || put(codes.rest, codes.restCount));
}

// A long number of an L field: up to 18 digits, least significant first.
template <bool newReals>
[[gnu::noinline]] typename BufferEncoder<newReals>::LongCodes BufferEncoder<newReals>::longNumber(uint64_t magnitude,
                                                                                                   bool marked, uint64_t mark)
{
    LongCodes codes{marked ? mark : 0, marked ? 1u : 0u, 0, 0};
    for (; magnitude > 0 && codes.firstCount < 15; magnitude /= 13) {
        codes.first = codes.first << 4 | magnitude % 13;
        ++codes.firstCount;
    }
    for (; magnitude > 0; magnitude /= 13) {
        codes.rest = codes.rest << 4 | magnitude % 13;
        ++codes.restCount;
    }
    return codes;
}

template <bool newReals>
inline bool BufferEncoder<newReals>::integer(int64_t value)
{
    if (value < -largestInteger || value > largestInteger) return false;
    if (value == 0) {
        ++_zeros;
        return true;
    }
    return number(static_cast<uint64_t>(value < 0 ? -value : value), value < 0);
}

template <bool newReals>
inline bool BufferEncoder<newReals>::longInteger(int64_t value)
{
    // The most negative value has no positive counterpart.
    if (value == INT64_MIN) value = -INT64_MAX;
    bool minus = value < 0;
    return signedNumber(minus ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), minus);
}

template <bool newReals>
inline bool BufferEncoder<newReals>::byte(int value)
{
    if (!flushZeros()) return false;
    const auto codes = static_cast<uint64_t>(value & 0xFF);
    // The reader takes a byte field as exactly two codes, so the field
    // after it needs no separator.
    const bool separated = _written;
    _written = false;
    kept();
    return separated ? put(0xE00 | codes, 3) : put(codes, 2);
}

template <bool newReals>
inline bool BufferEncoder<newReals>::text(std::string_view text)
{
    if (!flushZeros()) return false;
    if (_written) {
        if (!put(14, 1)) return false;
    }
    _written = true;
    kept();
    if (text.size() - shortestWordText <= longestWordText - shortestWordText) [[likely]]
        return wordText(reinterpret_cast<const unsigned char *>(text.data()), text.size());
    // Two codes a character, seven characters a word.  A character beyond
    // the encoding is refused (the general writer reports it).
    constexpr size_t perWord = 7;
    for (size_t first = 0; first < text.size(); first += perWord) {
        const size_t count = std::min(text.size() - first, perWord);
        uint64_t codes = 0;
        for (size_t k = first; k < first + count; ++k) {
            const auto c = static_cast<unsigned char>(text[k]);
            if (c >= nibbles::characterBytes.size()) return false;
            codes = codes << 8 | nibbles::characterBytes[c];
        }
        if (!put(codes, static_cast<unsigned>(2 * count))) return false;
    }
    return true;
}

namespace encoding {

// The first four bytes as a big-endian number.
[[gnu::always_inline]] inline uint64_t loadBigEndian32(const unsigned char *bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    return word;
}

// The low count bytes of a word (count below 8).
[[gnu::always_inline]] inline uint64_t lowBytes(size_t count) { return (uint64_t{1} << (8 * count)) - 1; }

constexpr uint64_t evenBytes = 0x00FF00FF00FF00FFu;

// True when every byte of the word is a character the encoding carries
// (below 13 * 13).  Each byte is tested in a 16-bit lane: 0x7F57 is
// 0x8000 - 169, so the top bit of a lane is set by the bytes from 169 on
// and no lane carries into the next.
[[gnu::always_inline]] inline bool allCharacters(uint64_t characters)
{
    constexpr uint64_t belowTop = 0x7F577F577F577F57u;
    const uint64_t even = characters & evenBytes;
    const uint64_t odd = characters >> 8 & evenBytes;
    return (((even + belowTop) | (odd + belowTop)) & 0x8000800080008000u) == 0;
}

// Each character byte below 169 as the byte of its two codes, as
// nibbles::characterBytes gives it: (c / 13) << 4 | c % 13, which is
// c + 3 * (c / 13).  c / 13 is (c * 79) >> 10 for every c below 169 (the
// tests check them all); in 16-bit lanes the product stays below 2^14
// and the quotient below 16, and no byte of the sum passes 255.
[[gnu::always_inline]] inline uint64_t characterCodes(uint64_t characters)
{
    constexpr uint64_t quotientBits = 0x000F000F000F000Fu;
    const uint64_t even = (characters & evenBytes) * 79 >> 10 & quotientBits;
    const uint64_t odd = (characters >> 8 & evenBytes) * 79 >> 10 & quotientBits;
    return characters + 3 * (even | odd << 8);
}

}  // namespace encoding

// The characters are read by two loads that overlap within the text: of
// eight bytes from each end for 8 to 14 characters (the first seven, then
// the rest), of four for 4 to 7 (all in one number).  Nothing is read
// outside the text, and no loop runs per character.
template <bool newReals>
inline bool BufferEncoder<newReals>::wordText(const unsigned char *text, size_t size)
{
    using namespace encoding;
    uint64_t head;
    uint64_t tail = 0;
    size_t headCount = size;
    if (size >= 8) {
        head = nibbles::loadBigEndian(text) >> 8;
        headCount = 7;
        tail = nibbles::loadBigEndian(text + size - 8) & lowBytes(size - 7);
    } else {
        head = loadBigEndian32(text) << (8 * (size - 4)) | (loadBigEndian32(text + size - 4) & lowBytes(size - 4));
    }
    if (!allCharacters(head | tail)) return false;
    if (!put(characterCodes(head), static_cast<unsigned>(2 * headCount))) return false;
    return size < 8 || put(characterCodes(tail), static_cast<unsigned>(2 * (size - 7)));
}

template <bool newReals>
inline bool BufferEncoder<newReals>::real(double value)
{
    const bool minus = value < 0;
    const double x = std::fabs(value);
    if constexpr (newReals) {
        // NaN has no packed form either.
        if (!(x <= static_cast<double>(largestInteger))) return false;
        return newReal(x, minus);
    } else {
        // Thousandths in one integer: the floor of a value of at least
        // 0.5, which the conversion gives below 2^31.
        bool sign = minus;
        const double n = x * 1000 + 0.5;
        if (!(n < 2147483648.0)) return false;  // NaN too
        return signedNumber(static_cast<uint64_t>(static_cast<int64_t>(n)), sign);
    }
}

namespace encoding {

// The codes of a number of a real behind its mark, a separator (14) in
// the top code, and their count with the mark: what a real's two numbers
// are written as, but for the sign and the first field of a record.
struct MarkedCodes {
    uint64_t codes;
    unsigned count;
};

constexpr MarkedCodes marked(uint64_t codes, unsigned count) { return {codes | uint64_t{14} << (4 * count), count + 1}; }

// A number below 2^31 as the writer writes it, behind its mark.
[[gnu::always_inline]] constexpr MarkedCodes markedNumber(uint32_t n)
{
    unsigned count = 0;
    const uint64_t codes = nibbles::writtenDigits(n, count);
    return marked(codes, count);
}

// Four codes at most, for the tables below.
struct ShortMarkedCodes {
    uint16_t codes;
    uint16_t count;

    [[gnu::always_inline]] constexpr MarkedCodes wide() const { return {codes, count}; }
};

constexpr ShortMarkedCodes shortMarked(MarkedCodes m)
{
    if (m.count > 4) throw "more codes than a table entry holds";  // stops the build
    return {static_cast<uint16_t>(m.codes), static_cast<uint16_t>(m.count)};
}

// The codes of a short fraction: its digits as numbers are written,
// then its leading zeros, as digits 0; a fraction of 0 is the digit 0
// alone.
constexpr MarkedCodes markedFraction(uint32_t digits, unsigned zeros)
{
    unsigned count = 0;
    const uint64_t codes = nibbles::writtenDigits(digits, count);
    return marked(codes << (4 * zeros), count + zeros);
}

// Fractions of k thousandths (at most three codes), by k.
inline constexpr auto markedThousandths = [] {
    std::array<ShortMarkedCodes, splitting::thousandths.size()> table{};
    for (size_t k = 0; k < table.size(); ++k)
        table[k] = shortMarked(markedFraction(splitting::thousandths[k].digits, splitting::thousandths[k].leadingZeros));
    return table;
}();

// Integer parts below 13^3 (at most three digits), the commonest, by
// their value.
inline constexpr auto markedSmallWholes = [] {
    std::array<ShortMarkedCodes, 13 * 13 * 13> table{};
    for (uint32_t n = 0; n < table.size(); ++n) table[n] = shortMarked(markedNumber(n));
    return table;
}();

// An integer part below 2^31 behind its mark.
[[gnu::always_inline]] inline MarkedCodes markedWhole(uint64_t whole)
{
    if (whole < markedSmallWholes.size()) [[likely]]
        return markedSmallWholes[whole].wide();
    return markedNumber(static_cast<uint32_t>(whole));
}

}  // namespace encoding

// A real of the new packing, x at most 2^31 - 1: its integer part and its
// fraction's codes, from the table of thousandths for nearly all.
template <bool newReals>
inline bool BufferEncoder<newReals>::newReal(double x, bool minus)
{
    uint64_t whole;
    size_t k;
    if (splitThousandths(x, whole, k)) [[likely]] {
        return wholeAndFraction(whole, encoding::markedThousandths[k].wide(), k != 0, minus);
    }
    const SplitReal split = splitRealByDecimals(x);
    // Up to 9 digits and 14 zeros: the zeros go in a put of their own
    // when all would not fit one.
    unsigned digitCount;
    const uint64_t digits = nibbles::writtenDigits(static_cast<uint32_t>(split.fraction), digitCount);
    const unsigned zeros = split.leadingZeros;
    if (digitCount + zeros <= 9)
        return wholeAndFraction(split.whole, encoding::marked(digits << (4 * zeros), digitCount + zeros),
                                split.fraction != 0, minus);
    // Zeros after the digits: the fraction is not 0.
    return wholeAndFraction(split.whole, encoding::marked(digits, digitCount), true, minus) && put(0, zeros);
}

// Both numbers of a real and the zeros after the fraction's digits (the
// fraction behind its mark, at most 10 codes), in one put when they fit
// a word: the integer part behind its mark, then the fraction behind its
// own.  A number of 0 is written as a flushed deferred zero; the minus
// sign, in place of the mark of the first number that is not 0, is not
// written when both are 0.  The first field of a record, or one after a
// byte field, has no separator: the integer part's mark is left out
// unless it is the sign.  What trails after the real: nothing when the
// fraction is not 0 (fractionKept), else the fraction's two codes when
// the integer part is not 0, else the whole real.
template <bool newReals>
inline bool BufferEncoder<newReals>::wholeAndFraction(uint64_t whole, encoding::MarkedCodes fraction, bool fractionKept,
                                                      bool minus)
{
    if (!flushZeros()) return false;
    const bool wholeKept = whole != 0;
    const bool wholeSigned = minus & wholeKept;
    const bool fractionSigned = minus & !wholeKept & fractionKept;
    // The integer part is below 2^31.  The sign is the mark less 1.
    encoding::MarkedCodes w = encoding::markedWhole(whole);
    w.codes -= static_cast<uint64_t>(wholeSigned) << (4 * w.count - 4);
    fraction.codes -= static_cast<uint64_t>(fractionSigned) << (4 * fraction.count - 4);
    if (!_written) {
        w.count -= static_cast<unsigned>(!wholeSigned);
        w.codes &= ~(~uint64_t{0} << (4 * w.count));
    }
    _written = true;
    const unsigned total = w.count + fraction.count;
    if (total <= nibbles::wordCodes - 1) [[likely]] {
        if (!put(w.codes << (4 * fraction.count) | fraction.codes, total)) return false;
    } else {
        if (!put(w.codes, w.count) || !put(fraction.codes, fraction.count)) return false;
    }
    // Chosen by masks: GCC makes branches of the plain conditionals.
    const unsigned trailing = (_trailing + total) & (0u - static_cast<unsigned>(!wholeKept));
    _trailing = (trailing | (2u & (0u - static_cast<unsigned>(wholeKept)))) & (0u - static_cast<unsigned>(!fractionKept));
    return true;
}

// The end mark in the low half of the last byte, after a separator when
// the codes end on a byte boundary.  The trailing codes of reals are
// given up first: a code kept in a half byte is stored, and the end
// mark is put into the byte where the kept codes end.
template <bool newReals>
inline bool BufferEncoder<newReals>::finish()
{
    if constexpr (newReals) {
        if (_out > _last) [[unlikely]]
            return false;
        nibbles::storeBigEndian(_word, _out);
        const size_t keep = 2 * static_cast<size_t>(_out - _start) + _count - _trailing;
        unsigned char *last = _start + keep / 2;
        // The kept half and 15, or 14 and 15; by a mask, whether the
        // record ends on a byte boundary following no pattern.
        const unsigned odd = 0u - static_cast<unsigned>(keep & 1);
        *last = static_cast<unsigned char>(0xEF ^ ((*last ^ 0xE0) & 0xF0 & odd));
        _out = last + 1;
        return true;
    } else {
        // A separator and the end mark, or the end mark alone after a
        // code kept in a half byte: the record then ends on a byte
        // boundary, all of it stored.
        const unsigned odd = _count;
        return put(uint64_t{0xEF} & uint64_t{0xFF} >> (4 * odd), 2 - odd);
    }
}

// The values of writeRecord: an int64_t is written as a D field, an
// unsigned char as C, a double as F; texts and L fields are named.
struct Name {  // S: at most the release's longest name
    std::string_view text;
};
struct Text {  // A
    std::string_view text;
};
struct Long {  // L
    int64_t value;
};

// The longest name of the release in force.
inline size_t longestName() { return maxNameLength > 0 ? static_cast<size_t>(maxNameLength) : 0; }

[[gnu::always_inline]] inline bool encodeField(auto &e, Name name) { return e.text(name.text.substr(0, longestName())); }
[[gnu::always_inline]] inline bool encodeField(auto &e, Text text) { return e.text(text.text); }
[[gnu::always_inline]] inline bool encodeField(auto &e, unsigned char value) { return e.byte(value); }
[[gnu::always_inline]] inline bool encodeField(auto &e, int64_t value) { return e.integer(value); }
[[gnu::always_inline]] inline bool encodeField(auto &e, Long value) { return e.longInteger(value.value); }
[[gnu::always_inline]] inline bool encodeField(auto &e, double value) { return e.real(value); }

inline void writeField(PackWriter &w, Name name) { w.S(name.text); }
inline void writeField(PackWriter &w, Text text) { w.A(text.text); }
inline void writeField(PackWriter &w, unsigned char value) { w.C(value); }
inline void writeField(PackWriter &w, int64_t value) { w.D(value); }
inline void writeField(PackWriter &w, Long value) { w.L(value.value); }
inline void writeField(PackWriter &w, double value) { w.F(value); }

// Encodes one record into room, which holds at least a word: encode
// gives its fields to a BufferEncoder (false when it gives up), which is
// the encoder of the release's packing of reals, or of the old packing
// when withReals says the record has none (the code is then made once).
// The first byte after the record, or nullptr when the encoder gives up.
template <bool withReals, typename Encode>
[[gnu::always_inline]] inline unsigned char *encodeInto(std::span<unsigned char> room, Encode &&encode)
{
    unsigned char *end = nullptr;
    if (withReals && newRealPacking) {
        BufferEncoder<true> encoder(room);
        if (encode(encoder) && encoder.finish()) end = encoder.end();
    } else {
        BufferEncoder<false> encoder(room);
        if (encode(encoder) && encoder.finish()) end = encoder.end();
    }
    return end;
}

// Writes one record: encode gives its fields to a BufferEncoder, as for
// encodeInto, write to a PackWriter.  0, or -1 when a value cannot be
// written (reported) or the file is in error (as PackWriter::finish).
template <bool withReals = true, typename Encode, typename Write>
[[gnu::always_inline]] inline int writeRecordWith(FILE *file, Encode &&encode, Write &&write)
{
    if constexpr (bulkFileBuffer) {
        const auto room = FileBuffer::output(file);
        if (room.size() >= nibbles::wordBytes && !ferror_unlocked(file)) {
            unsigned char *end = encodeInto<withReals>(room, encode);
            if (end != nullptr) {
                FileBuffer::writtenUpTo(file, end);
                return 0;
            }
        }
    }
    PackWriter writer(file);
    write(writer);
    return writer.finish();
}

// Writes one record of the values, in order.  The general writer's
// fields are made in place too: a function of its own would take the
// places of the values with it, which the compiler gathers on entry,
// before the encoder has had its try.
template <typename... Values>
int writeRecord(FILE *file, const Values &...values)
{
    constexpr bool withReals = (std::is_same_v<Values, double> || ...);
    return writeRecordWith<withReals>(
        file, [&](auto &encoder) __attribute__((always_inline)) { return (encodeField(encoder, values) && ...); },
        [&](PackWriter &writer) __attribute__((always_inline)) { (writeField(writer, values), ...); });
}

// Encodes one record of the values into room, which holds at least a
// word, as writeRecord does: the first byte after it, or nullptr when
// the encoder gives up.
template <typename... Values>
[[gnu::always_inline]] inline unsigned char *encodeRecord(std::span<unsigned char> room, const Values &...values)
{
    constexpr bool withReals = (std::is_same_v<Values, double> || ...);
    return encodeInto<withReals>(
        room, [&](auto &encoder) __attribute__((always_inline)) { return (encodeField(encoder, values) && ...); });
}

// encodeRecord of a tuple of the values, made in the caller as it is.
template <typename... Values>
[[gnu::always_inline]] inline unsigned char *encodeTuple(std::span<unsigned char> room, std::tuple<Values &...> values)
{
    return [&]<size_t... k>(std::index_sequence<k...>) __attribute__((always_inline)) {
        return encodeRecord(room, std::get<k>(values)...);
    }(std::index_sequence_for<Values...>());
}

// Writes a record of two parts, each a packed record: the values of the
// first part (a tuple of them) and, when more, of the second, in one pass
// into the file's buffer, which is handed to the file once both are
// whole.  False when they do not both fit the buffer, or a value is one
// the encoder gives up on: nothing is written then, and the caller writes
// the parts one by one with writeRecord, which decides and reports every
// case.
template <typename... First, typename... Second>
[[gnu::always_inline]] inline bool writeTwoParts(FILE *file, std::tuple<First &...> first, bool more,
                                                 std::tuple<Second &...> second)
{
    if constexpr (bulkFileBuffer) {
        const auto room = FileBuffer::output(file);
        if (room.size() < nibbles::wordBytes || ferror_unlocked(file)) return false;
        unsigned char *end = encodeTuple(room, first);
        if (end == nullptr) return false;
        if (more) {
            const auto rest = std::span<unsigned char>(end, room.data() + room.size());
            if (rest.size() < nibbles::wordBytes) return false;
            end = encodeTuple(rest, second);
            if (end == nullptr) return false;
        }
        FileBuffer::writtenUpTo(file, end);
        return true;
    } else {
        (void)file, (void)first, (void)more, (void)second;
        return false;
    }
}

}  // namespace ddm

#endif
