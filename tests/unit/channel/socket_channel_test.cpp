// HdlSocketChannel over real loopback sockets: the read-ahead (counting receive calls at the
// platform layer), connect retries, closed connections, server mode and the error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "channel/socket_channel.h"
#include "channel_test_util.h"
#include "peer/transport.h"

namespace numeko {

using namespace channel_test;

namespace {

// Loopback address used as the client's target, the server's bind address and the address a server
// expects back from acceptedAddress.
const uint32_t kLoopback = platform::makeAddress(127, 0, 0, 1);

// A client channel connected to a peer socket.
struct Connected {
    // Listens on a port of its own choosing; the client built below connects to listener.port().
    peer::TcpListener listener;
    std::unique_ptr<HdlSocketChannel> client;
    std::unique_ptr<peer::SocketStream> server;

    // Connect and accept run one after the other on a single thread: the listener already listens,
    // so the client's connect completes from the pending queue and accept then takes that
    // connection.
    Connected() {
        client = std::make_unique<HdlSocketChannel>(kLoopback, listener.port(), ClientMode::Client);
        client->connect();
        server = listener.accept();
    }
    void serverSends(const Bytes& bytes) { server->writeAll(bytes.data(), bytes.size()); }
    // Reads exactly count bytes through the channel, so bytes the channel already holds in its
    // read-ahead are handed out first.
    Bytes clientReads(int32_t count) {
        Bytes bytes(count);
        client->receive(bytes.data(), count);
        return bytes;
    }
};

// Bytes first, first+1, ... cut to 8 bits, so sequence(4, 1) is {1, 2, 3, 4} and sequence(3150)
// wraps back to 0 at index 256.
Bytes sequence(size_t count, uint8_t first = 0) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// Waits until the kernel holds at least count bytes for the client, so a read sees them at once.
void settle() {
    // A fixed 30 ms pause with no check of what arrived; on loopback the bytes written before it
    // are expected to be in by then, so a single receive can take them all.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

}  // namespace

// Ten bytes are waiting before the first read: the 1-byte read makes one receive that takes all
// ten and keeps 9, and the reads of 4 and 5 that follow (1 + 4 + 5 = 10) are served from there
// without another receive.
TEST(SocketChannel, SmallReadsAreServedFromOneReceive) {
    Connected c;
    c.serverSends(sequence(10));
    settle();
    // The receive counter is process-wide, so the test checks a difference rather than an absolute
    // count.
    const uint64_t before = platform::receiveCallCount();
    EXPECT_EQ(c.clientReads(1), sequence(1));
    EXPECT_EQ(c.client->readAheadCount(), 9);
    EXPECT_EQ(c.clientReads(4), sequence(4, 1));
    // The position counts bytes used from the 9 held, 4 after this read; once all 9 are used, both
    // position and count drop back to 0.
    EXPECT_EQ(c.client->readAheadPosition(), 4);
    EXPECT_EQ(c.clientReads(5), sequence(5, 5));
    EXPECT_EQ(platform::receiveCallCount() - before, 1u);
    EXPECT_EQ(c.client->readAheadPosition(), 0);
    EXPECT_EQ(c.client->readAheadCount(), 0);
}

// The 1-byte read takes all 101 waiting bytes and keeps 100; the 3000-byte read then uses those
// 100 before going to the socket, and 3150 - 1 - 3000 = 149 bytes remain for the last read.
TEST(SocketChannel, LargeReadTakesTheReadAheadThenTheRestDirectly) {
    Connected c;
    const Bytes all = sequence(3150);
    c.serverSends(Bytes(all.begin(), all.begin() + 101));
    settle();
    EXPECT_EQ(c.clientReads(1), Bytes{0});
    EXPECT_EQ(c.client->readAheadCount(), 100);
    c.serverSends(Bytes(all.begin() + 101, all.end()));
    settle();
    // 100 bytes come from the read-ahead and the other 2900 from the socket.
    EXPECT_EQ(c.clientReads(3000), Bytes(all.begin() + 1, all.begin() + 3001));
    // The surplus of the last receive waits in the read-ahead.
    EXPECT_EQ(c.clientReads(149), Bytes(all.begin() + 3001, all.end()));
}

// Expected layout, 5017 bytes: type byte 0x19 at 0, a 32-bit length at 1 to 4, the 10 text bytes
// at 5, the 5000 block bytes at 15 and the 16-bit value at 5015; text and block stay alive until
// send() has written them.
TEST(SocketChannel, AMessageGoesOutWholeWithItsReferencedBlocks) {
    Connected c;
    const std::string text = "referenced";
    const Bytes block = sequence(5000);
    c.client->appendUint8(0x19);
    c.client->appendString32Ref(text);
    c.client->appendBlockRef(block.data(), static_cast<uint32_t>(block.size()));
    c.client->appendUint16(0x1234);
    c.client->send();
    // send() leaves nothing queued: the used size is back to 0.
    EXPECT_EQ(c.client->sendUsed(), 0u);
    Bytes received(1 + 4 + text.size() + block.size() + 2);
    c.server->readExact(received.data(), received.size());
    EXPECT_EQ(received[0], 0x19);
    // Only the first of the four length bytes is checked, and it holds the whole length, 10.
    EXPECT_EQ(received[1], text.size());
    EXPECT_EQ(std::string(received.begin() + 5, received.begin() + 5 + text.size()), text);
    EXPECT_EQ(Bytes(received.begin() + 15, received.begin() + 15 + 5000), block);
    // 0x1234 goes low byte first: 0x34, then 0x12.
    EXPECT_EQ(received[5015], 0x34);
    EXPECT_EQ(received[5016], 0x12);
}

// Two bytes arrive, then the end of the stream, while the client wants four, so the read fails
// instead of returning short.
TEST(SocketChannel, PeerClosingDuringAReadIsAClosedConnection) {
    Connected c;
    c.serverSends({1, 2});
    c.server->close();
    EXPECT_EQ(failureOf([&] { c.clientReads(4); }),
              "Socket connection was closed by the other side");
}

// The probe listener takes a free port and releases it at the end of this block, so nothing
// listens there and each connect is refused with 10061.
TEST(SocketChannel, RefusedConnectIsTriedSevenTimesThenReported) {
    uint16_t port;
    {
        peer::TcpListener probe;
        port = probe.port();
    }
    HdlSocketChannel channel(kLoopback, port, ClientMode::Client);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { channel.connect(); }),
              "connect() failed: Sock Failure ID =10061 Connection refused\n");
    // Six pauses of 50 ms between the seven attempts.
    EXPECT_GE(secondsSince(start), 0.29);
    // The upper bound shows the refusals come back at once, not after a system connect time-out.
    EXPECT_LT(secondsSince(start), 5.0);
}

namespace {

// A client channel whose connect attempts end as scripted (the last outcome repeats).
class ScriptedConnect : public HdlSocketChannel {
  public:
    // Port 1 is never reached: connectAttempt below replaces the real attempt with the scripted
    // codes, 0 meaning success as in the first test case.
    explicit ScriptedConnect(std::vector<int> outcomes)
        : HdlSocketChannel(kLoopback, 1, ClientMode::Client), outcomes_(std::move(outcomes)) {}
    // Number of connectAttempt calls made, read by the test after connect() returns or fails.
    int attempts = 0;

  protected:
    // Clamps the index to the last outcome, so {10061} answers 10061 on every attempt; outcomes
    // must not be empty.
    int connectAttempt(platform::SocketHandle) override {
        const size_t next = std::min(size_t(attempts), outcomes_.size() - 1);
        ++attempts;
        return outcomes_[next];
    }

  private:
    std::vector<int> outcomes_;
};

}  // namespace

// Only 10061 leads to another attempt, up to seven in all: {10061, 10061, 0} succeeds on the
// third, while 10060 or 10051 ends the connect at the attempt that got it, even after an earlier
// refusal.
TEST(SocketChannel, OnlyARefusedConnectIsTriedAgain) {
    // A time-out has already cost the system's whole wait; trying it six more times would keep
    // the simulator for minutes.
    const struct {
        const char* what;
        std::vector<int> outcomes;
        int attempts;
        const char* failure;
    } cases[] = {
        {"refused, then accepted", {10061, 10061, 0}, 3, ""},
        {"refused throughout",
         {10061},
         7,
         "connect() failed: Sock Failure ID =10061 Connection refused\n"},
        {"timed out",
         {10060},
         1,
         "connect() failed: Sock Failure ID =10060 Connection timed out\n"},
        {"timed out after a refusal",
         {10061, 10060},
         2,
         "connect() failed: Sock Failure ID =10060 Connection timed out\n"},
        {"unreachable",
         {10051},
         1,
         "connect() failed: Sock Failure ID =10051 Network is unreachable\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedConnect channel(c.outcomes);
        EXPECT_EQ(failureOf([&] { channel.connect(); }), c.failure);
        EXPECT_EQ(channel.attempts, c.attempts);
    }
}

// keepAliveOf reads the settings back from the connected handle and returns 0 on success; with 10
// s idle, 5 s between probes and 3 probes, a silent peer is given up after about 10 + 3 × 5 = 25
// s.
TEST(SocketChannel, TheConnectionToTheServerProbesAnIdlePeer) {
    // A host that vanished without a word would otherwise keep a call waiting for ever.
    Connected c;
    platform::KeepAlive keepAlive;
    ASSERT_EQ(platform::keepAliveOf(c.client->connectedHandle(), keepAlive), 0);
    EXPECT_TRUE(keepAlive.on);
#ifndef _WIN32
    // Windows cannot read its keepalive times back.
    EXPECT_EQ(keepAlive.idleSeconds, 10u);
    EXPECT_EQ(keepAlive.intervalSeconds, 5u);
    EXPECT_EQ(keepAlive.count, 3u);
#endif
}

// Port 0 lets the system pick; the channel binds and listens when built, since the client connects
// before accept is called, and port() reports the chosen port.
TEST(SocketChannel, ServerModeOnPortZeroReportsTheChosenPort) {
    HdlSocketChannel server(kLoopback, 0, ClientMode::Server);
    ASSERT_NE(server.port(), 0);
    auto client = peer::connectTcp(kLoopback, server.port());
    server.accept();
    EXPECT_EQ(server.acceptedAddress(), kLoopback);
    const Bytes hello = {7, 8, 9};
    client->writeAll(hello.data(), hello.size());
    Bytes got(3);
    server.receive(got.data(), 3);
    EXPECT_EQ(got, hello);
}

// The first client sends 8 bytes and one readUint8 leaves the rest in the read-ahead; the second
// connection's first byte must read as 'q', not as the first client's leftover 3, so disconnect or
// accept must drop what was read ahead.
TEST(SocketChannel, EveryAcceptedConnectionStartsWithAnEmptyReadAhead) {
    HdlSocketChannel server(kLoopback, 0, ClientMode::Server);
    {
        auto first = peer::connectTcp(kLoopback, server.port());
        const Bytes bytes = {'e', 3, 0, 0, 0, 'a', 'b', 'c'};
        first->writeAll(bytes.data(), bytes.size());
        server.accept();
        settle();
        EXPECT_EQ(server.readUint8(), 'e');
        EXPECT_GT(server.readAheadCount(), 0);
        server.disconnect();
    }
    auto second = peer::connectTcp(kLoopback, server.port());
    const uint8_t kind = 'q';
    second->writeAll(&kind, 1);
    server.accept();
    EXPECT_EQ(server.readUint8(), 'q');
}

TEST(SocketChannel, ModeRule) {
    // Building a client channel does not connect, so port 1 is only a target that is never used.
    HdlSocketChannel client(kLoopback, 1, ClientMode::Client);
    HdlSocketChannel server(kLoopback, 0, ClientMode::Server);
    EXPECT_EQ(failureOf([&] { client.accept(); }),
              "Cannot accept when channel is in Client Mode\n");
    EXPECT_EQ(failureOf([&] { server.connect(); }),
              "Cannot use connect when channel is in Server Mode\n");
}

// Binding happens while the channel is built, so the second channel fails in its constructor on
// the port the first one holds.
TEST(SocketChannel, BindingAPortInUseIsReported) {
    HdlSocketChannel first(kLoopback, 0, ClientMode::Server);
    EXPECT_EQ(
        failureOf([&] { HdlSocketChannel second(kLoopback, first.port(), ClientMode::Server); }),
        "bind() failed: Sock Failure ID =10048 Address already in use\n");
}

// The 50 ms pause gives the waiter time to block in accept; the sentinel only shows the thread
// ended, since any outcome text, even the empty one of a normal return, differs from it.
TEST(SocketChannel, InterruptEndsABlockedAccept) {
    HdlSocketChannel server(kLoopback, 0, ClientMode::Server);
    std::string failure = "not returned";
    std::thread waiter([&] { failure = failureOf([&] { server.accept(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    server.interrupt();
    waiter.join();
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_NE(failure, "not returned");
    server.close();
}

// A line is the prefix, a space, "Sock Failure ID =", the code, a space, the text and a newline;
// an empty or null prefix drops itself and its space, a prefix ending in a space gives two, and
// codes without a text, such as 12345 and 10072, read Unknown error.
TEST(SocketErrorText, Lines) {
    struct Case {
        const char* prefix;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"connect() failed:", 10061,
         "connect() failed: Sock Failure ID =10061 Connection refused\n"},
        {"socket() failed: ", 10024,
         "socket() failed:  Sock Failure ID =10024 Too many open sockets\n"},
        {"Socket Receive Failed", 10054,
         "Socket Receive Failed Sock Failure ID =10054 Connection reset by peer\n"},
        {"", 0, "Sock Failure ID =0 No error\n"},
        {nullptr, 11004, "Sock Failure ID =11004 No host data of that type was found\n"},
        {"x", 12345, "x Sock Failure ID =12345 Unknown error\n"},
        {"x", 10072, "x Sock Failure ID =10072 Unknown error\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(socketErrorText(c.prefix, c.code), c.line);
    }
}

#ifndef _WIN32
// The system's error numbers as the channels report them: the WinSock number of the same failure,
// or one that no WinSock failure has, never the number of another failure.
TEST(SocketErrorText, SystemErrorNumbers) {
    struct Case {
        int error;
        int code;
        const char* text;
    };
    // EPIPE shares 10054 with ECONNRESET; errno values with no WinSock match become
    // kSockUnmappedBase + errno, which the text routine calls Unknown error.
    const Case cases[] = {
        {ECONNREFUSED, 10061, "Connection refused"},
        {ETIMEDOUT, 10060, "Connection timed out"},
        {ECONNRESET, 10054, "Connection reset by peer"},
        {EPIPE, 10054, "Connection reset by peer"},
        {EADDRINUSE, 10048, "Address already in use"},
        {EINTR, 10004, "Interrupted system call"},
        {EPROTO, platform::kSockUnmappedBase + EPROTO, "Unknown error"},
        {ENODATA, platform::kSockUnmappedBase + ENODATA, "Unknown error"},
        {ENOSTR, platform::kSockUnmappedBase + ENOSTR, "Unknown error"},
        {EXFULL, platform::kSockUnmappedBase + EXFULL, "Unknown error"},
        {EIO, platform::kSockUnmappedBase + EIO, "Unknown error"},
    };
    for (const Case& c : cases) {
        // Each system error goes through the mapping and then the same text routine the channels
        // use for their messages.
        const int code = platform::socketErrorFromErrno(c.error);
        EXPECT_EQ(code, c.code) << c.error;
        EXPECT_EQ(socketErrorText(nullptr, code),
                  "Sock Failure ID =" + std::to_string(c.code) + " " + c.text + "\n")
            << c.error;
    }
}
#endif

}  // namespace numeko
