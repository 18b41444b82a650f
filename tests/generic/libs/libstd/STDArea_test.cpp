/*
 * Tests of STDArea, a growable buffer: exact growth on append and push_back, geometric growth
 * through reserve_geometric, holding plain records, moves, and death on a size it cannot allocate.
 */
#include "libstd/STDArea.h"

#include <poll.h>
#include <string>

#include <gtest/gtest.h>

using libstd::STDArea;

TEST(STDArea, GrowsToTheSizeNeeded)
{
    STDArea<char> bytes;
    EXPECT_EQ(bytes.length(), 0u);
    EXPECT_EQ(bytes.capacity(), 0u);
    bytes.append("hello", 5);
    // Plain appends grow to exactly the length needed: 5 bytes give capacity 5, and one more push
    // gives 6.
    EXPECT_EQ(bytes.capacity(), 5u);
    bytes.push_back('!');
    EXPECT_EQ(std::string(bytes.data(), bytes.length()), "hello!");
    EXPECT_EQ(bytes.capacity(), 6u);

    bytes.erase_front(2);
    EXPECT_EQ(std::string(bytes.data(), bytes.length()), "llo!");
    // Erasing more than the length empties the area instead of failing.
    bytes.erase_front(10);
    EXPECT_TRUE(bytes.empty());
}

TEST(STDArea, GeometricGrowthReallocatesLogarithmicallyOften)
{
    STDArea<char> bytes;
    size_t growths = 0;
    for (int i = 0; i < 100000; ++i) {
        const size_t before = bytes.capacity();
        bytes.reserve_geometric(bytes.length() + 1);
        growths += bytes.capacity() != before;
        bytes.push_back('x');
    }
    EXPECT_EQ(bytes.length(), 100000u);
    // With doubling, 100000 pushes need about log2(100000), roughly 17, growths; 18 leaves one
    // spare.
    EXPECT_LE(growths, 18u);
    // A request beyond twice the capacity is met exactly.
    bytes.reserve_geometric(1000000);
    EXPECT_EQ(bytes.capacity(), 1000000u);
}

TEST(STDArea, HoldsRecordsAndMoves)
{
    STDArea<pollfd> fds(2);
    EXPECT_EQ(fds.capacity(), 2u);
    fds.push_back({3, POLLIN, 0});
    fds.push_back({4, POLLOUT, 0});
    fds.push_back({5, POLLIN, 0});
    STDArea<pollfd> moved(std::move(fds));
    EXPECT_EQ(fds.length(), 0u);
    ASSERT_EQ(moved.length(), 3u);
    EXPECT_EQ(moved[2].fd, 5);
    EXPECT_EQ(moved.span().size(), 3u);
}

TEST(STDAreaDeathTest, ImpossibleSizeIsOutOfMemory)
{
    // The threadsafe style re-runs the test binary for the death test instead of forking the
    // current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    STDArea<int64_t> area;
    EXPECT_DEATH(area.reserve(SIZE_MAX / 4), "\ninternal: \\*\\*\\* Out of memory at libstd/STDArea.h:[0-9]+\n");
}
