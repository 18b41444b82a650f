// Reals of the new packing split into the numbers the writer writes.
#ifndef DDM_SPLIT_REAL_H
#define DDM_SPLIT_REAL_H

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "nibbles.h"

namespace ddm {

// A positive real of the new packing as the writer splits it: the integer
// part, then the significant decimal digits of the fraction read as an
// integer, and the number of zeros between the point and them.  x is at
// most 2147483647.  The digits are those that printf's "%.*f" gives for
// the fraction with 15 places less the integer digits; they are worked
// out exactly with integers, not printed.
struct SplitReal {
    uint64_t whole;
    uint64_t fraction;
    unsigned leadingZeros;
};
// x split by the general steps alone: the decimals rounded from the
// exact fraction.  splitReal, below, gives the same with a shortcut for
// fractions of whole thousandths; it is inline so that a record's writer
// keeps its state in registers.
SplitReal splitRealByDecimals(double x);
// The fraction's numbers of split by the general steps, for a fraction
// (x less its integer part) above 0 and its places.
SplitReal splitFraction(SplitReal split, double fraction, int places);

namespace splitting {

// The number of decimal places of the fraction: 15, less one for each
// time the writer's loop multiplies by 0.1 before the value is at most
// 0.999999999999999.  Every step rounds, but each only ever grows with
// its input, so the count grows with x: it is found by comparing x with
// the least value that takes each count of steps, worked out once by
// bisection over the doubles at compile time.
inline constexpr double mostBeforeSteps = 0.999999999999999;

constexpr int decimalSteps(double x)
{
    int steps = 0;
    for (double y = x; y > mostBeforeSteps; y *= 0.1) ++steps;
    return steps;
}

// The largest x to be split, 2147483647, takes 10 steps.
inline constexpr int mostSteps = 10;

constexpr double leastTakingSteps(int steps)
{
    // Positive doubles are ordered as their bit patterns.
    uint64_t below = std::bit_cast<uint64_t>(0.5);           // takes none
    uint64_t atLeast = std::bit_cast<uint64_t>(4294967296.0);  // takes 10
    while (atLeast - below > 1) {
        const uint64_t middle = below + (atLeast - below) / 2;
        if (decimalSteps(std::bit_cast<double>(middle)) >= steps) atLeast = middle;
        else below = middle;
    }
    return std::bit_cast<double>(atLeast);
}

inline constexpr std::array<double, mostSteps> leastTaking = [] {
    std::array<double, mostSteps> least{};
    for (int k = 0; k < mostSteps; ++k) least[static_cast<size_t>(k)] = leastTakingSteps(k + 1);
    return least;
}();

inline constexpr const auto &powersOf10 = nibbles::powers<10, 16>;

// The number of decimal digits of n (at most 15; 0 for 0): from its
// number of bits times log10(2), which is at most one too few.
[[gnu::always_inline]] inline int decimalDigits(uint64_t n)
{
    // The bit width from the builtin: the library's function is not
    // always inlined into a record writer.
    const auto guess = static_cast<size_t>(static_cast<unsigned>(64 - __builtin_clzll(n | 1)) * 1233 >> 12);
    return static_cast<int>(guess) + (n >= powersOf10[guess] ? 1 : 0);
}

// The least x taking each number of steps, with 0 before them and
// infinity after: x takes k steps when it lies from entry k on and below
// entry k + 1.
inline constexpr auto stepBounds = [] {
    std::array<double, mostSteps + 2> bounds{};
    for (size_t k = 0; k < leastTaking.size(); ++k) bounds[k + 1] = leastTaking[k];
    bounds[mostSteps + 1] = std::numeric_limits<double>::infinity();
    return bounds;
}();

// The places for x, whose integer part is whole.  Away from the powers
// of ten the writer's loop takes as many steps as whole has decimal
// digits; that guess is kept when x lies within its step bounds, which
// is exactly when it is right, and the count is made in full otherwise.
// Both bounds are tested at once, so that the branch goes the same way
// whatever the number of digits.
[[gnu::always_inline]] inline int fractionPlaces(double x, uint64_t whole)
{
    const auto guess = static_cast<size_t>(decimalDigits(whole));  // 0 for 0
    const unsigned within =
        static_cast<unsigned>(x >= stepBounds[guess]) & static_cast<unsigned>(x < stepBounds[guess + 1]);
    if (within != 0) [[likely]]
        return 15 - static_cast<int>(guess);
    int steps = 0;
    for (double least : leastTaking) steps += x >= least ? 1 : 0;
    return 15 - steps;
}

// Most coordinates are given to the thousandth.  For k thousandths
// (0 to 999), the fraction's digits without their trailing zeros and the
// zeros between the point and them (none for 0).
struct Thousandths {
    uint16_t digits;
    uint16_t leadingZeros;
};
inline constexpr auto thousandths = [] {
    std::array<Thousandths, 1000> table{};
    for (unsigned k = 1; k < table.size(); ++k) {
        unsigned digits = k;
        while (digits % 10 == 0) digits /= 10;
        table[k] = {static_cast<uint16_t>(digits), static_cast<uint16_t>(k < 10 ? 2 : k < 100 ? 1 : 0)};
    }
    return table;
}();

// How near the computed fraction * 1000 (t) must be to k for the
// fraction to round to k thousandths at places decimal places (5 to 15:
// x is below 2^31):
// - t is within 2^-43 of the exact product (t < 2^10), and t - k is
//   exact (both near each other, k >= 1).  So |t - k| below
//   0.4 * 10^(3 - places) - 2^-42 puts the exact fraction * 10^places
//   within 0.4 of k * 10^(places - 3): the decimals are k followed by
//   places - 3 zeros, no half to decide.  Their leading and trailing
//   zeros are those of k and the places - 3 zeros.
// - The general steps then take y = fraction * 10^last, last = 3 less
//   the trailing zeros of k, which is within 0.005 of k without those
//   zeros (m), and trunc(y + 0.5) is m.
inline constexpr auto thousandthsTolerance = [] {
    std::array<double, 16> tolerance{};
    for (size_t places = 3; places < tolerance.size(); ++places)
        tolerance[places] = 0.4 / static_cast<double>(powersOf10[places - 3]) - 0x1p-42;
    return tolerance;
}();

// The tolerance for x by its binary exponent: that of the most places
// any x of the exponent takes, which the least of them takes (places
// only fall as x grows, and a smaller tolerance keeps the argument
// above).  It admits every x nearest to a whole number of thousandths
// all the same: such an x is within 500 * 2^-52 * x of it in t, well
// inside 0.4 * 10^(3 - places) for x's own places, or for those of the
// least x of its exponent, which has at most one integer digit fewer.
// x is below 2^31, so its exponent is at most 1023 + 30.
inline constexpr auto toleranceByExponent = [] {
    std::array<double, 1023 + 31> tolerance{};
    for (size_t e = 0; e < tolerance.size(); ++e) {
        const double least = std::bit_cast<double>(uint64_t{e} << 52);  // 0 for 0
        tolerance[e] = thousandthsTolerance[static_cast<size_t>(15 - decimalSteps(least))];
    }
    return tolerance;
}();

}  // namespace splitting

// Whether x's fraction is k thousandths to its places (k from 0 to 999),
// as nearly all coordinates are: then the integer part and k are set.
// A fraction of 0, or one that rounds to 0 at its places, is 0
// thousandths, and so is the small negative difference left when the
// integer part is rounded up to x (as trunc(x + x * 5e-16) may be).  No
// test here follows the value: the shapes of reals come in any order.
[[gnu::always_inline]] inline bool splitThousandths(double x, uint64_t &whole, size_t &k)
{
    // The integer part as trunc gives it: the conversion truncates too,
    // x being at least 0 and below 2^31.  (Signed conversions: the
    // unsigned ones cost tests for values of 2^63 and more.)
    const auto wholeValue = static_cast<int64_t>(x + x * 5e-16);
    whole = static_cast<uint64_t>(wholeValue);
    const double fraction = x - static_cast<double>(wholeValue);
    // A fraction within the tolerance of k thousandths is k thousandths
    // to its places; see splitting::thousandthsTolerance and
    // splitting::toleranceByExponent, which spares working out the
    // places.  (For k = 0 the same bound puts the exact fraction below
    // 0.4 in its last place: all its decimals are zeros.)  The sum is at
    // least 0.5 less the least fraction, so the conversion truncates a
    // positive number.
    const double scaled = fraction * 1000;
    const auto nearest = static_cast<int64_t>(scaled + 0.5);
    k = static_cast<size_t>(nearest);
    const double tolerance = splitting::toleranceByExponent[std::bit_cast<uint64_t>(x) >> 52];
    return k < splitting::thousandths.size() && std::fabs(scaled - static_cast<double>(nearest)) < tolerance;
}

// x split as the writer splits it (x at least 0).
[[gnu::always_inline]] inline SplitReal splitReal(double x)
{
    uint64_t whole;
    size_t k;
    if (splitThousandths(x, whole, k)) [[likely]]
        return {whole, splitting::thousandths[k].digits, splitting::thousandths[k].leadingZeros};
    return splitRealByDecimals(x);
}

}  // namespace ddm

#endif
