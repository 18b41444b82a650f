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
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace libval {

namespace {

// The chunks, linked through their first bytes so that they stay reachable
// (a leak checker sees them in use) for the life of the process.
void *chunks = nullptr;

// Constant-initialised: usable from any static initialiser, and never
// destroyed, so values may still be deleted while the process exits.
constinit VALObjectPool pool;

size_t class_of(size_t size) { return (size + VALObjectPool::granule - 1) / VALObjectPool::granule - 1; }

}  // namespace

VALObjectPool &VALObjectPool::instance() { return pool; }

void *VALObjectPool::allocate(size_t size)
{
    if (size == 0 || size > largest_block) return ::operator new(size);
    const size_t c = class_of(size);
    if (FreeBlock *block = _free[c]) {
        ASAN_UNPOISON_MEMORY_REGION(block, (c + 1) * granule);
        _free[c] = block->next;
        return block;
    }
    const size_t bytes = (c + 1) * granule;
    if (static_cast<size_t>(_chunk_end - _chunk_position) < bytes) {
        // What is left of the old chunk is too small for this block; it is
        // not worth a free list of its own.
        char *chunk = static_cast<char *>(std::malloc(chunk_size));
        if (chunk == nullptr) STD_OUT_OF_MEMORY();
        *reinterpret_cast<void **>(chunk) = chunks;
        chunks = chunk;
        _chunk_position = chunk + granule;
        _chunk_end = chunk + chunk_size;
        ASAN_POISON_MEMORY_REGION(_chunk_position, chunk_size - granule);
    }
    void *block = _chunk_position;
    _chunk_position += bytes;
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    return block;
}

void VALObjectPool::deallocate(void *block, size_t size)
{
    if (block == nullptr) return;
    if (size == 0 || size > largest_block) {
        ::operator delete(block);
        return;
    }
    const size_t c = class_of(size);
    auto *free_block = static_cast<FreeBlock *>(block);
    free_block->next = _free[c];
    _free[c] = free_block;
    ASAN_POISON_MEMORY_REGION(block, (c + 1) * granule);
}

}  // namespace libval
