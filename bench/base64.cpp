// Base64 encoding and decoding of 64 MiB of random bytes, side by side with
// GLib's g_base64_encode and g_base64_decode.  Both sides make a fresh
// result for every run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "libstd/base64.h"

#if CELLTOOLS_BENCH_GLIB
#include <glib.h>
#endif

namespace {

// This is 67,108,864 bytes, a multiple of 8, so the eight-byte fill below covers every byte.
constexpr size_t data_size = 64u << 20;

const std::string &random_bytes()
{
    // The bytes are built once, on first use and outside any timed loop. The fixed seed makes
    // every run and both libraries work on the same bytes, and each step stores one 64-bit draw in
    // native byte order.
    static const std::string bytes = [] {
        std::mt19937_64 random(1);
        std::string b(data_size, '\0');
        for (size_t i = 0; i + 8 <= b.size(); i += 8) {
            const uint64_t v = random();
            b.replace(i, 8, reinterpret_cast<const char *>(&v), 8);
        }
        return b;
    }();
    return bytes;
}

const std::string &encoded()
{
    // Both decode benchmarks take this text from our encoder, built once. 64 MiB encodes to
    // 89,478,488 characters, which is 22,369,622 groups of four.
    static const std::string text = libstd::base64_encode(random_bytes().data(), random_bytes().size());
    return text;
}

void Base64Encode_Ours(benchmark::State &state)
{
    const std::string &bytes = random_bytes();
    for (auto _ : state) {
        std::string text = libstd::base64_encode(bytes.data(), bytes.size());
        // DoNotOptimize keeps the encode from being dropped. The string is freed each iteration,
        // so freeing is timed as on the GLib side.
        benchmark::DoNotOptimize(text.data());
    }
    // Encode counts input bytes and decode counts output bytes, both data_size, so both directions
    // are rated per raw byte.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data_size));
}
BENCHMARK(Base64Encode_Ours)->Unit(benchmark::kMillisecond);

void Base64Decode_Ours(benchmark::State &state)
{
    const std::string &text = encoded();
    for (auto _ : state) {
        libstd::STDByteArea area;
        libstd::base64_decode(text, area);
        // The first wrong-sized result ends the benchmark with an error.
        if (area.length() != data_size) {
            state.SkipWithError("decoded to the wrong size");
            break;
        }
        benchmark::DoNotOptimize(area.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data_size));
}
BENCHMARK(Base64Decode_Ours)->Unit(benchmark::kMillisecond);

#if CELLTOOLS_BENCH_GLIB
void Base64Encode_GLib(benchmark::State &state)
{
    const std::string &bytes = random_bytes();
    for (auto _ : state) {
        gchar *text = g_base64_encode(reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
        benchmark::DoNotOptimize(text);
        g_free(text);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data_size));
}
BENCHMARK(Base64Encode_GLib)->Unit(benchmark::kMillisecond);

void Base64Decode_GLib(benchmark::State &state)
{
    const std::string &text = encoded();
    for (auto _ : state) {
        gsize length = 0;
        // g_base64_decode reads up to the NUL, hence c_str, and reports the decoded size through
        // length.
        guchar *bytes = g_base64_decode(text.c_str(), &length);
        if (length != data_size) {
            state.SkipWithError("decoded to the wrong size");
            // The break skips the g_free below, so the buffer is freed here.
            g_free(bytes);
            break;
        }
        benchmark::DoNotOptimize(bytes);
        g_free(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data_size));
}
BENCHMARK(Base64Decode_GLib)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
