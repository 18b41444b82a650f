// The splitting of a real of the new packing exactly as the encoding
// describes it, through printf: the reference that the writer's integer
// arithmetic (ddm::splitReal) is checked against by the tests and the
// fuzz targets.
#ifndef DDM_PRINTED_REALS_H
#define DDM_PRINTED_REALS_H

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "packing.h"

namespace ddmtest {

// x is positive and at most 2147483647.
inline ddm::SplitReal splitRealByPrinting(double x)
{
    int places = 15;
    for (double y = x; y > 0.999999999999999; y *= 0.1) --places;

    const double whole = std::trunc(x + x * 5e-16);
    const double fraction = x - whole;
    ddm::SplitReal split{static_cast<uint64_t>(whole), 0, 0};
    if (!(fraction > 0)) return split;
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.*f", places, fraction);
    // Past the integer digit and the point (whatever the locale makes it).
    const char *p = printed;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p != '\0') ++p;
    const char *first = p;
    while (*p == '0') ++p;
    if (*p < '1' || *p > '9') return split;
    split.leadingZeros = static_cast<unsigned>(p - first);
    int last = 0;
    for (const char *q = first; *q >= '0' && *q <= '9'; ++q)
        if (*q != '0') last = static_cast<int>(q - first) + 1;
    double y = fraction * std::pow(10.0, last);
    while (y + 0.5 >= 2147483648.0) y *= 0.1;
    split.fraction = static_cast<uint64_t>(std::trunc(y + 0.5));
    return split;
}

}  // namespace ddmtest

#endif
