/*
 * Instantiates the integer class once, for the header's extern declaration.
 */
#include "libval/VALInteger.h"

namespace libval {

template class VALIntegerTemplate<VALAllocator>;

}  // namespace libval
