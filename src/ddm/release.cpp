// Release-dependent settings: the longest cell name, the name rules and the
// packing of reals.
#include "ddm_internal.h"

namespace ddm {
int maxNameLength = 255;
bool newRealPacking = false;
// 0 until a project is applied: the name rules of the early releases.
int32_t release = 0;
}  // namespace ddm

extern "C" void dmApplyRelease(DmProjectKey *key)
{
    if (key == nullptr) return;
    ddm::release = key->release;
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
