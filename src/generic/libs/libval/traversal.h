// Walks over whole values, for the operations that look below the first
// level: the orders, the notation and the display form.  Each walk keeps
// its own stack of work instead of recursing, so a value nested a million
// levels deep is handled like a flat one.  Library-internal.
#ifndef LIBVAL_TRAVERSAL_H
#define LIBVAL_TRAVERSAL_H

#include <ostream>
#include <string>
#include <vector>

#include "libval/VALAllocator.h"

namespace libval {

// The children of a value in its child order (for a mapping: each key,
// then its value).  `children` is emptied first.
void children_of(const VALAllocator &value, std::vector<const VALAllocator *> &children);

// The order of compare() (deep false) and of compare_deep() (deep true).
int compare_values(const VALAllocator &left, const VALAllocator &right, bool deep);

// The notation, as print() writes it, and the display form.  A value that
// contains itself is refused with an STDException (VALOpenContainers).
void write_notation(std::ostream &out, const VALAllocator &value, bool sorted);

std::string display_form(const VALAllocator &value);

}  // namespace libval

#endif
