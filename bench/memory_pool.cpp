// The memory pool against std::pmr::monotonic_buffer_resource: 10,000,000
// pieces of 8 to 64 bytes (multiples of 8, in a fixed pseudo-random order),
// one byte of each written, then all released together.  Both take their
// memory in 1 MiB blocks to begin with; the pmr resource grows its later
// buffers geometrically, as it does.  Both are timed by the CPU time of the
// benchmark's thread (page faults included): one thread does all the work,
// and a shared machine disturbs that measure less than the wall clock.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory_resource>

#include "libstd/STDMemoryPool.h"

namespace bench {

namespace {

constexpr int pieces = 10000000;
constexpr size_t firstBlock = 1 << 20;

// Sizes of 8 to 64 bytes, cycled through: small enough to stay in the
// cache, so that both sides read them alike.
const std::array<uint8_t, 4096> &pieceSizes()
{
    static const std::array<uint8_t, 4096> sizes = [] {
        std::array<uint8_t, 4096> s{};
        uint32_t x = 12345;
        for (uint8_t &size : s) {
            x = x * 1103515245 + 12345;
            size = static_cast<uint8_t>(8 * (1 + (x >> 16) % 8));
        }
        return s;
    }();
    return sizes;
}

void StdMemoryPool(benchmark::State &state)
{
    const auto &sizes = pieceSizes();
    for (auto _ : state) {
        libstd::STDMemoryPoolImplementation pool(firstBlock);
        for (int i = 0; i < pieces; ++i) {
            auto *piece = static_cast<char *>(pool.allocate(sizes[i & 4095]));
            if (piece == nullptr) {
                state.SkipWithError("out of memory");
                break;
            }
            *piece = static_cast<char>(i);
        }
        benchmark::ClobberMemory();
        pool.clear();
    }
    state.SetItemsProcessed(state.iterations() * pieces);
}

void PmrMonotonic(benchmark::State &state)
{
    const auto &sizes = pieceSizes();
    for (auto _ : state) {
        std::pmr::monotonic_buffer_resource resource(firstBlock);
        for (int i = 0; i < pieces; ++i) {
            auto *piece = static_cast<char *>(resource.allocate(sizes[i & 4095], 8));
            *piece = static_cast<char>(i);
        }
        benchmark::ClobberMemory();
        resource.release();
    }
    state.SetItemsProcessed(state.iterations() * pieces);
}

}  // namespace

BENCHMARK(StdMemoryPool)->Unit(benchmark::kMillisecond);
BENCHMARK(PmrMonotonic)->Unit(benchmark::kMillisecond);

}  // namespace bench
