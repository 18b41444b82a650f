// The same echo server on libevent's bufferevents, as a libevent user
// writes it: lines read with evbuffer_readln and written back through the
// bufferevent's output buffer.
#include "echo.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>

namespace bench {

namespace {

// Echoes every complete line in the input buffer; a partial line stays there until more bytes
// arrive. evbuffer_readln strips the line end (CRLF or a bare LF under EVBUFFER_EOL_CRLF) and
// reports the length without it, so a single "\n" is appended after each line.
void echoLines(bufferevent *connection, void *)
{
    evbuffer *input = bufferevent_get_input(connection);
    evbuffer *output = bufferevent_get_output(connection);
    size_t length;
    while (char *line = evbuffer_readln(input, &length, EVBUFFER_EOL_CRLF)) {
        evbuffer_add(output, line, length);
        evbuffer_add(output, "\n", 1);
        // evbuffer_readln returns a malloc'd copy, which the caller must free.
        std::free(line);
    }
}

// Frees the connection only on end of file or error; BEV_OPT_CLOSE_ON_FREE makes that free close
// the socket as well.
void closeOnEnd(bufferevent *connection, short what, void *)
{
    if (what & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) bufferevent_free(connection);
}

// The event base arrives through the user pointer passed to evconnlistener_new_bind.
void acceptConnection(evconnlistener *, evutil_socket_t fd, sockaddr *, int, void *base)
{
    bufferevent *connection =
        bufferevent_socket_new(static_cast<event_base *>(base), fd, BEV_OPT_CLOSE_ON_FREE);
    // No write callback: the bufferevent flushes its output buffer by itself.
    bufferevent_setcb(connection, echoLines, nullptr, closeOnEnd, nullptr);
    bufferevent_enable(connection, EV_READ | EV_WRITE);
}

void breakLoop(evutil_socket_t, short, void *base) { event_base_loopbreak(static_cast<event_base *>(base)); }

class LibeventEchoServer : public EchoServer {
public:
    // Abort on any setup failure, since a benchmark cannot run without a server.
    LibeventEchoServer()
    {
        if (pipe(_stop) != 0) std::abort();
        _base = event_base_new();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        // sin_port stays zero, so the kernel picks a free port; the backlog is 16.
        _listener = evconnlistener_new_bind(_base, acceptConnection, _base, LEV_OPT_CLOSE_ON_FREE, 16,
                                            reinterpret_cast<sockaddr *>(&address), sizeof address);
        if (_listener == nullptr) std::abort();
        socklen_t size = sizeof address;
        // Reads back the port the kernel chose.
        getsockname(evconnlistener_get_fd(_listener), reinterpret_cast<sockaddr *>(&address), &size);
        _port = ntohs(address.sin_port);
        // Stopped from the benchmark's thread through a pipe, so that
        // libevent's own thread support is not needed.
        _stopper = event_new(_base, _stop[0], EV_READ, breakLoop, _base);
        // Added before the loop thread starts, so no event is added from another thread while the
        // loop runs.
        event_add(_stopper, nullptr);
        _thread = std::thread([this] { event_base_dispatch(_base); });
    }
    // The byte on the pipe makes breakLoop stop the loop; the thread is joined before anything it
    // uses is freed, then the stopper, listener and base go in that order.
    ~LibeventEchoServer() override
    {
        if (write(_stop[1], "x", 1) != 1) std::abort();
        _thread.join();
        event_free(_stopper);
        evconnlistener_free(_listener);
        event_base_free(_base);
        close(_stop[0]);
        close(_stop[1]);
    }
    uint16_t port() const override { return _port; }

private:
    // Read end watched by the loop, write end written by the destructor.
    int _stop[2];
    event_base *_base;
    evconnlistener *_listener;
    event *_stopper;
    std::thread _thread;
    uint16_t _port;
};

std::unique_ptr<EchoServer> startLibevent() { return std::make_unique<LibeventEchoServer>(); }

void LibeventEcho(benchmark::State &state) { measureEcho(state, startLibevent); }

}  // namespace

BENCHMARK(LibeventEcho)->ArgName("clients")->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace bench
