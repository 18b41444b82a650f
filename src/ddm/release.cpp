// Release-dependent settings: the longest cell name and the packing of reals.
#include "ddm_internal.h"

namespace ddm {
int maxNameLength = 255;
bool newRealPacking = false;
}  // namespace ddm

extern "C" void dmApplyRelease(DmProjectKey *key)
{
    if (key == nullptr) return;
    if (key->release <= 100) {
        ddm::maxNameLength = 14;
        ddm::newRealPacking = false;
    } else if (key->release == 301) {
        ddm::maxNameLength = 32;
        ddm::newRealPacking = true;
    } else {
        ddm::maxNameLength = 255;
        ddm::newRealPacking = true;
    }
}
