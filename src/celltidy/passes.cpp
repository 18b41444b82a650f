// The view passes.  (Cleaning comes with the cell routines of the DDM.)
#include "celltidy.h"

namespace celltidy {

void cleanLayout() {}
void cleanCircuit() {}
void checkFloorplan() {}

}  // namespace celltidy
