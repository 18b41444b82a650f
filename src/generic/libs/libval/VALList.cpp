/*
 * Instantiates the generic and the string list once each, for the header's extern declarations.
 */
#include "libval/VALList.h"

namespace libval {

template class VALList<VALAllocator, VALAllocator>;
template class VALList<VALString, VALAllocator>;

}  // namespace libval
