// The design hierarchy as the cells' mc streams record it: the reader of a
// cell's child references and the root test, shared by the father-cell
// query, the root query and cell removal.
#ifndef DDM_HIERARCHY_INTERNAL_H
#define DDM_HIERARCHY_INTERNAL_H

#include <cstdio>
#include <functional>

#include "ddm.h"

namespace ddm::hierarchy {

// Called with the name of each placed cell; returning false stops the
// reading (the rest of the stream is not needed).
using PlacedCell = std::function<bool(const char *name)>;

// Reads the placements of an open mc stream of view (format 2, 100 or 200)
// under the release settings of key's project.  False when the stream is
// damaged: a record cut short or unreadable, reported by the record
// reader.  dmErrorNumber is left as it was when the stream reads whole.
bool readPlacements(FILE *file, DmProjectKey *key, int view, const PlacedCell &visit);

// The same for the mc stream of a cell of the view.  A circuit cell with an
// fterm stream and no mc places nothing.  False after a report: error 26
// (with query and the mc path) when mc cannot be opened, error 15 (the
// same text) when it is damaged.
bool readChildReferences(DmProjectKey *key, int view, const char *cell, const char *query,
                         const PlacedCell &visit);

// The root test of cell on a cell list of the view: 1 when no entry but
// the cell's own first one places it, 0 when one does, -1 after a report
// (the cell missing from the list is error 7, with query and the cell).
int isRoot(DmProjectKey *key, int view, char **cells, const char *cell, const char *query);

}  // namespace ddm::hierarchy

#endif
