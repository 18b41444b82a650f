// A line-oriented TCP/IPv4 connection on the event loop.
//
// The socket is non-blocking.  Its input is cut into text lines: a line
// ends at a newline, and one carriage return directly before the newline
// is dropped.  handle_line() is called once per complete line; a last line
// without a newline when the peer closes is discarded.  Output that the
// kernel cannot take at once is queued and written whenever the socket can
// take more (the mask then asks for writability too).
//
// What a peer can make the socket hold is bounded: each on_readable() reads
// at most max_read_per_call bytes before returning to the loop, and a line
// longer than max_line_length disconnects the socket, as a closed peer
// does.  Buffers grow geometrically and consumed lines are dropped by
// moving an offset, so a burst of n bytes costs O(n).
//
// All of it runs in the thread of the loop the socket is attached to;
// nothing is locked.
#ifndef LIBSTD_STDSOCKET_H
#define LIBSTD_STDSOCKET_H

#include "libstd/STDArea.h"
#include "libstd/STDEventSource.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/uio.h>

namespace libstd {

// Masks of a connected socket: readable, hang-up and error; and the same
// plus writable while output is queued.
constexpr uint64_t STD_SOCKET_MASK = STD_EVENT_READABLE | STD_EVENT_HANGUP | STD_EVENT_ERROR;
constexpr uint64_t STD_SOCKET_MASK_SENDING = STD_SOCKET_MASK | STD_EVENT_WRITABLE;

class STDSocket : public STDFDEventSource {
public:
    static constexpr size_t max_read_per_call = 64 * 1024;
    static constexpr size_t max_line_length = 1024 * 1024;

    // Not connected: no descriptor, mask 0 (the loop ignores it).
    STDSocket();
    // Closes the descriptor if it is open.
    ~STDSocket() override;

    // Connects to host and port and attaches the descriptor.  A host of
    // digits and dots alone must be a dotted address of four numbers 0-255
    // ("Invalid IP address `H'." otherwise); any other host is resolved by
    // name.  False when the name cannot be resolved or no socket can be
    // made (the reason is printed on standard error); throws
    // STDSystemException when the connection fails.
    bool connect(const std::string &host, uint16_t port);

    // Takes over a connected descriptor: mask 13, empty buffers, then
    // on_connected().
    void attach(int32_t fd);

    // Writes the bytes, or queues what the kernel cannot take now.  Bytes
    // leave in the order they were sent.
    void send(const void *bytes, size_t length);
    // The string's bytes followed by a newline.
    void send_line(const std::string &line);

    // Closes the descriptor (if open) and, when attached to a loop, has the
    // loop detach and delete the socket after the current iteration.
    void disconnect();

    // Reads what has arrived and hands over every complete line; a peer
    // that has closed disconnects the socket.
    void on_readable() override;
    // Writes queued output.
    void on_writable() override;

    virtual void on_connected();
    // The line splitter: handle_line() for every complete line get_line()
    // finds.
    virtual void process_input();
    // Takes the next complete line out of the input, without its newline
    // and carriage return; false when there is none yet.
    virtual bool get_line(std::string &line);
    virtual void handle_line(const std::string &line);

    // Bytes accepted by send() and not yet written.
    size_t queued_output() const { return _output.length() - _output_start; }

private:
    void send_pieces(iovec *pieces, int count);
    void queue_pieces(const iovec *pieces, int count);
    static constexpr size_t npos = static_cast<size_t>(-1);
    // The index of the next newline from the scan position, or npos after
    // moving the scan position to the end of the input.
    size_t next_newline();
    void take_lines();
    void drop_input();
    void close_descriptor();

    STDArea<char> _output;
    size_t _output_start = 0;  // bytes at the front of _output already written
    STDArea<char> _input;
    size_t _line_start = 0;    // bytes at the front of _input already taken as lines
    size_t _scan = 0;          // no newline in _input before this index
};

}  // namespace libstd

#endif
