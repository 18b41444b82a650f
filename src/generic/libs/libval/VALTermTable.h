// Terms and collection.
//
// to_term() replaces a value by its canonical term: a copy whose children
// are canonical terms, stored in the term table so that equal terms are one
// object.  The table holds no reference: collect() deletes every value
// object that no reference reaches, stored terms included, and removes
// their entries.
//
// Both walk values without recursion, so that the depth of a value is
// limited by memory only.
#ifndef LIBVAL_VALTERMTABLE_H
#define LIBVAL_VALTERMTABLE_H

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "libval/VALAllocator.h"

namespace libval {

// Starts the library once: starts the support library, then registers
// collect() as one of its finalisers, so that finalize() ends with a last
// collection.
void initialize();

// Replaces the value in the slot by its canonical term.  A null slot and a
// stored term are left as they are; any other value is left unchanged
// itself (it is copied) and abandoned to the next collection when nothing
// else holds it.
void to_term(VALAllocator **slot);

// Deletes every value object that no reference reaches.
void collect();

// Replaces each child it visits by the child's term.
class VALConversionToTermCollector : public VALCollector {
public:
    void visit(VALAllocator **slot) override;
};

// Marks each child it visits and everything below it, for collect().
class VALSaveCollector : public VALCollector {
public:
    void visit(VALAllocator **slot) override;

private:
    // Objects marked but not yet visited: an explicit stack in place of
    // recursion.
    std::vector<VALAllocator *> _pending;
    bool _draining = false;
};

// The table of stored terms.
//
// Entries live in `tuples` and are chained from 65537 buckets by the value
// of hash(); a chain is newest first, and dump() lists the terms in that
// order.  Looking a term up does not walk the chains: an open-addressing
// index, which grows with the table, finds the entries by a second hash
// that tells contents apart better than hash() does (hash() is the
// exclusive-or of the children's addresses for containers, so permutations
// collide).  That hash is computed once, when an entry is made, and kept in
// the entry and the index.  Entries swept by a collection are reused by
// later terms; a stored term knows its entry, so marking it dead needs no
// search.
class VALTermTable {
public:
    static constexpr uint64_t bucket_count = 65537;

    static VALTermTable &instance();

    // The stored term equal to the candidate, or the candidate itself,
    // entered into the table, when there is none.  The caller sets the
    // stored flag.
    VALAllocator *intern(VALAllocator *term);
    // Flags the entry of a stored term; sweep() removes flagged entries.
    void mark_dead(VALAllocator *term);
    void sweep();
    // Writes every stored term to the stream (standard error by default),
    // bucket by bucket, after a line with their number.
    void dump() const;
    void dump(std::ostream &out) const;

    uint64_t size() const { return _size; }
    // Entries made so far, live or swept.
    size_t entry_count() const { return tuples.size(); }

private:
    VALTermTable();

    struct Entry {
        VALAllocator *term;  // null once swept
        int64_t next;        // in the chain of the bucket, -1 at the end
        uint32_t bucket;
        bool dead;
        uint64_t key;  // the index's hash
    };
    struct Slot {
        uint64_t key;
        VALAllocator *term;  // null: empty slot
    };

    static uint64_t key_of(VALAllocator &term);
    int64_t new_entry(VALAllocator *term, uint64_t key, uint64_t hash);
    void sweep_chain(uint32_t bucket);
    void index_remove(uint64_t key, const VALAllocator *term);
    void grow_index();
    void resize_index(size_t size);

    static constexpr size_t min_index_size = 1024;

    std::vector<Entry> tuples;
    std::array<int64_t, bucket_count> buckets;
    uint64_t _size = 0;
    std::vector<int64_t> free_entries;  // swept, ready for reuse
    std::vector<int64_t> dead_entries;  // flagged, waiting for sweep()
    std::vector<Slot> index;            // a power of two long, at most half full
    size_t index_used = 0;
};

}  // namespace libval

#endif
