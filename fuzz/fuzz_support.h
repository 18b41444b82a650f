// Shared by the fuzz targets: the record formats, the release chosen by a
// byte of the input, and the application's error routine.
#ifndef DDM_FUZZ_SUPPORT_H
#define DDM_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>

#include "ddm.h"

namespace fuzzing {

inline constexpr int formats[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,
                                  12,  13,  14,  15,  19,  20,  21,  22,  100, 101, 102, 103,
                                  104, 105, 106, 107, 108, 109, 200, 201, 202, 203};
inline constexpr size_t formatCount = sizeof formats / sizeof formats[0];

// Releases 3, 301 and 302 give the three settings of names and reals.
inline void applyRelease(uint8_t selector)
{
    static const int32_t releases[] = {3, 301, 302};
    DmProjectKey key{};
    key.release = releases[selector % 3];
    dmApplyRelease(&key);
}

}  // namespace fuzzing

#endif
