// The sample project as a whole.
#ifndef MKPROJECT_PROJECT_H
#define MKPROJECT_PROJECT_H

#include "options.h"

namespace mkproject {

// Creates options.directory (which must be missing or empty) and writes the
// project into it.  The DDM must have been started.  Throws
// std::runtime_error for failures outside the DDM; the DDM's own failures
// end the program through dmOnError.
void writeProject(const Options &options);

}  // namespace mkproject

#endif
