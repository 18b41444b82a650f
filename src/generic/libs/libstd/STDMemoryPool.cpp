/*
 * Implements the block chain behind STDMemoryPool. The inline allocate() serves requests from the
 * last block and calls allocate_from_new_block() when that block is too small, and clear() frees
 * the whole chain. The self-test fills pools and checks that element walking sees every piece.
 */
#include "libstd/STDMemoryPool.h"

#include "libstd/STDException.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace libstd {

STDMemoryPoolImplementation::STDMemoryPoolImplementation(uint64_t block_size)
    : _block_size(block_size)
{
}

STDMemoryPoolImplementation::~STDMemoryPoolImplementation() { clear(); }

void *STDMemoryPoolImplementation::allocate_from_new_block(uint64_t n)
{
    // A request larger than the block size gets a block of exactly that size, with nothing free:
    // with 32-byte blocks, a 100-byte request makes a 100-byte block.
    const uint64_t size = std::max(_block_size, n);
    // A size whose header would not fit in a size_t cannot be had.
    if (size > SIZE_MAX - sizeof(Block)) return nullptr;
    auto *block = static_cast<Block *>(std::malloc(sizeof(Block) + size));
    if (block == nullptr) return nullptr;
    block->size = size;
    block->free = size - n;
    block->cursor = block->data() + n;
    block->next = nullptr;
    // New blocks are appended at the end of the chain, so for_each_element walks the pieces in the
    // order they were handed out.
    if (_last_block == nullptr)
        _first_block = block;
    else
        _last_block->next = block;
    _last_block = block;
    return block->data();
}

void STDMemoryPoolImplementation::clear()
{
    Block *block = _first_block;
    while (block != nullptr) {
        Block *next = block->next;
        std::free(block);
        block = next;
    }
    // Both ends are reset so that the next allocate() starts a new chain.
    _first_block = _last_block = nullptr;
}

void STDMemoryPoolImplementation::self_test()
{
    std::fputs("debug: testing STDMemoryPoolImplementation ...\n", stderr);
    for (int n = 1; n <= 100; ++n) {
        STDMemoryPool<uint64_t> pool(32);
        for (int i = 0; i < n; ++i) {
            auto *piece = static_cast<uint64_t *>(pool.allocate(sizeof(uint64_t)));
            if (piece == nullptr) STD_OUT_OF_MEMORY();
            *piece = 0;
            ++pool.element_count;
        }
        uint64_t walked = 0;
        // Each piece is 0, so walked counts the pieces. For example, n = 5 makes two blocks
        // holding 4 and 1 pieces, and walked is 5.
        pool.for_each_element([&walked](uint64_t &piece) { walked += piece + 1; });
        STD_ASSERT(walked == pool.element_count);
    }
    std::fputs("debug: class STDMemoryPoolImplementation tested okay\n", stderr);
}

}  // namespace libstd
