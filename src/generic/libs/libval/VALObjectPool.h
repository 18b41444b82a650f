// Memory for value objects.  They are small, made in large numbers and
// deleted in large numbers by each collection, so they come from free lists
// of blocks whose sizes are multiples of 16 bytes, cut from chunks that are
// kept for the life of the process: a collection makes room that the next
// values reuse without calling the system allocator.  Objects larger than
// the largest block go to operator new.
//
// Not locked: value objects are made and deleted in one thread.  Under
// AddressSanitizer, free blocks are poisoned, so a use after a collection
// is still reported.
#ifndef LIBVAL_VALOBJECTPOOL_H
#define LIBVAL_VALOBJECTPOOL_H

#include <array>
#include <cstddef>

namespace libval {

class VALObjectPool {
public:
    static constexpr size_t granule = 16;
    static constexpr size_t largest_block = 256;
    static constexpr size_t chunk_size = 64 * 1024;

    static VALObjectPool &instance();

    void *allocate(size_t size);
    void deallocate(void *block, size_t size);

    // Only the one instance exists; it needs no construction at run time.
    constexpr VALObjectPool() = default;
    VALObjectPool(const VALObjectPool &) = delete;
    VALObjectPool &operator=(const VALObjectPool &) = delete;

private:
    struct FreeBlock {
        FreeBlock *next;
    };

    std::array<FreeBlock *, largest_block / granule> _free{};
    char *_chunk_position = nullptr;
    char *_chunk_end = nullptr;
};

}  // namespace libval

#endif
