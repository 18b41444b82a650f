#include "libstd/STDSocket.h"

#include "libstd/STDEventLoop.h"
#include "libstd/STDException.h"
#include "libstd/threads.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace libstd {

namespace {

// gethostbyname returns static storage: the lookup and the copy of its
// result happen under this mutex.
STD_STATIC_MUTEX(resolver_mutex);

// The smallest room made for one read.
constexpr size_t read_block = 1024;

bool is_dotted(const std::string &host)
{
    return !host.empty() &&
           std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Exactly four decimal numbers 0-255 separated by dots, nothing else.
bool parse_dotted(const std::string &host, in_addr &address)
{
    uint32_t value = 0;
    size_t part = 0;
    size_t i = 0;
    for (;;) {
        uint32_t number = 0;
        const size_t start = i;
        for (; i < host.size() && host[i] != '.'; ++i) {
            number = number * 10 + static_cast<uint32_t>(host[i] - '0');
            if (number > 255) return false;
        }
        if (i == start) return false;
        value = value << 8 | number;
        if (++part == 4) break;
        if (i == host.size()) return false;
        ++i;  // the dot
    }
    if (i != host.size()) return false;
    address.s_addr = htonl(value);
    return true;
}

bool resolve(const std::string &host, in_addr &address)
{
    STDStaticMutexGuard guard(resolver_mutex);
    const hostent *entry = gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) {
        // The perror form, with the resolver's own reason.
        std::fprintf(stderr, "gethostbyname: %s\n",
                     entry == nullptr ? hstrerror(h_errno) : "No IPv4 address");
        return false;
    }
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return true;
}

// Moves a vector of pieces past n written bytes; returns the pieces left.
int advance(iovec *&pieces, int count, size_t n)
{
    while (count > 0 && n >= pieces->iov_len) {
        n -= pieces->iov_len;
        ++pieces;
        --count;
    }
    if (count > 0) {
        pieces->iov_base = static_cast<char *>(pieces->iov_base) + n;
        pieces->iov_len -= n;
    }
    return count;
}

}  // namespace

STDSocket::STDSocket() : STDFDEventSource(-1, 0) {}

STDSocket::~STDSocket() { close_descriptor(); }

void STDSocket::close_descriptor()
{
    if (_fd < 0) return;
    shutdown(_fd, SHUT_RDWR);
    close(_fd);
    _fd = -1;
}

bool STDSocket::connect(const std::string &host, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (is_dotted(host)) {
        if (!parse_dotted(host, address.sin_addr))
            throw STDException("Invalid IP address `" + host + "'.", STD_ERROR);
    } else if (!resolve(host, address.sin_addr)) {
        return false;
    }

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        std::perror("socket");
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const STDSystemException failure("While connecting to `" + host + "'");
        close(fd);
        throw failure;
    }
    if (!set_non_blocking(fd)) {
        const STDSystemException failure("While making a connection-socket non-blocking");
        close(fd);
        throw failure;
    }
    attach(fd);
    return true;
}

void STDSocket::attach(int32_t fd)
{
    _fd = fd;
    _mask = STD_SOCKET_MASK;
    _output.clear();
    _output_start = 0;
    drop_input();
    on_connected();
}

void STDSocket::on_connected() {}

void STDSocket::handle_line(const std::string &) {}

void STDSocket::disconnect()
{
    close_descriptor();
    if (event_loop != nullptr) {
        uint64_t self = id();
        event_loop->remove_source(self);
    }
}

// ---------------------------------------------------------------------------
// Output

void STDSocket::send(const void *bytes, size_t length)
{
    iovec piece = {const_cast<void *>(bytes), length};
    send_pieces(&piece, 1);
}

void STDSocket::send_line(const std::string &line)
{
    // One write for the line and its newline.
    iovec pieces[2] = {{const_cast<char *>(line.data()), line.size()}, {const_cast<char *>("\n"), 1}};
    send_pieces(pieces, 2);
}

void STDSocket::send_pieces(iovec *pieces, int count)
{
    count = advance(pieces, count, 0);  // skips empty pieces
    if (count == 0) return;
    if (queued_output() == 0) {
        while (count > 0) {
            const ssize_t written = writev(_fd, pieces, count);
            if (written > 0) {
                count = advance(pieces, count, static_cast<size_t>(written));
                continue;
            }
            if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            throw STDSystemException("While writing to socket");
        }
        if (count == 0) return;
    }
    queue_pieces(pieces, count);
    _mask = STD_SOCKET_MASK_SENDING;
}

void STDSocket::queue_pieces(const iovec *pieces, int count)
{
    // Written bytes are dropped from the front once they are at least as
    // many as those still queued: each byte moves at most once more.
    if (_output_start > 0 && _output_start >= queued_output()) {
        _output.erase_front(_output_start);
        _output_start = 0;
    }
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
    _output.reserve_geometric(_output.length() + total);
    for (int i = 0; i < count; ++i) _output.append(static_cast<const char *>(pieces[i].iov_base), pieces[i].iov_len);
}

void STDSocket::on_writable()
{
    // A socket disconnected earlier in this dispatch has nothing to write to.
    if (_fd < 0 || queued_output() == 0) return;
    while (_output_start < _output.length()) {
        const ssize_t written = write(_fd, _output.data() + _output_start, _output.length() - _output_start);
        if (written > 0) {
            _output_start += static_cast<size_t>(written);
            continue;
        }
        if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == EINTR) continue;
        throw STDSystemException("While writing to socket");
    }
    if (queued_output() == 0) {
        _output.clear();
        _output_start = 0;
        _mask = STD_SOCKET_MASK;
    }
}

// ---------------------------------------------------------------------------
// Input

void STDSocket::on_readable()
{
    if (_fd < 0) return;
    bool closed = false;
    bool first = true;
    size_t taken = 0;
    while (taken < max_read_per_call) {
        const size_t length = _input.length();
        _input.reserve_geometric(length + read_block);
        const size_t room = std::min(_input.capacity() - length, max_read_per_call - taken);
        const ssize_t count = read(_fd, _input.data() + length, room);
        if (count > 0) {
            _input.set_length(length + static_cast<size_t>(count));
            taken += static_cast<size_t>(count);
            first = false;
            // A short read has emptied the socket for now.
            if (static_cast<size_t>(count) < room) break;
            continue;
        }
        if (count == 0) {
            // At the first read the peer has closed; later, the next call
            // sees it.
            closed = first;
            break;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == EINTR) continue;
        throw STDSystemException("While reading from socket");
    }
    take_lines();
    if (closed) disconnect();
}

void STDSocket::take_lines()
{
    const size_t end = next_newline();
    if (end == npos) {
        // Even a carriage return at its end leaves it too long.
        if (_input.length() - _line_start > max_line_length + 1) {
            drop_input();
            disconnect();
        }
        return;
    }
    // The line that holds the first newline is the only one that can be
    // too long: every later one arrived in this call, which reads less than
    // a line may hold.
    const char *data = _input.data();
    size_t first_length = end - _line_start;
    if (first_length > 0 && data[end - 1] == '\r') --first_length;
    if (first_length > max_line_length) {
        drop_input();
        disconnect();
        return;
    }
    _scan = end;
    process_input();
    if (_line_start > 0) {
        _input.erase_front(_line_start);
        _scan -= _line_start;
        _line_start = 0;
    }
}

size_t STDSocket::next_newline()
{
    const size_t length = _input.length();
    const size_t from = std::max(_scan, _line_start);
    const void *newline = from < length ? std::memchr(_input.data() + from, '\n', length - from) : nullptr;
    if (newline == nullptr) {
        _scan = length;
        return npos;
    }
    return static_cast<size_t>(static_cast<const char *>(newline) - _input.data());
}

void STDSocket::drop_input()
{
    _input.clear();
    _line_start = 0;
    _scan = 0;
}

void STDSocket::process_input()
{
    std::string line;
    while (get_line(line)) handle_line(line);
}

bool STDSocket::get_line(std::string &line)
{
    const size_t end_of_line = next_newline();
    if (end_of_line == npos) return false;
    const char *data = _input.data();
    size_t end = end_of_line;
    // Only a carriage return inside the line counts, never one before it.
    if (end > _line_start && data[end - 1] == '\r') --end;
    line.assign(data + _line_start, end - _line_start);
    _line_start = _scan = end_of_line + 1;
    return true;
}

}  // namespace libstd
