// The channel registry against peer servers: one connection per endpoint shared by reference
// count, failed opens with their hints leaving nothing behind, and closeAllChannels.
#include <gtest/gtest.h>

#include <memory>

#include "channel/hdl_channel.h"
#include "channel/registry.h"
#include "channel_test_util.h"
#include "cosim/channel_record.h"
#include "peer/transport_server.h"
#include "platform/syserror.h"
#include "support/fake_hdl_api.h"

namespace numeko {

using namespace channel_test;

namespace {

const uint32_t kLoopback = platform::makeAddress(127, 0, 0, 1);
// Failure texts get a hint appended: kSharedHint for openshared and socketHint, which names the
// port, for opensock.
const std::string kSharedHint = "\nNUMEKO server may not be available, use cosimsrv\n";

std::string socketHint(uint16_t port) {
    return "\nNUMEKO server may not be available, use cosimsrv('socket'," + std::to_string(port) +
           ")\n";
}

// The destructor calls closeAllChannels, so no record or connection carries over from one test to
// the next. api provides the addSignal and stdLogic used in the last test.
class RegistryTest : public ::testing::Test {
  protected:
    ~RegistryTest() override { closeAllChannels(); }
    FakeHdlApiScope api;
};

}  // namespace

// Opening the same address and port twice returns one record with referenceCount 2 over a single
// server connection. The connection only ends when the last reference is closed. waitForEndings(1,
// 50) returning false means nothing ended within 50 ms.
TEST_F(RegistryTest, SameEndpointSharesOneConnection) {
    auto server = peer::PeerServer::tcp();
    ChannelRecord* first = opensock(kLoopback, server->port());
    ChannelRecord* second = opensock(kLoopback, server->port());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->referenceCount, 2);
    EXPECT_EQ(server->connections(), 1u);
    closeChannel(first);
    EXPECT_EQ(openChannelCount(), 1u);
    EXPECT_FALSE(server->waitForEndings(1, 50)) << "the first close keeps the connection";
    closeChannel(second);
    EXPECT_EQ(openChannelCount(), 0u);
    // The peer saw the handshake, the endpoint and the opening byte, then a clean close.
    ASSERT_TRUE(server->waitForEndings(1, 5000));
    EXPECT_EQ(server->endings(), std::vector<std::string>{""});
}

TEST_F(RegistryTest, DifferentPortsAreDifferentConnections) {
    auto one = peer::PeerServer::tcp();
    auto two = peer::PeerServer::tcp();
    ChannelRecord* a = opensock(kLoopback, one->port());
    ChannelRecord* b = opensock(kLoopback, two->port());
    EXPECT_NE(a, b);
    EXPECT_EQ(openChannelCount(), 2u);
    EXPECT_EQ(one->connections(), 1u);
    EXPECT_EQ(two->connections(), 1u);
}

// Three openshared calls with one name share one record. Each closeChannel drops one reference,
// and the record leaves the registry only on the third close.
TEST_F(RegistryTest, SharedChannelLinksShareOneRecord) {
    const std::string name = uniquePipeName("registry");
    auto server = peer::PeerServer::pipe(name);
    ChannelRecord* first = openshared(name);
    ChannelRecord* second = openshared(name);
    ChannelRecord* third = openshared(name);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    EXPECT_EQ(first->referenceCount, 3);
    EXPECT_EQ(server->connections(), 1u);
    closeChannel(first);
    closeChannel(first);
    EXPECT_EQ(openChannelCount(), 1u);
    closeChannel(first);
    EXPECT_EQ(openChannelCount(), 0u);
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

TEST_F(RegistryTest, RefusedOpensCarryTheHintAndLeaveNothing) {
    // The port comes from a listener that is closed again at once, so connecting to it is refused.
    uint16_t port;
    {
        peer::TcpListener probe;
        port = probe.port();
    }
    EXPECT_EQ(failureOf([&] { opensock(kLoopback, port); }),
              "connect() failed: Sock Failure ID =10061 Connection refused\n" + socketHint(port));
    EXPECT_EQ(failureOf([&] { openshared(uniquePipeName("absent")); }),
              "Error connecting to shared pipe: " +
                  platform::systemErrorText(platform::kErrorFileNotFound) + kSharedHint);
    // Neither failed open leaves a record in the registry.
    EXPECT_EQ(openChannelCount(), 0u);
}

// The server answers as another version. Each attempt makes a new connection and fails the same
// way, so a failed open leaves no record for the next open to reuse.
TEST_F(RegistryTest, FailedHandshakeIsReportedAndTheNextOpenStartsAfresh) {
    peer::PeerServerOptions options;
    options.handshake = peer::HandshakeAnswer::OtherVersion;
    auto server = peer::PeerServer::tcp(options);
    const std::string expected =
        "Handshaking with the server failed - Libraries are from different versions\n" +
        socketHint(server->port());
    EXPECT_EQ(failureOf([&] { opensock(kLoopback, server->port()); }), expected);
    EXPECT_EQ(failureOf([&] { opensock(kLoopback, server->port()); }), expected);
    EXPECT_EQ(server->connections(), 2u);
    EXPECT_EQ(openChannelCount(), 0u);
}

// Three opens of each endpoint give two records with count 3 each. closeAllChannels drops both
// whatever their counts, ends both connections and leaves no live handlers in FakeAsyncHost.
TEST_F(RegistryTest, CloseAllChannelsDestroysEveryRecordWhateverItsCount) {
    auto tcp = peer::PeerServer::tcp();
    const std::string name = uniquePipeName("all");
    auto pipe = peer::PeerServer::pipe(name);
    for (int i = 0; i < 3; ++i) {
        opensock(kLoopback, tcp->port());
        openshared(name);
    }
    EXPECT_EQ(openChannelCount(), 2u);
    closeAllChannels();
    EXPECT_EQ(openChannelCount(), 0u);
    EXPECT_TRUE(tcp->waitForEndings(1, 5000));
    EXPECT_TRUE(pipe->waitForEndings(1, 5000));
    EXPECT_EQ(FakeAsyncHost::instance().liveHandlers(), 0u);
}

// closeChannel given a record the registry does not hold, or nullptr, changes nothing; the held
// record keeps its count of 1.
TEST_F(RegistryTest, ClosingARecordTheRegistryDoesNotHoldIsIgnored) {
    auto server = peer::PeerServer::tcp();
    ChannelRecord* held = opensock(kLoopback, server->port());
    ChannelRecord stranger;
    closeChannel(&stranger);
    closeChannel(nullptr);
    EXPECT_EQ(openChannelCount(), 1u);
    EXPECT_EQ(held->referenceCount, 1);
}

namespace {

// Servers that break the connection in the middle of a call, each in its own way.
peer::PeerServerOptions breakingServer() {
    // Each entry maps a function name to a reply handler. The three handlers differ in the reply
    // they drive or send raw and in their closeAfter setting.
    peer::PeerServerOptions options;
    options.functions["hang up"] = [](const peer::Call&, peer::Reply& reply) {
        const uint8_t one = 3;
        reply.drive(1, &one, 1);
        reply.closeAfter = 3;
    };
    options.functions["garble"] = [](const peer::Call&, peer::Reply& reply) {
        reply.end = peer::ReplyEnd::Raw;
        reply.raw = {3, 7};
        reply.closeAfter = 1;
    };
    options.functions["unknown port"] = [](const peer::Call&, peer::Reply& reply) {
        const uint8_t one = 3;
        reply.unchecked = true;
        reply.drive(77, &one, 1);
        reply.closeAfter = 5;
    };
    return options;
}

}  // namespace

// Each case runs for both transports and all three breaking functions. After exchange fails, the
// record is dead. The next open gets a fresh record over a new connection, while the dead record
// stays registered until both of its references are closed.
TEST_F(RegistryTest, ARecordWhoseConnectionFailedIsNeverHandedToANewLink) {
    const SignalHandle y = api->addSignal("/top/y", api->stdLogic());
    for (const bool socket : {true, false}) {
        for (const char* nfunc : {"hang up", "garble", "unknown port"}) {
            SCOPED_TRACE(std::string(socket ? "socket " : "pipe ") + nfunc);
            const std::string name = uniquePipeName("failed");
            auto server = socket ? peer::PeerServer::tcp(breakingServer())
                                 : peer::PeerServer::pipe(name, breakingServer());
            const auto open = [&] {
                return socket ? opensock(kLoopback, server->port()) : openshared(name);
            };
            ChannelRecord* dead = open();
            ASSERT_EQ(open(), dead);  // a second link on the same connection
            // registerPort gives the port number that the callback instance for nfunc is built
            // with; exchange on its key calls the server function.
            const uint32_t port = dead->registerPort(y);
            const uint32_t key = dead->addCallbackInstance(nfunc, {}, {port});
            EXPECT_NE(failureOf([&] { dead->exchange(key, ""); }), "");
            ASSERT_TRUE(server->waitForEndings(1, 5000));

            ChannelRecord* fresh = open();
            EXPECT_NE(fresh, dead);
            EXPECT_EQ(fresh->referenceCount, 1);
            EXPECT_EQ(server->connections(), 2u) << "a new connection with its handshake";
            // The links that hold the dead record keep failing, and give it back as before.
            EXPECT_NE(failureOf([&] { dead->exchange(key, ""); }), "");
            EXPECT_EQ(openChannelCount(), 2u);
            closeChannel(dead);
            closeChannel(dead);
            EXPECT_EQ(openChannelCount(), 1u);
            // Once the dead record is gone, open returns the fresh record and raises its count to
            // 2, which is why it takes two closes to empty the registry.
            EXPECT_EQ(open(), fresh);
            closeChannel(fresh);
            closeChannel(fresh);
            EXPECT_EQ(openChannelCount(), 0u);
        }
    }
}

}  // namespace numeko
