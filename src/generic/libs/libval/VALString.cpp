/*
 * Instantiates the string class for VALAllocator once, matching the header's extern declaration.
 */
#include "libval/VALString.h"

namespace libval {

template class VALStringTemplate<VALAllocator>;

}  // namespace libval
