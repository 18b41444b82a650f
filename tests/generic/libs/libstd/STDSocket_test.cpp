/*
 * Tests STDSocket's line splitting, output queueing and connecting, and a server built on
 * STDServerSocketImplementation. Most tests drive a socket by hand: PairedSocket attaches one end
 * of a non-blocking socket pair, and the test writes to the other end and calls on_readable or
 * on_writable itself. The loop tests hand heap-allocated sockets to an STDEventLoop, which deletes
 * them once they disconnect. For that reason LineSocket keeps its lines in a vector owned by the
 * test and reports its destruction through a callback. EchoServer answers each line it hears over
 * loopback.
 */
#include "libstd/STDSocket.h"

#include "event_test_support.h"
#include "libstd/STDEventLoop.h"
#include "libstd/STDServerSocketImplementation.h"
#include "libstd/threads.h"
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using namespace libstd;
using eventtest::DescriptorPair;
using Lines = std::vector<std::string>;

namespace {

// A socket that collects its lines where the test can still see them
// after the loop has deleted the socket.
class LineSocket : public STDSocket {
public:
    // The vector is held by reference and must outlive the socket, since the loop may delete the
    // socket first.
    explicit LineSocket(Lines &lines) : _lines(lines) {}
    ~LineSocket() override
    {
        // Running the callback from the destructor lets a test notice that the loop has deleted
        // the socket.
        if (on_destroyed) on_destroyed();
    }

    std::function<void(LineSocket &, const std::string &)> on_line;
    std::function<void()> on_destroyed;
    int connected = 0;

    void on_connected() override { ++connected; }
    // The line is stored before on_line runs, so a callback that looks at the vector already sees
    // the current line.
    void handle_line(const std::string &line) override
    {
        _lines.push_back(line);
        if (on_line) on_line(*this, line);
    }

private:
    Lines &_lines;
};

// A socket on one end of a socket pair; the test writes to the other end.
struct PairedSocket {
    // Both ends are made non-blocking so the helpers' reads and writes return EAGAIN instead of
    // waiting. The first descriptor is released to the socket, which takes it over.
    DescriptorPair pair = DescriptorPair::socket_pair();
    Lines lines;
    LineSocket socket{lines};

    PairedSocket()
    {
        set_non_blocking(pair.first());
        set_non_blocking(pair.second());
        socket.attach(pair.release_first());
    }

    int peer() const { return pair.second(); }

    // Writes the bytes to the peer end, letting the socket read whenever
    // the pair is full, until all are written and read or the socket has
    // closed.
    void feed(std::string_view bytes)
    {
        // When the pair is full, the write fails with EAGAIN and on_readable frees room by
        // reading. The loop also stops once a line has made the socket close itself.
        while (!bytes.empty() && socket.fd() >= 0) {
            const ssize_t n = write(peer(), bytes.data(), bytes.size());
            if (n > 0)
                bytes.remove_prefix(static_cast<size_t>(n));
            else
                ASSERT_EQ(errno, EAGAIN);
            socket.on_readable();
        }
        // One on_readable call may leave bytes unread, so it is repeated for as long as FIONREAD
        // reports any.
        int unread = 0;
        while (socket.fd() >= 0 && ioctl(socket.fd(), FIONREAD, &unread) == 0 && unread > 0) socket.on_readable();
    }

    // Everything the socket has written so far.
    std::string drain_peer()
    {
        std::string received;
        char buffer[65536];
        // Reads until the non-blocking peer has nothing more, ending on EAGAIN or end of file.
        ssize_t n;
        while ((n = read(peer(), buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
        return received;
    }
};

// Serves every connection with a socket that echoes each line back.
class EchoServer : public STDServerSocketImplementation {
public:
    // Port 0 leaves the choice of port to the system, and port() reports the one bound after open.
    explicit EchoServer(Lines &heard) : STDServerSocketImplementation(0), _heard(heard) {}

    std::function<void()> on_connection_destroyed;
    int connections = 0;

    STDEventSource *make_connection(int32_t fd) override
    {
        ++connections;
        auto *connection = new LineSocket(_heard);
        connection->on_line = [](LineSocket &self, const std::string &line) { self.send_line("echo " + line); };
        // The callback is copied into each connection as it is made, so it must be set before the
        // first connection arrives.
        connection->on_destroyed = on_connection_destroyed;
        connection->attach(fd);
        return connection;
    }

private:
    Lines &_heard;
};

}  // namespace

// ---------------------------------------------------------------------------
// Lines

TEST(STDSocket, InputIsCutIntoLines)
{
    // Only one CR directly before the newline is removed, even when the CR and the newline arrive
    // in separate reads. An unfinished line is held back until its newline comes.
    struct Case {
        const char *name;
        std::vector<std::string> chunks;
        std::vector<Lines> after_each;  // all lines handed over so far
    };
    const Case cases[] = {
        {"newline and CR LF", {"a\r\nb\n"}, {{"a", "b"}}},
        {"CR LF alone", {"\r\n"}, {{""}}},
        {"newline alone", {"\n"}, {{""}}},
        {"a CR inside stays", {"a\rb\n"}, {{"a\rb"}}},
        {"only one CR goes", {"y\r\r\n"}, {{"y\r"}}},
        {"a line in pieces", {"ab", "c\n"}, {{}, {"abc"}}},
        {"CR and newline apart", {"x\r", "\n"}, {{}, {"x"}}},
        {"lines and a rest", {"one\ntwo\nthr", "ee\n", "\n"}, {{"one", "two"}, {"one", "two", "three"}, {"one", "two", "three", ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PairedSocket paired;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            paired.feed(c.chunks[i]);
            EXPECT_EQ(paired.lines, c.after_each[i]) << "after chunk " << i;
        }
        EXPECT_GE(paired.socket.fd(), 0);
    }
}

TEST(STDSocket, APeerThatClosesLosesItsUnfinishedLineAndDisconnects)
{
    PairedSocket paired;
    paired.feed("done\nx");
    // The peer closes with "x" still unterminated. The next read sees end of file, drops the
    // partial line and closes the socket.
    paired.pair.close_second();
    paired.socket.on_readable();
    EXPECT_EQ(paired.lines, Lines{"done"});
    EXPECT_EQ(paired.socket.fd(), -1);
}

TEST(STDSocket, AttachTakesOverADescriptorAndCallsOnConnected)
{
    PairedSocket paired;
    EXPECT_EQ(paired.socket.connected, 1);
    // An attached socket with nothing to send has mask 13. The output test below shows it reading
    // 15 while output waits.
    EXPECT_EQ(paired.socket.mask(), 13u);
    EXPECT_EQ(paired.socket.queued_output(), 0u);
}

TEST(STDSocket, ADisconnectedSocketIsDeletedByItsLoopAfterTheIteration)
{
    initialize();
    STDEventLoop loop;
    DescriptorPair pair = DescriptorPair::socket_pair();
    set_non_blocking(pair.first());
    Lines lines;
    bool destroyed = false;
    auto *socket = new LineSocket(lines);
    socket->on_destroyed = [&destroyed] { destroyed = true; };
    socket->attach(pair.release_first());
    loop.add_source(socket);
    ASSERT_EQ(write(pair.second(), "last\n", 5), 5);
    pair.close_second();
    // Deletion is carried out by process_pending_deletions after an iteration, so both calls
    // repeat until the destructor's callback fires.
    while (!destroyed) {
        loop.iterate();
        loop.process_pending_deletions();
    }
    EXPECT_EQ(lines, Lines{"last"});
}

TEST(STDSocket, ALineLongerThanTheLimitDisconnectsTheSocket)
{
    // max_line_length counts the characters of the line without CR or newline. A line of exactly
    // max characters passes, and one more, finished or not, closes the socket.
    const size_t max = STDSocket::max_line_length;
    struct Case {
        const char *name;
        std::string input;
        bool delivered;
    };
    const Case cases[] = {
        {"the longest line", std::string(max, 'a') + "\n", true},
        {"the longest line with CR", std::string(max, 'a') + "\r\n", true},
        {"one byte too many", std::string(max + 1, 'a') + "\n", false},
        {"one byte too many with CR", std::string(max + 1, 'a') + "\r\n", false},
        {"too long and unfinished", std::string(max + 2, 'a'), false},
        {"a short line first", "short\n" + std::string(max + 1, 'a') + "\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PairedSocket paired;
        paired.feed(c.input);
        // The "next" line is delivered only while the socket is still open after the first input.
        paired.feed("next\n");
        if (c.delivered) {
            ASSERT_EQ(paired.lines.size(), 2u);
            EXPECT_EQ(paired.lines[0], std::string(max, 'a'));
            EXPECT_GE(paired.socket.fd(), 0);
        } else {
            // Nothing of the long line, nor what followed it, is delivered.
            for (const std::string &line : paired.lines) EXPECT_EQ(line, "short");
            EXPECT_EQ(paired.socket.fd(), -1);
        }
    }
}

TEST(STDSocket, EachReadingReturnsToTheLoopAfter64KiB)
{
    PairedSocket paired;
    // Each line is 1000 bytes with its newline, so the burst is 100000 bytes. A first read of
    // 65536 bytes completes 65 lines and holds 536 bytes back; the second reads the remaining
    // 34464 and finishes the other 35 lines.
    const std::string line = std::string(999, 'x') + "\n";
    std::string burst;
    for (int i = 0; i < 100; ++i) burst += line;
    ASSERT_EQ(write(paired.peer(), burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    paired.socket.on_readable();
    EXPECT_EQ(paired.lines.size(), 65u);  // 65536 bytes hold 65 whole lines
    paired.socket.on_readable();
    EXPECT_EQ(paired.lines.size(), 100u);
}

// ---------------------------------------------------------------------------
// Output

TEST(STDSocket, OutputTheKernelCannotTakeIsQueuedAndLeavesInOrder)
{
    PairedSocket paired;
    // A small send buffer keeps the kernel from taking all of the 1 MiB below, so part of it must
    // wait in the socket's queue.
    const int small = 4096;
    setsockopt(paired.socket.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    paired.socket.send("hi", 2);
    EXPECT_EQ(paired.socket.queued_output(), 0u);
    EXPECT_EQ(paired.drain_peer(), "hi");

    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    paired.socket.send(big.data(), big.size());
    const size_t queued = paired.socket.queued_output();
    ASSERT_GT(queued, 0u);
    EXPECT_EQ(paired.socket.mask(), 15u);
    paired.socket.send_line("tail");
    EXPECT_EQ(paired.socket.queued_output(), queued + 5);  // appended, not written ahead

    std::string received;
    // Each pass empties the peer to make room, then lets the socket write more of its queue, until
    // nothing is left.
    while (paired.socket.queued_output() > 0) {
        received += paired.drain_peer();
        paired.socket.on_writable();
    }
    received += paired.drain_peer();
    EXPECT_EQ(paired.socket.mask(), 13u);
    EXPECT_TRUE(received == big + "tail\n");
}

TEST(STDSocket, SendingOnAClosedSocketIsAnError)
{
    Lines lines;
    // A socket that was never attached has descriptor -1, so writing fails with EBADF and throws.
    LineSocket socket(lines);
    EXPECT_EQ(libstdtest::message_of([&] { socket.send_line("x"); }),
              "While writing to socket: Bad file descriptor.");
}

// ---------------------------------------------------------------------------
// Connecting

TEST(STDSocket, AHostOfDigitsAndDotsMustBeFourNumbersUpTo255)
{
    // Text of only digits and dots must be four dot-separated numbers, each at most 255. Any other
    // such text throws, and fd stays -1.
    for (const char *host : {"10.0.0", "10.0.0.300", "1.2.3.4.5", "10..0.1", "10", "1.2.3.", ".1.2.3", "256.0.0.1",
                             "1.2.3.4."}) {
        SCOPED_TRACE(host);
        Lines lines;
        LineSocket socket(lines);
        EXPECT_EQ(libstdtest::message_of([&] { socket.connect(host, 9); }),
                  std::string("Invalid IP address `") + host + "'.");
        EXPECT_EQ(socket.fd(), -1);
    }
}

TEST(STDSocket, AnyOtherHostIsResolvedByName)
{
    // A name that begins with digits and a dot is a name all the same.
    for (const char *host : {"no-such-host.invalid", "0.no-such-host.invalid"}) {
        SCOPED_TRACE(host);
        Lines lines;
        LineSocket socket(lines);
        testing::internal::CaptureStderr();
        // A name that fails to resolve is not an exception: connect writes a gethostbyname message
        // to stderr and returns false. The names sit under the reserved .invalid domain, which
        // never resolves.
        EXPECT_FALSE(socket.connect(host, 9));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("gethostbyname: ", 0), 0u) << said;
        EXPECT_EQ(socket.fd(), -1);
    }
}

TEST(STDSocket, AConnectionRefusedIsAnError)
{
    Lines heard;
    uint16_t port;
    {
        // The server is opened and destroyed inside this block, so its port was bound a moment ago
        // but nothing listens on it now.
        EchoServer gone(heard);
        gone.open();
        port = gone.port();
    }
    Lines lines;
    LineSocket socket(lines);
    EXPECT_EQ(libstdtest::message_of([&] { socket.connect("127.0.0.1", port); }),
              "While connecting to `127.0.0.1': Connection refused.");
    EXPECT_EQ(socket.fd(), -1);
}

TEST(STDSocket, ClientsAndServerTalkOverTheLoopback)
{
    initialize();
    STDEventLoop loop;
    Lines heard;
    auto *server = new EchoServer(heard);
    server->open();
    ASSERT_NE(server->port(), 0);
    int closed = 0;
    // Each server-side connection reports here as it is destroyed, and the loop quits after the
    // second one.
    server->on_connection_destroyed = [&] {
        if (++closed == 2) loop.quit();
    };
    loop.add_source(server);
    bool expired = false;
    loop.add_source(new eventtest::Watchdog(expired));

    struct Client {
        const char *host;
        Lines sent;
        Lines replies;
    };
    Client clients[] = {{"127.0.0.1", {"a", "b"}, {}}, {"localhost", {"c"}, {}}};
    for (Client &c : clients) {
        auto *socket = new LineSocket(c.replies);
        ASSERT_TRUE(socket->connect(c.host, server->port()));
        EXPECT_EQ(socket->connected, 1);
        // Done once every line has come back: the server side then sees
        // the connection close.
        socket->on_line = [expected = c.sent.size(), &replies = c.replies](LineSocket &self, const std::string &) {
            // handle_line stores the reply before calling this, so the size reaches the number of
            // lines sent exactly on the last echo.
            if (replies.size() == expected) self.disconnect();
        };
        loop.add_source(socket);
        for (const std::string &line : c.sent) socket->send_line(line);
    }
    loop.run();
    EXPECT_FALSE(expired);
    EXPECT_EQ(server->connections, 2);
    EXPECT_EQ(clients[0].replies, (Lines{"echo a", "echo b"}));
    EXPECT_EQ(clients[1].replies, (Lines{"echo c"}));
    // The two connections are served in no fixed order, so the lines heard are sorted before the
    // comparison.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (Lines{"a", "b", "c"}));
}

TEST(STDSocket, NamesAreResolvedSafelyFromSeveralThreads)
{
    Lines heard;
    EchoServer server(heard);  // connections wait in its backlog of 16
    server.open();
    std::vector<std::thread> threads;
    std::vector<int> connected(4, 0);
    for (int &ok : connected) {
        // Each thread resolves "localhost" and connects with its own socket, writing only its own
        // flag. Joining the threads makes the flags safe to read.
        threads.emplace_back([&ok, port = server.port()] {
            Lines lines;
            LineSocket socket(lines);
            ok = socket.connect("localhost", port) ? 1 : 0;
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(connected, std::vector<int>(4, 1));
}

// ---------------------------------------------------------------------------
// Server

TEST(STDServerSocketImplementation, APortInUseCannotBeBound)
{
    Lines heard;
    EchoServer first(heard);
    first.open();
    // OnPort makes no connections; it is only there to bind a chosen port.
    struct OnPort : STDServerSocketImplementation {
        explicit OnPort(uint16_t port) : STDServerSocketImplementation(port) {}
        STDEventSource *make_connection(int32_t) override { return nullptr; }
    };
    OnPort taken(first.port());
    // Binding fails because first already holds the port. Afterwards the server has no descriptor
    // and a mask of 0.
    EXPECT_EQ(libstdtest::message_of([&] { taken.open(); }),
              "While binding a server-socket: Address already in use.");
    EXPECT_EQ(taken.fd(), -1);
    EXPECT_EQ(taken.mask(), 0u);
}

TEST(STDServerSocketImplementation, ListeningPausesWhileAcceptFailsForWantOfDescriptors)
{
    initialize();
    STDEventLoop loop;
    Lines heard;
    auto *server = new EchoServer(heard);
    server->open();
    loop.add_source(server);
    Lines lines;
    LineSocket client(lines);
    ASSERT_TRUE(client.connect("127.0.0.1", server->port()));

    // No descriptor can be made while the limit lies at the lowest free one.
    rlimit saved{};
    // dup(0) returns the lowest free descriptor number, and closing it makes that number the soft
    // limit, so accept cannot create a descriptor. The old limit is restored right after the one
    // failed on_readable.
    getrlimit(RLIMIT_NOFILE, &saved);
    const int lowest = dup(0);
    close(lowest);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    server->on_readable();
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(server->connections, 0);
    EXPECT_EQ(server->mask(), 0u);  // the loop polls it for nothing meanwhile
    int64_t timeout = -1;
    // While listening is paused, prepare returns false and sets a timeout between 1 and 100.
    EXPECT_FALSE(server->prepare(timeout));
    EXPECT_GT(timeout, 0);
    EXPECT_LE(timeout, 100);

    // Once the pause is over it listens again and takes the connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each pass sleeps for that timeout and asks prepare again, for at most 30 seconds, until the
    // mask returns.
    while (server->mask() == 0 && std::chrono::steady_clock::now() < deadline) {
        poll(nullptr, 0, static_cast<int>(timeout));
        server->prepare(timeout);
    }
    EXPECT_EQ(server->mask(), 13u);
    server->on_readable();
    EXPECT_EQ(server->connections, 1);
}
