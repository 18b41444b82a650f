// Release-dependent settings: the longest cell name, the name rules and the
// packing of reals.
#include "ddm_internal.h"

namespace ddm {
int maxNameLength = 255;
bool newRealPacking = false;
// 0 until a project is applied: the name rules of the early releases.
int32_t release = 0;
}  // namespace ddm

extern "C" void dmApplyRelease(DmProjectKey *key) { ddm::applyRelease(key); }
