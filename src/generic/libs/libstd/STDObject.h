// Objects with a process-unique identity.
//
// Every STDObject gets an identity at construction (counting from 1, never
// reused) and is recorded under it in a process-wide registry until its
// destruction.  Code that must not hold a pointer to an object it does not
// own (an event loop about to delete a source, a source that refers to the
// process it serves) keeps the identity instead and looks it up with find():
// an object that has gone is then recognised instead of being touched.
//
// The registry has its own static mutex, a leaf lock.
#ifndef LIBSTD_STDOBJECT_H
#define LIBSTD_STDOBJECT_H

#include <cstdint>

namespace libstd {

class STDObject {
public:
    STDObject();
    STDObject(const STDObject &) = delete;
    STDObject &operator=(const STDObject &) = delete;
    virtual ~STDObject();

    // Never 0.
    uint64_t id() const { return _id; }

    // The object registered under id, or null when none is (any more).
    static STDObject *find(uint64_t id);

private:
    const uint64_t _id;
};

}  // namespace libstd

#endif
