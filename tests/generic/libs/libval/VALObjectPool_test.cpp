#include "libval/VALObjectPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

using libval::VALObjectPool;

namespace {

// A pool of each test's own, so that the values of other tests do not
// share its slabs.  Static, like the library's: its memory stays reachable.
template <int test>
VALObjectPool &own_pool()
{
    static VALObjectPool pool;
    return pool;
}

uintptr_t slab_start(const void *block)
{
    return reinterpret_cast<uintptr_t>(block) & ~uintptr_t{VALObjectPool::slab_size - 1};
}

}  // namespace

TEST(ObjectPool, BlocksAreDistinctAlignedAndRoundedToTheGranule)
{
    VALObjectPool &pool = own_pool<1>();
    struct Case {
        size_t size, spacing;
    };
    for (const Case c : {Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{100, 112}, Case{256, 256}}) {
        void *a = pool.allocate(c.size), *b = pool.allocate(c.size);
        std::memset(a, 0xa5, c.size);
        std::memset(b, 0x5a, c.size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % VALObjectPool::granule, 0u) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(a), c.spacing) << c.size;
        pool.deallocate(b, c.size);
        pool.deallocate(a, c.size);
    }
    // Larger blocks come from operator new.
    void *large = pool.allocate(VALObjectPool::largest_block + 1);
    std::memset(large, 0, VALObjectPool::largest_block + 1);
    pool.deallocate(large, VALObjectPool::largest_block + 1);
}

TEST(ObjectPool, FreedBlocksAreReusedBeforeNewOnes)
{
    VALObjectPool &pool = own_pool<2>();
    void *a = pool.allocate(48);
    void *b = pool.allocate(48);
    pool.deallocate(a, 48);
    EXPECT_EQ(pool.allocate(48), a);
    pool.deallocate(a, 48);
    pool.deallocate(b, 48);
}

// After a collection frees every value of one size, the memory serves
// values of another size instead of staying tied to the first.
TEST(ObjectPool, EmptiedSlabsServeAnySize)
{
    VALObjectPool &pool = own_pool<3>();
    const size_t per_slab = VALObjectPool::slab_size / 32;
    std::vector<void *> small;
    for (size_t i = 0; i < 8 * per_slab; ++i) small.push_back(pool.allocate(32));
    std::set<uintptr_t> slabs;
    for (void *block : small) slabs.insert(slab_start(block));
    ASSERT_GE(slabs.size(), 8u);
    for (void *block : small) pool.deallocate(block, 32);

    std::vector<void *> large;
    for (size_t i = 0; i < 4 * VALObjectPool::slab_size / 256; ++i) large.push_back(pool.allocate(256));
    size_t reused = 0;
    for (void *block : large) reused += slabs.count(slab_start(block));
    // All from the emptied slabs (but the one the 32-byte class keeps).
    EXPECT_EQ(reused, large.size());
    for (void *block : large) pool.deallocate(block, 256);
}
