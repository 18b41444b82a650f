#include "libval/VALRef.h"

namespace libval {

VALReferenceList *_reference_list = nullptr;

VALReferenceList &reference_list()
{
    // Never deleted: references in static storage are destroyed at exit
    // and unlink themselves then.
    if (_reference_list == nullptr) _reference_list = new VALReferenceList;
    return *_reference_list;
}

}  // namespace libval
