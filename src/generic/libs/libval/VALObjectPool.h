// Memory for value objects and string bytes.  They are small, made in large
// numbers and deleted in large numbers by each collection, so they come
// from slabs: 64 KiB blocks of memory, aligned to their size and cut from
// 2 MiB regions, each slab cut into blocks of one size (a multiple of 16
// bytes).  A slab keeps the blocks given back to it; a size class fills one
// slab at a time, taking a slab with free blocks before it makes a new one.
// So values made after a large collection are packed into few slabs instead
// of being scattered over all the memory it freed.  A slab whose blocks
// have all come back goes to a list of empty slabs, from which any size
// class takes its next slab before a new one is cut, and hands its blocks
// out again from its start, in address order.  Regions are kept for the
// life of the process (giving them back would make the next values fault
// their pages in again), so the memory held is that of the largest number
// of values alive at once, whatever their sizes.
// Blocks larger than the largest size go to operator new.
//
// Not locked: value objects are made and deleted in one thread.  Under
// AddressSanitizer free blocks are poisoned, so a use after a collection is
// still reported.
#ifndef LIBVAL_VALOBJECTPOOL_H
#define LIBVAL_VALOBJECTPOOL_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace libval {

class VALObjectPool {
public:
    static constexpr size_t granule = 16;
    static constexpr size_t largest_block = 256;
    static constexpr size_t slab_size = 64 * 1024;
    // Slabs are cut from regions of this size, so that aligning them costs
    // little memory.
    static constexpr size_t region_size = 32 * slab_size;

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
    // The head of a slab; its blocks follow.
    struct Slab {
        Slab *next_slab;      // every slab, so that all stay reachable
        Slab *next_partial;   // the list the slab is on, if any: its class's
        Slab *prev_partial;   // slabs with free blocks, or the empty slabs
        FreeBlock *free;      // blocks given back
        char *unused;         // blocks never handed out start here
        uint32_t block_size;
        uint32_t in_use;      // blocks handed out and not given back
        bool listed;          // on its class's list of slabs with free blocks
    };
    struct SizeClass {
        Slab *current = nullptr;  // where blocks are taken from
        Slab *partial = nullptr;  // other slabs with free blocks
    };

    static size_t class_of(size_t size) { return (size + granule - 1) / granule - 1; }
    static Slab *slab_of(void *block);
    static bool has_room(const Slab *slab);
    static void push(Slab *&list, Slab *slab);
    static void unlink(Slab *&list, Slab *slab);
    Slab *next_slab(size_t block_size);
    Slab *new_slab();

    std::array<SizeClass, largest_block / granule> _classes{};
    Slab *_slabs = nullptr;
    Slab *_empty = nullptr;  // slabs of no class, all blocks free
    char *_region_position = nullptr;
    char *_region_end = nullptr;
};

}  // namespace libval

#endif
