// The scratch design project the stream benchmarks work in: a temporary
// directory holding a project with one new layout cell, checked out for
// the whole run.  The peer's files go into the same cell directory so
// that both sides write to the same file system.
#ifndef BENCH_BENCH_PROJECT_H
#define BENCH_BENCH_PROJECT_H

#include <string>

#include "ddm.h"

namespace bench {

// Creates the project, starts the DDM and checks the cell out.  False,
// after saying why on standard error, when any step fails.
bool openProject();
// Abandons the cell, stops the DDM and removes the directory.
void closeProject();

DmCellKey *benchCell();
// The path of a file of that name in the cell's directory.
std::string cellFile(const std::string &name);

}  // namespace bench

#endif
