/*
 * Tests STDMemoryPoolImplementation and the typed STDMemoryPool. Pieces are handed out back to
 * back from the last block. A new default-size block is added when the tail is too small, and a
 * request larger than the block size gets a block of exactly its own size. Sizes that cannot be
 * described are refused with null and leave the block list unchanged. clear drops every block.
 * blocks_of walks the list from first_block through each next link and records each block's size
 * and free bytes for comparison.
 */
#include "libstd/STDMemoryPool.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using libstd::STDMemoryPool;
using libstd::STDMemoryPoolImplementation;
using Block = STDMemoryPoolImplementation::Block;

namespace {

// The (data size, free bytes) of every block, in order.
std::vector<std::pair<uint64_t, uint64_t>> blocks_of(const STDMemoryPoolImplementation &pool)
{
    std::vector<std::pair<uint64_t, uint64_t>> blocks;
    for (Block *b = pool.first_block(); b != nullptr; b = b->next) blocks.emplace_back(b->size, b->free);
    return blocks;
}

using Blocks = std::vector<std::pair<uint64_t, uint64_t>>;

}  // namespace

TEST(STDMemoryPool, PiecesComeFromTheLastBlockInOrder)
{
    STDMemoryPoolImplementation pool(32);
    EXPECT_EQ(pool.first_block(), nullptr);
    char *first = static_cast<char *>(pool.allocate(8));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, pool.first_block()->data());
    for (int i = 1; i < 4; ++i) EXPECT_EQ(pool.allocate(8), first + 8 * i);
    EXPECT_EQ(blocks_of(pool), (Blocks{{32, 0}}));
    // The first block is full ({32, 0}), so 8 more bytes start a second 32-byte block with 24
    // bytes left.
    char *fifth = static_cast<char *>(pool.allocate(8));
    EXPECT_EQ(fifth, pool.first_block()->next->data());
    EXPECT_EQ(blocks_of(pool), (Blocks{{32, 0}, {32, 24}}));
}

TEST(STDMemoryPool, ALargeRequestGetsABlockOfItsOwnSizeAndTheTailIsNotReused)
{
    STDMemoryPoolImplementation pool(32);
    pool.allocate(8);
    pool.allocate(100);
    pool.allocate(8);
    // 100 exceeds the block size of 32, so a full block of exactly 100 is appended. The following
    // 8 bytes start a fresh 32-byte block; the first block's 24 free bytes are not reused.
    EXPECT_EQ(blocks_of(pool), (Blocks{{32, 24}, {100, 0}, {32, 24}}));
}

TEST(STDMemoryPool, ZeroBytesOnAnEmptyPoolStartsABlock)
{
    STDMemoryPoolImplementation pool(64);
    void *piece = pool.allocate(0);
    ASSERT_NE(pool.first_block(), nullptr);
    EXPECT_EQ(piece, pool.first_block()->data());
    // Even a zero-byte request on an empty pool creates a default-size block with all 64 bytes
    // free.
    EXPECT_EQ(blocks_of(pool), (Blocks{{64, 64}}));
}

TEST(STDMemoryPool, ClearEmptiesThePoolForFurtherUse)
{
    STDMemoryPoolImplementation pool(32);
    pool.clear();
    EXPECT_EQ(pool.first_block(), nullptr);
    pool.allocate(40);
    pool.allocate(8);
    pool.clear();
    EXPECT_EQ(pool.first_block(), nullptr);
    EXPECT_NE(pool.allocate(8), nullptr);
    // After clear, the next block uses the default size of 32 again, not the earlier 40.
    EXPECT_EQ(blocks_of(pool), (Blocks{{32, 24}}));
}

TEST(STDMemoryPool, ASizeBeyondWhatABlockCanDescribeIsRefused)
{
    STDMemoryPoolImplementation pool(32);
    pool.allocate(8);
    // Neither size gets a block, and the one existing block keeps its 24 free bytes.
    for (uint64_t n : {UINT64_MAX, UINT64_MAX - 31}) {
        EXPECT_EQ(pool.allocate(n), nullptr) << n;
        EXPECT_EQ(blocks_of(pool), (Blocks{{32, 24}})) << n;
    }
    // The block size alone can be too large as well.
    STDMemoryPoolImplementation huge(UINT64_MAX - 8);
    // With a block size near the limit, even one byte is refused and no block is created.
    EXPECT_EQ(huge.allocate(1), nullptr);
    EXPECT_EQ(huge.first_block(), nullptr);
}

TEST(STDMemoryPool, TheTypedPoolDestroysEveryElementItHolds)
{
    struct Counted {
        int *destroyed;
        ~Counted() { ++*destroyed; }
    };
    int destroyed = 0;
    {
        // Three elements to a block, the last block partly used.
        STDMemoryPool<Counted> pool(3 * sizeof(Counted));
        for (int i = 0; i < 7; ++i) {
            // allocate does not count elements, so element_count is raised by hand after each
            // placement new. Seven elements at three per block fill blocks of 3, 3 and 1.
            new (pool.allocate(sizeof(Counted))) Counted{&destroyed};
            ++pool.element_count;
        }
        EXPECT_EQ(pool.element_count, 7u);
        int walked = 0;
        pool.for_each_element([&walked](Counted &) { ++walked; });
        EXPECT_EQ(walked, 7);
        EXPECT_EQ(destroyed, 0);
    }
    // Leaving the scope destroys the pool, which runs the destructor of all 7 counted elements.
    EXPECT_EQ(destroyed, 7);
}

TEST(STDMemoryPool, SelfTestWritesItsTwoDebugTexts)
{
    testing::internal::CaptureStderr();
    // self_test reports to standard error, which is captured so its two debug lines can be
    // compared exactly.
    STDMemoryPoolImplementation::self_test();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "debug: testing STDMemoryPoolImplementation ...\n"
              "debug: class STDMemoryPoolImplementation tested okay\n");
}
