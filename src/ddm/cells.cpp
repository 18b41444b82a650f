// Cells, cell lists and cell keys.
#include "ddm_internal.h"

namespace ddm {
void abandonAllCellKeys() {}
}  // namespace ddm
