// Base of objects shared between threads.  The count starts at -1 (no
// reference taken yet); the object deletes itself when the last reference
// is released.  All counts of all objects share one static mutex, which is
// a leaf: nothing else is locked while it is held.
#ifndef LIBSTD_STDMTREFCOUNTEDOBJECT_H
#define LIBSTD_STDMTREFCOUNTEDOBJECT_H

#include <cstdint>

namespace libstd {

class STDMTRefCountedObject {
public:
    STDMTRefCountedObject() = default;
    STDMTRefCountedObject(const STDMTRefCountedObject &) = delete;
    STDMTRefCountedObject &operator=(const STDMTRefCountedObject &) = delete;
    virtual ~STDMTRefCountedObject();

    // -1 becomes 1, any other count grows by one.
    void add_ref();

    // Drops one reference and deletes the object when it was the last one.
    // An object whose count is still -1 is not deleted (it goes to -2).
    void release();

private:
    int64_t _reference_count = -1;
};

}  // namespace libstd

#endif
