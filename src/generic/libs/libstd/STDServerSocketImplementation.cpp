/*
 * Opens a listening TCP/IPv4 socket and, on each readable event, accepts one connection, makes it
 * non-blocking and hands it to make_connection(), adding the returned source to the server's loop.
 * When accept() fails for a reason other than a passing one, on_readable() clears the mask and
 * records a resume time. prepare() then hands the loop a timeout of the milliseconds left and
 * restores the listening mask once that time has passed. The mask stays 0 until open() succeeds.
 */
#include "libstd/STDServerSocketImplementation.h"

#include "libstd/STDEventLoop.h"
#include "libstd/STDException.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace libstd {

namespace {

constexpr uint64_t listening_mask = STD_EVENT_READABLE | STD_EVENT_HANGUP | STD_EVENT_ERROR;

// How long listening pauses after accept() failed for want of resources.
constexpr int64_t accept_pause_ms = 100;

int64_t monotonic_ms()
{
    using namespace std::chrono;
    // The steady clock keeps pauses unaffected by changes to the wall clock.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Failures that say nothing about the server: the connection went away
// before it was taken, or another event took it.
bool is_passing(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EINTR ||
           error == EPROTO;
}

[[noreturn]] void fail_closing(int fd, const char *context)
{
    const STDSystemException failure(context);
    close(fd);
    throw failure;
}

}  // namespace

STDServerSocketImplementation::STDServerSocketImplementation(uint16_t port)
    : STDFDEventSource(-1, 0), _port(port)
{
}

STDServerSocketImplementation::~STDServerSocketImplementation()
{
    if (_fd >= 0) close(_fd);
}

void STDServerSocketImplementation::open()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw STDSystemException("While opening a server-socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(_port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        fail_closing(fd, "While binding a server-socket");
    if (listen(fd, 16) != 0) fail_closing(fd, "While putting a server-socket in listen mode");
    if (!set_non_blocking(fd)) fail_closing(fd, "While making a server-socket non-blocking");
    // With port 0 the kernel picks the port; if getsockname() fails, _port stays 0.
    if (_port == 0) {
        socklen_t size = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            _port = ntohs(address.sin_port);
    }
    // The descriptor and mask are stored only after every step succeeded, so a failed open()
    // leaves the object unopened.
    _fd = fd;
    _mask = listening_mask;
}

bool STDServerSocketImplementation::prepare(int64_t &timeout)
{
    timeout = -1;
    // Example: resume at 1000 and now 960 gives a timeout of 40; at 1000 or later the pause ends
    // and listening resumes.
    if (_resume_at_ms != 0) {
        const int64_t left = _resume_at_ms - monotonic_ms();
        if (left > 0) {
            timeout = left;
        } else {
            _resume_at_ms = 0;
            _mask = listening_mask;
        }
    }
    return false;
}

void STDServerSocketImplementation::on_readable()
{
    STD_ASSERT(event_loop != 0);
    // One accept per event: any further waiting connection keeps the socket readable for the next
    // iteration.
    const int fd = accept(_fd, nullptr, nullptr);
    if (fd < 0) {
        // Out of descriptors or memory, the connection stays waiting and the
        // socket readable: listening pauses instead of spinning.
        if (!is_passing(errno)) {
            _mask = 0;
            _resume_at_ms = monotonic_ms() + accept_pause_ms;
        }
        return;
    }
    if (!set_non_blocking(fd)) fail_closing(fd, "While making a connection-socket non-blocking");
    if (STDEventSource *connection = make_connection(fd)) event_loop->add_source(connection);
}

}  // namespace libstd
