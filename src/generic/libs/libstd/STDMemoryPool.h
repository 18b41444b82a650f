// A memory pool: many small pieces carved from large malloc'ed blocks and
// released together, with no bookkeeping per piece.
//
// Each block is one malloc allocation, a 32-byte header followed by its
// data; a block's data is the larger of the pool's block size and the
// request that made the block.  Pieces come from the last block only: the
// space left in a block when a larger request starts a new one is never
// used again.  Pieces are aligned no better than the sizes asked for allow.
//
// A pool belongs to one thread; nothing is locked.
#ifndef LIBSTD_STDMEMORYPOOL_H
#define LIBSTD_STDMEMORYPOOL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace libstd {

class STDMemoryPoolImplementation {
public:
    // The header in front of a block's data.
    struct Block {
        uint64_t size;  // bytes of data
        uint64_t free;  // bytes of data not yet handed out
        char *cursor;   // first byte not yet handed out
        Block *next;    // null for the last block

        char *data() { return reinterpret_cast<char *>(this + 1); }
    };
    static_assert(sizeof(Block) == 32, "a block's data starts 32 bytes in");

    explicit STDMemoryPoolImplementation(uint64_t block_size);
    STDMemoryPoolImplementation(const STDMemoryPoolImplementation &) = delete;
    STDMemoryPoolImplementation &operator=(const STDMemoryPoolImplementation &) = delete;
    virtual ~STDMemoryPoolImplementation();

    // n fresh bytes, or null when no memory can be had or the block would
    // be too large to describe; the pool is then unchanged.  Never throws.
    void *allocate(uint64_t n)
    {
        Block *last = _last_block;
        if (last == nullptr || last->free < n) return allocate_from_new_block(n);
        char *piece = last->cursor;
        last->cursor += n;
        last->free -= n;
        return piece;
    }

    // Frees every block; the pool can be used again.
    void clear();

    uint64_t block_size() const { return _block_size; }
    Block *first_block() const { return _first_block; }

    // Writes the debug texts of the self-test to standard error around a
    // run of pools of 32-byte blocks holding 1 to 100 8-byte pieces.
    static void self_test();

private:
    void *allocate_from_new_block(uint64_t n);

    Block *_first_block = nullptr;
    Block *_last_block = nullptr;
    uint64_t _block_size;
};

// A pool of elements of type T, with an element count kept by its user.
// Its destruction walks every element (each block from its data start to
// its cursor, in steps of sizeof(T)) to destroy it, so a user that hands
// out pieces other than whole, constructed elements must use a trivially
// destructible T.
template <typename T>
class STDMemoryPool : public STDMemoryPoolImplementation {
public:
    explicit STDMemoryPool(uint64_t block_size) : STDMemoryPoolImplementation(block_size) {}

    ~STDMemoryPool() override
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for_each_element([](T &element) { std::destroy_at(&element); });
        clear();
        element_count = 0;
    }

    // Calls f with every element handed out so far, block by block.
    template <typename F>
    void for_each_element(F &&f)
    {
        for (Block *block = first_block(); block != nullptr; block = block->next) {
            for (char *p = block->data(); p + sizeof(T) <= block->cursor; p += sizeof(T))
                f(*reinterpret_cast<T *>(p));
        }
    }

    uint64_t element_count = 0;
};

}  // namespace libstd

#endif
