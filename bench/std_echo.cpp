// The echo server on the support library's event loop and line sockets.
#include "echo.h"

#include <future>
#include <string>
#include <thread>

#include "libstd/STDEventLoop.h"
#include "libstd/STDServerSocketImplementation.h"
#include "libstd/STDSocket.h"

namespace bench {

namespace {

// Every complete line this connection receives is sent straight back to the same peer with
// send_line.
class EchoConnection : public libstd::STDSocket {
public:
    void handle_line(const std::string &line) override { send_line(line); }
};

class EchoListener : public libstd::STDServerSocketImplementation {
public:
    EchoListener() : STDServerSocketImplementation(0) {}

    // Called by the listener for each accepted descriptor; the new connection is attached to fd
    // before it is returned as an event source.
    libstd::STDEventSource *make_connection(int32_t fd) override
    {
        auto *connection = new EchoConnection;
        connection->attach(fd);
        return connection;
    }
};

class StdEchoServer : public EchoServer {
public:
    // The loop and the listener live on _thread. The constructor blocks on the promise until the
    // listener is open and its port is known, so port() is valid as soon as construction returns.
    StdEchoServer()
    {
        std::promise<std::pair<libstd::STDEventLoop *, uint16_t>> ready;
        _thread = std::thread([&ready] {
            libstd::STDEventLoop loop;
            auto *listener = new EchoListener;
            listener->open();
            loop.add_source(listener);
            // The loop's address stays valid while run() is executing, because the loop is a local
            // of this thread.
            ready.set_value({&loop, listener->port()});
            loop.run();
        });
        std::tie(_loop, _port) = ready.get_future().get();
    }
    // quit() must come before join(), because run() does not return on its own and join() would
    // otherwise wait forever.
    ~StdEchoServer() override
    {
        _loop->quit();
        _thread.join();
    }
    uint16_t port() const override { return _port; }

private:
    std::thread _thread;
    libstd::STDEventLoop *_loop = nullptr;
    uint16_t _port = 0;
};

std::unique_ptr<EchoServer> startStd() { return std::make_unique<StdEchoServer>(); }

void StdEcho(benchmark::State &state) { measureEcho(state, startStd); }

}  // namespace

// Runs once with 1 client and once with 100. Real time is measured because the echo work happens
// on the server thread, not on the benchmark thread.
BENCHMARK(StdEcho)->ArgName("clients")->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace bench
