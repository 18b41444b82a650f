// Codes of the packed encoding held sixteen to a 64-bit word, one per
// nibble, the first code in the top nibble: the order in which they stand
// in the bytes of a record, read as a big-endian number.  The routines
// here find and convert runs of codes a word at a time rather than code
// by code.
#ifndef DDM_NIBBLES_H
#define DDM_NIBBLES_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace ddm::nibbles {

inline constexpr size_t wordBytes = 8;
inline constexpr unsigned wordCodes = 16;
// Sixteen codes 14: padding of a W field, or separators.
inline constexpr uint64_t allFourteen = 0xEEEEEEEEEEEEEEEEu;

// base^0 to base^(count - 1).
template <uint64_t base, size_t count>
inline constexpr std::array<uint64_t, count> powers = [] {
    std::array<uint64_t, count> result{};
    uint64_t power = 1;
    for (uint64_t &p : result) {
        p = power;
        power *= base;
    }
    return result;
}();

// A word stored with its top byte first, converted either way.
[[gnu::always_inline]] inline uint64_t bigEndian(uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
    return word;
}

[[gnu::always_inline]] inline uint64_t loadBigEndian(const unsigned char *bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return bigEndian(word);
}

[[gnu::always_inline]] inline void storeBigEndian(uint64_t word, unsigned char *bytes)
{
    word = bigEndian(word);
    std::memcpy(bytes, &word, sizeof word);
}

// The top bit of every nibble.
inline constexpr uint64_t topBits = 0x8888888888888888u;

// The top bits kept in top of the nibbles whose low three bits, taken
// where lowBits has them, are at least 5: adding 3 to them carries into
// the top bit, and stays below 16, so no nibble disturbs its neighbours.
// top is made beside the sum, not after it: finding a field's end waits
// on this.  (Left to itself the compiler joins the masks into one
// chain, a step longer.)
[[gnu::always_inline]] inline uint64_t carriesInto(uint64_t codes, uint64_t lowBits, uint64_t top)
{
    constexpr uint64_t threes = 0x3333333333333333u;
    asm("" : "+r"(top));
    return ((codes & lowBits) + threes) & top;
}

// The top bit of every nibble that is not a digit (13 to 15: the top bit
// set, and the low three bits at least 5).
[[gnu::always_inline]] inline uint64_t nonDigits(uint64_t codes)
{
    return carriesInto(codes, 0x7777777777777777u, codes & topBits);
}

// nonDigits of the codes whose top bits are in searched, less the last
// code of the word, which is taken for a digit; with bits 0 and 1 set:
// below the mark of any code, they keep a search for the highest bit
// defined and, found by it, tell that there was no mark.  The last
// code's low bits are left out of the sum, which makes them 3 there.
[[gnu::always_inline]] inline uint64_t nonDigitsMarked(uint64_t codes, uint64_t searched)
{
    return carriesInto(codes, 0x7777777777777770u, (codes & searched) | 3);
}

// The index of the highest bit set in a word that is not 0: one
// instruction on x86-64 (bsr), where the count of leading zeros costs a
// second.
[[gnu::always_inline]] inline unsigned highestBit(uint64_t word)
{
#if defined(__x86_64__)
    return static_cast<unsigned>(__bsrq(static_cast<long long>(word)));
#else
    return static_cast<unsigned>(63 - std::countl_zero(word));
#endif
}

// The number of digits at the top of a word, before the first code that
// is not one (16 when all are).
[[gnu::always_inline]] inline unsigned leadingDigits(uint64_t codes)
{
    return static_cast<unsigned>(std::countl_zero(nonDigits(codes))) / 4;
}

// The top count codes of a word, the others cleared (count below 16).
[[gnu::always_inline]] inline uint64_t topCodes(uint64_t codes, unsigned count) { return codes & ~(~uint64_t{0} >> (4 * count)); }

// The value of 16 base-13 digits, one per nibble, the least significant
// in the top nibble.  Neighbouring digits are joined into the value of
// the pair, pairs into fours, fours into eights, eights into the whole,
// all lanes of the word at once; no lane overflows into the next.
[[gnu::always_inline]] inline uint64_t halvesValues(uint64_t digits);
[[gnu::always_inline]] inline uint64_t digitsValue(uint64_t digits)
{
    const uint64_t eights = halvesValues(digits);
    return (eights & 0xFFFFFFFFu) * 815730721 + (eights >> 32);
}

// The first three joining steps of digitsValue: the values of the eight
// digits of each half of a word, the top half's in the top 32 bits of
// the result and the low half's in the low 32.  Two numbers of up to
// eight digits, one in each half, are valued at once.
[[gnu::always_inline]] inline uint64_t halvesValues(uint64_t digits)
{
    const uint64_t pairs = (digits & 0x0F0F0F0F0F0F0F0Fu) * 13 + (digits >> 4 & 0x0F0F0F0F0F0F0F0Fu);
    const uint64_t fours = (pairs & 0x00FF00FF00FF00FFu) * 169 + (pairs >> 8 & 0x00FF00FF00FF00FFu);
    return (fours & 0x0000FFFF0000FFFFu) * 28561 + (fours >> 16 & 0x0000FFFF0000FFFFu);
}

// The value of up to eight base-13 digits at the top of a word, the
// least significant first, zeros below them: in 32 bits, whose masks are
// immediates.
[[gnu::always_inline]] inline uint32_t topEightValue(uint64_t digits)
{
    const auto top = static_cast<uint32_t>(digits >> 32);
    const uint32_t pairs = (top & 0x0F0F0F0Fu) * 13 + (top >> 4 & 0x0F0F0F0Fu);
    const uint32_t fours = (pairs & 0x00FF00FFu) * 169 + (pairs >> 8 & 0x00FF00FFu);
    return (fours & 0xFFFFu) * 28561u + (fours >> 16);
}

// The value of the top count codes of a word, base-13 digits with the
// least significant first (count below 16).  Numbers of up to eight
// digits, nearly all of them, take the top half only: a step and its
// 64-bit masks fewer.
[[gnu::always_inline]] inline uint64_t leadingValue(uint64_t codes, unsigned count)
{
    if (count <= 8) [[likely]]
        return topEightValue(topCodes(codes, count));
    return digitsValue(topCodes(codes, count));
}

// Each number below 13^3 as its three base-13 digits, one per nibble,
// the least significant in the top nibble.
inline constexpr auto digitTriples = [] {
    std::array<uint16_t, 13 * 13 * 13> triples{};
    for (unsigned n = 0; n < triples.size(); ++n)
        triples[n] = static_cast<uint16_t>((n % 13) << 8 | (n / 13 % 13) << 4 | n / (13 * 13));
    return triples;
}();

// The nine base-13 digits of a number below 13^9, one per nibble, the
// least significant in nibble 8 and the most significant in nibble 0:
// the order in which they are written.  By divisions alone: for numbers
// as likely to fall on one side of 13^3 as on the other, where the
// shortcut of nineDigits would often be guessed wrong.  (For any 32-bit
// number every index stays inside the table: the top triple is below
// 13^3 too.)
[[gnu::always_inline]] constexpr uint64_t nineDigitsByDivision(uint32_t magnitude)
{
    constexpr uint32_t triple = 13 * 13 * 13;
    const uint32_t upper = magnitude / triple;      // digits 3 to 8
    const uint32_t high = upper / triple;           // 6 to 8
    const uint32_t middle = upper - high * triple;  // 3 to 5
    const uint32_t low = magnitude - upper * triple;
    return digitTriples[high] | uint64_t{digitTriples[middle]} << 12 | uint64_t{digitTriples[low]} << 24;
}

// The same, small numbers (the commonest) without a division.
[[gnu::always_inline]] constexpr uint64_t nineDigits(uint32_t magnitude)
{
    if (magnitude < 13 * 13 * 13) return uint64_t{digitTriples[magnitude]} << 24;
    return nineDigitsByDivision(magnitude);
}

// The nine digits of nineDigits as they are written, least significant
// first, in the low nibbles of the result (the last one in nibble 0);
// count is set to their number (at least one).
[[gnu::always_inline]] constexpr uint64_t writtenOfNine(uint64_t digits, unsigned &count)
{
    // Leading zero digits (in the low nibbles) are not written; the bit
    // above nibble 8 keeps one digit of a zero.
    const unsigned zeros = static_cast<unsigned>(std::countr_zero(digits | uint64_t{1} << 32)) / 4;
    count = 9 - zeros;
    return digits >> (4 * zeros);
}

// The digits of a number below 13^9 as they are written (see
// writtenOfNine).
[[gnu::always_inline]] constexpr uint64_t writtenDigits(uint32_t magnitude, unsigned &count)
{
    return writtenOfNine(nineDigits(magnitude), count);
}

// Each text character below 13 * 13 as the byte of its two codes (the
// quotient by 13, then the remainder).
inline constexpr auto characterBytes = [] {
    std::array<unsigned char, 13 * 13> bytes{};
    for (unsigned c = 0; c < bytes.size(); ++c) bytes[c] = static_cast<unsigned char>((c / 13) << 4 | c % 13);
    return bytes;
}();

// The characters of eight pairs of codes, one per byte lane: the first
// code of a pair times 13 plus the second.  A lane holds at most
// 15 * 13 + 15, so no lane overflows into the next.
[[gnu::always_inline]] inline uint64_t pairCharacters(uint64_t codes)
{
    return (codes >> 4 & 0x0F0F0F0F0F0F0F0Fu) * 13 + (codes & 0x0F0F0F0F0F0F0F0Fu);
}

// The top bit of every byte lane whose first code is not a digit.
[[gnu::always_inline]] inline uint64_t pairsEnding(uint64_t codes) { return nonDigits(codes) & 0x8080808080808080u; }

}  // namespace ddm::nibbles

#endif
