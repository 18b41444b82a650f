// The line echo benchmarks: a server that sends every line it receives
// back, running in a thread of its own, and the clients that drive it
// over the loopback interface.  Each side (the support library, libevent)
// provides the server; the clients and the timing are the same for both.
#ifndef BENCH_ECHO_H
#define BENCH_ECHO_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace bench {

// A running echo server; destroying it stops the server and its thread.
class EchoServer {
public:
    virtual ~EchoServer() = default;
    virtual uint16_t port() const = 0;
};

// Times rounds in which the benchmark's argument gives the number of
// concurrent clients, each sending linesPerClient short lines and waiting
// for each echo before it sends the next.  Reports round trips per second
// as items per second.
void measureEcho(benchmark::State &state, std::unique_ptr<EchoServer> (*start)());

inline constexpr int linesPerClient = 10000;

}  // namespace bench

#endif
