/*
 * Instantiates each of the four mapping classes once, matching the extern declarations in the
 * header.
 */
#include "libval/VALMapping.h"

namespace libval {

template class VALMapping<VALAllocator, VALAllocator, VALAllocator>;
template class VALMapping<VALString, VALAllocator, VALAllocator>;
template class VALMapping<VALString, VALString, VALAllocator>;
template class VALMapping<VALString, VALStringMapping, VALAllocator>;

}  // namespace libval
