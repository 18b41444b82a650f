// Library-private declarations shared by the modules of the DDM.
#ifndef DDM_INTERNAL_H
#define DDM_INTERNAL_H

#include "ddm.h"

namespace ddm {

// Release settings, applied on behalf of the project an operation works
// for (dmApplyRelease).  Before any project is opened names may be 255
// characters long and reals are packed as thousandths.
extern int maxNameLength;
extern bool newRealPacking;

// Reports an error the library's way: sets dmErrorNumber, then calls the
// application's dmOnError with text.
void report(int32_t error, const char *text);

// Whether dmStart has run (and dmStop not since), and the program name
// it was given ("unknown" when none).
bool isStarted();
const char *startedProgramName();

// Used by dmStop: abandon every open cell key, most recent first, then
// close every open project key, most recent first.
void abandonAllCellKeys();
void closeAllProjects();

}  // namespace ddm

#endif
