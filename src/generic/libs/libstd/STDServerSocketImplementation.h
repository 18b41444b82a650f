// A listening TCP/IPv4 socket on the event loop: every connection it
// accepts is served by an event source that a subclass makes.
#ifndef LIBSTD_STDSERVERSOCKETIMPLEMENTATION_H
#define LIBSTD_STDSERVERSOCKETIMPLEMENTATION_H

#include "libstd/STDEventSource.h"

#include <cstdint>

namespace libstd {

// A listening TCP/IPv4 socket.  Each accepted connection is handed to
// make_connection(), and the source it returns is attached to the server's
// loop.  The server must be attached to a loop before connections arrive.
class STDServerSocketImplementation : public STDFDEventSource {
public:
    // No descriptor and mask 0 until open().
    explicit STDServerSocketImplementation(uint16_t port);
    // Closes the listening descriptor if it is open.
    ~STDServerSocketImplementation() override;

    // Listens on the port on all local addresses (port 0: one the system
    // chooses; port() then names it).  Throws STDSystemException.
    void open();

    uint16_t port() const { return _port; }

    // Pauses listening for a while after accept() failed for want of
    // descriptors or memory, so that the loop does not spin meanwhile.
    bool prepare(int64_t &timeout) override;

    // Accepts one connection.
    void on_readable() override;

    // Makes the source that serves an accepted, non-blocking descriptor.
    virtual STDEventSource *make_connection(int32_t fd) = 0;

private:
    uint16_t _port;
    int64_t _resume_at_ms = 0;  // while paused: when to listen again (monotonic clock)
};

}  // namespace libstd

#endif
