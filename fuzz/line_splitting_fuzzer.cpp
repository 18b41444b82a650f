// A socket's line splitting (on_readable, process_input, get_line) on
// arbitrary bytes arriving in arbitrary chunks, checked against a plain
// model: a line ends at a newline, one carriage return directly before it
// is dropped, and an unfinished last line is dropped when the peer closes.
// Input: a series of chunks, each a length byte followed by that many bytes
// (fewer at the end of the input).  Each chunk is written to the other end
// of a socket pair and read by the socket before the lines are compared.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "libstd/STDSocket.h"
#include "libstd/threads.h"

namespace {

class CollectingSocket : public libstd::STDSocket {
public:
    std::vector<std::string> lines;
    void handle_line(const std::string &line) override { lines.push_back(line); }
};

// The lines the model finds in what has arrived so far; rest keeps the
// unfinished line.
void model_lines(std::string &rest, std::vector<std::string> &lines)
{
    size_t start = 0;
    for (size_t newline; (newline = rest.find('\n', start)) != std::string::npos; start = newline + 1) {
        size_t end = newline;
        if (end > start && rest[end - 1] == '\r') --end;
        lines.push_back(rest.substr(start, end - start));
    }
    rest.erase(0, start);
}

void read_everything(CollectingSocket &socket)
{
    int unread = 0;
    do {
        socket.on_readable();
    } while (socket.fd() >= 0 && ioctl(socket.fd(), FIONREAD, &unread) == 0 && unread > 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    libstd::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    if (!libstd::set_non_blocking(ends[0])) std::abort();
    CollectingSocket socket;
    socket.attach(ends[0]);

    std::string rest;
    std::vector<std::string> expected;
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const char *chunk = reinterpret_cast<const char *>(data + at + 1);
        at += 1 + length;
        if (length > 0 && write(ends[1], chunk, length) != static_cast<ssize_t>(length)) std::abort();
        rest.append(chunk, length);
        model_lines(rest, expected);
        read_everything(socket);
        if (socket.lines != expected || socket.fd() < 0) std::abort();
    }
    close(ends[1]);
    read_everything(socket);
    if (socket.lines != expected || socket.fd() != -1) std::abort();
    return 0;
}
