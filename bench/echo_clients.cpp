/*
 * Drives an echo server with many loopback TCP clients from one thread and times the rounds.
 * measureEcho starts the server once, and each benchmark iteration calls runRound on its port.
 * runRound connects clientCount sockets into one epoll set. Each client sends a line, waits for
 * its echo, and then sends the next, until linesPerClient echoes are back. Per-client counters
 * decide when to send and when a client is done, and byte totals check at the end that everything
 * sent came back.
 */
#include "echo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

struct Client {
    int fd = -1;
    // A line is sent only when echoed equals sent, so each client has at most one line in flight.
    int sent = 0;
    int echoed = 0;
    size_t bytesSent = 0;
    size_t bytesReceived = 0;
};

bool sendLine(Client &client, int index)
{
    const std::string line = "client " + std::to_string(index) + " line " + std::to_string(client.sent) + "\n";
    if (write(client.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    ++client.sent;
    client.bytesSent += line.size();
    return true;
}

int connectTo(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One round: every client sends its lines one echo at a time.  The
// clients are driven from this thread with epoll, so that the client side
// costs the same, and little, for both servers.
bool runRound(uint16_t port, int clientCount)
{
    std::vector<Client> clients(static_cast<size_t>(clientCount));
    const int poller = epoll_create1(0);
    if (poller < 0) return false;
    bool ok = true;
    // The first client that fails to connect, register or send stops the setup, and the loop below
    // does not run.
    for (size_t i = 0; i < clients.size() && ok; ++i) {
        clients[i].fd = connectTo(port);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        ok = clients[i].fd >= 0 && epoll_ctl(poller, EPOLL_CTL_ADD, clients[i].fd, &event) == 0 &&
             sendLine(clients[i], static_cast<int>(i));
    }
    int unfinished = clientCount;
    char buffer[4096];
    epoll_event events[128];
    while (ok && unfinished > 0) {
        // A 30000 ms timeout that sees no event fails the round, while EINTR retries.
        const int ready = epoll_wait(poller, events, 128, 30000);
        if (ready <= 0) {
            ok = ready < 0 && errno == EINTR;
            continue;
        }
        for (int e = 0; e < ready && ok; ++e) {
            Client &client = clients[events[e].data.u64];
            const ssize_t n = read(client.fd, buffer, sizeof buffer);
            if (n <= 0) {
                ok = false;
                break;
            }
            client.bytesReceived += static_cast<size_t>(n);
            // One read may hold part of an echo or several echoes, so newlines are counted instead
            // of reads.
            for (ssize_t i = 0; i < n; ++i) client.echoed += buffer[i] == '\n';
            // The last echo takes the else branch because sent has reached linesPerClient.
            if (client.echoed == client.sent && client.sent < linesPerClient)
                ok = sendLine(client, static_cast<int>(events[e].data.u64));
            else if (client.echoed == linesPerClient)
                --unfinished;
        }
    }
    for (const Client &client : clients) {
        // fds start at -1, so only sockets that were opened get closed.
        ok = ok && client.bytesReceived == client.bytesSent;
        if (client.fd >= 0) close(client.fd);
    }
    close(poller);
    return ok;
}

}  // namespace

void measureEcho(benchmark::State &state, std::unique_ptr<EchoServer> (*start)())
{
    const int clients = static_cast<int>(state.range(0));
    std::unique_ptr<EchoServer> server = start();
    if (!server) {
        state.SkipWithError("the server did not start");
        return;
    }
    for (auto _ : state) {
        if (!runRound(server->port(), clients)) {
            state.SkipWithError("a round failed");
            break;
        }
    }
    // For example, 2 iterations of 4 clients count 80,000 round trips.
    state.SetItemsProcessed(state.iterations() * clients * linesPerClient);
}

}  // namespace bench
