// The scratch design projects the stream benchmarks work in: a temporary
// directory holding a project of release 302 (new packing of reals) and
// one of release 3 (old packing), each with a new layout cell and a new
// circuit cell, checked out for the whole run.  The peer's files go into
// the layout cell of the first so that both sides write to the same file
// system.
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

// The cell of the view in the project of the packing of reals.
DmCellKey *benchCell(const char *view, bool newReals);
// The path of a file of that name in the directory of a cell.
std::string cellFile(const std::string &name, const char *view = "layout", bool newReals = true);

}  // namespace bench

#endif
