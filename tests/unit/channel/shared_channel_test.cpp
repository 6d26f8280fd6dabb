// HdlSharedChannel over real named pipes: path, not-found and busy texts, a message through the
// pipe, a peer closing, and a blocked accept ended from another thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "channel/shared_channel.h"
#include "channel_test_util.h"
#include "peer/transport.h"
#include "platform/syserror.h"

namespace numeko {

using namespace channel_test;

namespace {

// Connects a client while the server waits for it on another thread, as a server would.
void connectPair(HdlSharedChannel& server, HdlSharedChannel& client) {
    std::thread acceptor([&] { server.accept(); });
    client.connect();
    acceptor.join();
}

const std::string kConnectFailed = "Error connecting to shared pipe: ";
const std::string kBusyTail =
    "\nServer was busy, only a single instance shared memory instance is supported\n";
}  // namespace

TEST(SharedChannel, PipePathOfTheFixedIdentifier) {
    HdlSharedChannel channel("C249D941-A976-95b1-A59A-FCEB72253D92", ClientMode::Client);
    EXPECT_EQ(channel.pipePath(), "\\\\.\\pipe\\C249D941-A976-95b1-A59A-FCEB72253D92");
    EXPECT_EQ(channel.pipePath().size(), 45u);
    EXPECT_TRUE(channel.hasName("C249D941-A976-95b1-A59A-FCEB72253D92"));
    EXPECT_FALSE(channel.hasName("c249d941-a976-95b1-a59a-fceb72253d92"));
}

TEST(SharedChannel, ConnectWithoutAServerIsFileNotFound) {
    HdlSharedChannel channel(uniquePipeName("none"), ClientMode::Client);
    EXPECT_EQ(failureOf([&] { channel.connect(); }),
              kConnectFailed + platform::systemErrorText(platform::kErrorFileNotFound));
}

TEST(SharedChannel, ASecondClientFindsTheSingleInstanceBusy) {
    const std::string name = uniquePipeName("busy");
    HdlSharedChannel server(name, ClientMode::Server);
    HdlSharedChannel first(name, ClientMode::Client);
    connectPair(server, first);
    HdlSharedChannel second(name, ClientMode::Client);
    const std::string failure = failureOf([&] { second.connect(); });
    ASSERT_GE(failure.size(), kConnectFailed.size() + kBusyTail.size()) << failure;
    EXPECT_EQ(failure.substr(0, kConnectFailed.size()), kConnectFailed);
    EXPECT_EQ(failure.substr(failure.size() - kBusyTail.size()), kBusyTail);
}

TEST(SharedChannel, MessagesBothWaysAndEmptyReferenceSegments) {
    const std::string name = uniquePipeName("message");
    HdlSharedChannel server(name, ClientMode::Server);
    HdlSharedChannel client(name, ClientMode::Client);
    connectPair(server, client);
    const Bytes block = {9, 8, 7};
    client.appendUint8(0x19);
    client.appendBlockRef(block.data(), 0);
    client.appendBlockRef(block.data(), 3);
    client.appendUint32(0x01020304);
    // The send waits until the other side has read everything: read on a thread of its own.
    Bytes got(8);
    std::thread reader([&] { server.receive(got.data(), 8); });
    client.send();
    reader.join();
    EXPECT_EQ(client.sendUsed(), 0u);
    EXPECT_EQ(got, (Bytes{0x19, 9, 8, 7, 4, 3, 2, 1}));
    server.appendUint8(0xC9);
    server.send();
    EXPECT_EQ(client.readUint8(), 0xC9);
}

TEST(SharedChannel, ServerAcceptsAgainAfterDisconnect) {
    const std::string name = uniquePipeName("again");
    HdlSharedChannel server(name, ClientMode::Server);
    for (uint8_t round = 1; round <= 3; ++round) {
        // A dropped instance takes its next client only once the server waits again.
        std::thread acceptor([&] { server.accept(); });
        auto client = peer::openPipe(name);
        acceptor.join();
        client->writeAll(&round, 1);
        EXPECT_EQ(server.readUint8(), round);
        server.disconnect();
        EXPECT_EQ(client->readSome(&round, 1), 0u) << "the client sees the drop";
    }
}

TEST(SharedChannel, PeerClosingDuringAReadIsReported) {
    const std::string name = uniquePipeName("closing");
    HdlSharedChannel server(name, ClientMode::Server);
    std::thread acceptor([&] { server.accept(); });
    auto client = peer::openPipe(name);
    acceptor.join();
    const uint8_t one = 1;
    client->writeAll(&one, 1);
    client->close();
    Bytes got(4);
    EXPECT_EQ(failureOf([&] { server.receive(got.data(), 4); }),
              platform::systemErrorText(platform::kErrorBrokenPipe));
}

TEST(SharedChannel, InterruptEndsABlockedAcceptFromAnotherThread) {
    HdlSharedChannel server(uniquePipeName("interrupt"), ClientMode::Server);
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

TEST(SharedChannel, ModeRule) {
    HdlSharedChannel client(uniquePipeName("mode"), ClientMode::Client);
    HdlSharedChannel server(uniquePipeName("mode"), ClientMode::Server);
    EXPECT_EQ(failureOf([&] { client.accept(); }),
              "Cannot accept when channel is in Client Mode\n");
    EXPECT_EQ(failureOf([&] { server.connect(); }),
              "Cannot use connect when channel is in Server Mode\n");
}

TEST(SharedChannel, AMessageLeftByAClientGoneBeforeTheWaitIsStillRead) {
    // The server connects, writes a whole command and closes before the server thread has come
    // back to its wait: the command is there to be read, and the instance serves the next client.
    const std::string name = uniquePipeName("early");
    HdlSharedChannel server(name, ClientMode::Server);
    const Bytes message = {0x65, 3, 0, 0, 0, 'a', 'b', 'c'};
    std::thread client([&] {
        // Where the open waits for the server's wait, this runs alongside the accept below.
        auto stream = peer::openPipe(name);
        stream->writeAll(message.data(), message.size());
        stream->close();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(failureOf([&] { server.accept(); }), "");
    Bytes got(message.size());
    EXPECT_EQ(failureOf([&] { server.receive(got.data(), static_cast<int32_t>(got.size())); }), "");
    EXPECT_EQ(got, message);
    client.join();
    server.disconnect();
    std::thread acceptor([&] { server.accept(); });
    auto next = peer::openPipe(name);
    acceptor.join();
    const uint8_t byte = 7;
    next->writeAll(&byte, 1);
    EXPECT_EQ(server.readUint8(), 7);
}

}  // namespace numeko
