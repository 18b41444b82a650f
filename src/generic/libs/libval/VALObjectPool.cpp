/*
 * A slab allocator for small objects. Each size up to largest_block maps through class_of to a
 * size class whose blocks are (class + 1) granules long. Blocks come from slab_size slabs cut from
 * regions aligned to slab_size, so a block's slab is found by masking its address. Each class
 * allocates from a current slab and keeps a list of partial slabs that have regained free blocks;
 * emptied slabs go to a shared list that any class may reuse. Sizes of zero or above largest_block
 * go to global new and delete, so deallocate needs the size that was given to allocate.
 */
#include "libval/VALObjectPool.h"

#include "libstd/STDException.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define LIBVAL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LIBVAL_ASAN 1
#endif
#endif

#if LIBVAL_ASAN
#include <sanitizer/asan_interface.h>
#else
// Without AddressSanitizer these expand to nothing but still use their arguments, which avoids
// unused-value warnings.
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace libval {

namespace {

// Constant-initialised: usable from any static initialiser, and never
// destroyed, so values may still be deleted while the process exits.
constinit VALObjectPool pool;

// Where the blocks of a slab begin: after its head, on a granule boundary.
constexpr size_t head_size = 64;

}  // namespace

VALObjectPool &VALObjectPool::instance() { return pool; }

VALObjectPool::Slab *VALObjectPool::slab_of(void *block)
{
    // Clearing the low bits gives the slab start, because slabs sit at multiples of slab_size
    // inside regions aligned to slab_size.
    return reinterpret_cast<Slab *>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t{slab_size - 1});
}

bool VALObjectPool::has_room(const Slab *slab)
{
    // A slab has room if a freed block exists or if one more whole block fits between unused and
    // the slab's end.
    return slab->free != nullptr ||
           slab->unused + slab->block_size <= reinterpret_cast<const char *>(slab) + slab_size;
}

void VALObjectPool::push(Slab *&list, Slab *slab)
{
    slab->next_partial = list;
    slab->prev_partial = nullptr;
    if (list != nullptr) list->prev_partial = slab;
    list = slab;
}

void VALObjectPool::unlink(Slab *&list, Slab *slab)
{
    // When the slab is the head, the list pointer itself moves to the next slab.
    if (slab->prev_partial != nullptr) slab->prev_partial->next_partial = slab->next_partial;
    else list = slab->next_partial;
    if (slab->next_partial != nullptr) slab->next_partial->prev_partial = slab->prev_partial;
}

VALObjectPool::Slab *VALObjectPool::new_slab()
{
    static_assert(sizeof(Slab) <= head_size);
    static_assert(region_size % slab_size == 0);
    if (_region_position == _region_end) {
        _region_position = static_cast<char *>(std::aligned_alloc(slab_size, region_size));
        if (_region_position == nullptr) STD_OUT_OF_MEMORY();
        _region_end = _region_position + region_size;
    }
    auto *slab = reinterpret_cast<Slab *>(_region_position);
    _region_position += slab_size;
    // _slabs chains every slab ever made, separately from the partial and empty lists.
    slab->next_slab = _slabs;
    _slabs = slab;
    return slab;
}

// A slab for a class that has none with free blocks: an empty one if there
// is one, else a new one.
VALObjectPool::Slab *VALObjectPool::next_slab(size_t block_size)
{
    Slab *slab = _empty;
    if (slab != nullptr) unlink(_empty, slab);
    else slab = new_slab();
    // Every header field is reset, since a reused empty slab may have served another size class.
    slab->next_partial = slab->prev_partial = nullptr;
    slab->free = nullptr;
    slab->unused = reinterpret_cast<char *>(slab) + head_size;
    slab->block_size = static_cast<uint32_t>(block_size);
    slab->in_use = 0;
    slab->listed = false;
    ASAN_POISON_MEMORY_REGION(slab->unused, slab_size - head_size);
    return slab;
}

void *VALObjectPool::allocate(size_t size)
{
    // Size zero also goes to global new, which still returns a distinct pointer.
    if (size == 0 || size > largest_block) return ::operator new(size);
    SizeClass &size_class = _classes[class_of(size)];
    Slab *slab = size_class.current;
    if (slab == nullptr || !has_room(slab)) {
        if ((slab = size_class.partial) != nullptr) {
            unlink(size_class.partial, slab);
            slab->listed = false;
        } else {
            slab = next_slab((class_of(size) + 1) * granule);
        }
        // The replaced current slab joins no list here; it is listed as partial when a block is
        // next freed into it.
        size_class.current = slab;
    }
    void *block;
    // Freed blocks are reused before the never-used part of the slab.
    if (slab->free != nullptr) {
        block = slab->free;
        ASAN_UNPOISON_MEMORY_REGION(block, slab->block_size);
        slab->free = slab->free->next;
    } else {
        block = slab->unused;
        slab->unused += slab->block_size;
        ASAN_UNPOISON_MEMORY_REGION(block, slab->block_size);
    }
    ++slab->in_use;
    return block;
}

void VALObjectPool::deallocate(void *block, size_t size)
{
    if (block == nullptr) return;
    if (size == 0 || size > largest_block) {
        ::operator delete(block);
        return;
    }
    Slab *slab = slab_of(block);
    // The class is taken from the slab's own block size, not from the size argument.
    SizeClass &size_class = _classes[class_of(slab->block_size)];
    if (--slab->in_use == 0) {
        // All blocks back: the class's current slab starts again from its
        // start; any other goes to the empty slabs, for any class.
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(slab) + head_size, slab_size - head_size);
        // The current slab is reset in place rather than moved to the empty list, because
        // size_class.current still points at it.
        if (slab == size_class.current) {
            slab->free = nullptr;
            slab->unused = reinterpret_cast<char *>(slab) + head_size;
        } else {
            // A non-current slab whose last block is freed without it ever being listed goes
            // straight to the empty list.
            if (slab->listed) unlink(size_class.partial, slab);
            push(_empty, slab);
        }
        return;
    }
    auto *free_block = static_cast<FreeBlock *>(block);
    free_block->next = slab->free;
    slab->free = free_block;
    ASAN_POISON_MEMORY_REGION(block, slab->block_size);
    // A non-current slab that regains a block is listed once, so allocate can find it when its
    // current slab fills.
    if (slab != size_class.current && !slab->listed) {
        push(size_class.partial, slab);
        slab->listed = true;
    }
}

}  // namespace libval
