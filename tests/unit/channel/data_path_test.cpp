// The main data path: one write per message on both channel kinds, the shared channel's
// read-ahead, no wait for an acknowledgement between two messages over TCP, small values copied
// into the message, and the reader's bounded polling with the bound the user sets.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "channel/shared_channel.h"
#include "channel/socket_channel.h"
#include "channel_test_util.h"
#include "peer/transport.h"
#include "platform/spin_wait.h"
#include "support/memory_channel.h"

namespace numeko {

using namespace channel_test;

namespace {

// A connected pair of shared channels: the server's end and the client's.
struct SharedPair {
    std::string name = uniquePipeName("data");
    HdlSharedChannel server{name, ClientMode::Server};
    HdlSharedChannel client{name, ClientMode::Client};

    SharedPair() {
        std::thread acceptor([&] { server.accept(); });
        client.connect();
        acceptor.join();
    }
    ~SharedPair() { joinSender(); }
    void joinSender() {
        if (sender_.joinable()) {
            sender_.join();
        }
    }
    // The client's message, read whole by the server on a thread of its own (on Windows a send
    // waits until the other side has read it).
    Bytes clientSendsServerReads(size_t count) {
        Bytes got(count);
        std::thread reader([&] { server.receive(got.data(), int32_t(count)); });
        client.send();
        reader.join();
        return got;
    }
    // Sends without waiting for the server to read; the bytes have arrived when it returns.
    void clientSends(const Bytes& bytes) {
        joinSender();
        client.appendBytes(bytes.data(), uint32_t(bytes.size()));
        sender_ = std::thread([this] { client.send(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    Bytes serverReads(int32_t count) {
        Bytes bytes(static_cast<size_t>(count));
        server.receive(bytes.data(), count);
        return bytes;
    }

  private:
    std::thread sender_;
};

Bytes sequence(size_t count, uint8_t first = 0) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

}  // namespace

TEST(SharedChannel, AMessageOfManySegmentsLeavesInOneWrite) {
    SharedPair pair;
    const Bytes block = sequence(300, 40);
    const std::string text = "name";
    pair.client.appendUint8(0x19);
    pair.client.appendBlockRef(block.data(), uint32_t(block.size()));
    pair.client.appendString32Ref(text);
    pair.client.appendBlockRef(block.data(), 0);
    pair.client.appendUint16(0x1234);
    const uint64_t before = platform::pipeWriteCallCount();
    const Bytes got = pair.clientSendsServerReads(1 + 300 + 4 + 4 + 2);
    EXPECT_EQ(platform::pipeWriteCallCount() - before, 1u);
    Bytes expected = {0x19};
    expected.insert(expected.end(), block.begin(), block.end());
    expected.insert(expected.end(), {4, 0, 0, 0, 'n', 'a', 'm', 'e', 0x34, 0x12});
    EXPECT_EQ(got, expected);

    // A later, smaller message reuses the gathering space and also leaves in one write.
    pair.client.appendUint8(7);
    pair.client.appendBlockRef(block.data(), 2);
    EXPECT_EQ(pair.clientSendsServerReads(3), (Bytes{7, 40, 41}));
    EXPECT_EQ(platform::pipeWriteCallCount() - before, 2u);
}

TEST(SharedChannel, SmallReadsAreServedFromOneRead) {
    SharedPair pair;
    pair.clientSends(sequence(10));
    const uint64_t before = platform::pipeReadCallCount();
    EXPECT_EQ(pair.serverReads(1), sequence(1));
    EXPECT_EQ(pair.server.readAheadCount(), 9);
    EXPECT_EQ(pair.server.readUint32(), 0x04030201u);
    EXPECT_EQ(pair.server.readAheadPosition(), 5);
    EXPECT_EQ(pair.serverReads(5), sequence(5, 5));
    EXPECT_EQ(platform::pipeReadCallCount() - before, 1u);
    EXPECT_EQ(pair.server.readAheadPosition(), 0);
    EXPECT_EQ(pair.server.readAheadCount(), 0);
}

TEST(SharedChannel, LargeReadTakesTheReadAheadThenTheRestDirectly) {
    SharedPair pair;
    const Bytes all = sequence(5150);
    pair.clientSends(Bytes(all.begin(), all.begin() + 101));
    EXPECT_EQ(pair.serverReads(1), Bytes{0});
    EXPECT_EQ(pair.server.readAheadCount(), 100);
    pair.clientSends(Bytes(all.begin() + 101, all.end()));
    EXPECT_EQ(pair.serverReads(5000), Bytes(all.begin() + 1, all.begin() + 5001));
    EXPECT_EQ(pair.serverReads(149), Bytes(all.begin() + 5001, all.end()));
    EXPECT_EQ(pair.server.readAheadCount(), 0);
}

TEST(SharedChannel, AServerChannelStartsEveryClientWithAnEmptyReadAhead) {
    SharedPair pair;
    pair.clientSends({1, 2, 3});
    EXPECT_EQ(pair.serverReads(1), Bytes{1});
    pair.server.disconnect();
    pair.joinSender();
    pair.client.disconnect();
    // The next client, with the patience of a real one for an instance between two clients.
    std::thread acceptor([&] { pair.server.accept(); });
    auto next = peer::openPipe(pair.name);
    acceptor.join();
    EXPECT_EQ(pair.server.readAheadCount(), 0);
    const uint8_t nine = 9;
    next->writeAll(&nine, 1);
    EXPECT_EQ(pair.serverReads(1), Bytes{9});
}

// Two messages in a row before an answer, as a call's declarations and values once were: with
// Nagle's algorithm on, the second waits for the delayed acknowledgement of the first (40 ms).
TEST(SocketChannel, TwoMessagesInARowDoNotWaitForTheAcknowledgement) {
    peer::TcpListener listener;
    HdlSocketChannel client(peer::loopbackAddress(), listener.port(), ClientMode::Client);
    client.connect();
    std::unique_ptr<peer::SocketStream> server = listener.accept();
    ASSERT_NE(server, nullptr);
    constexpr int kRounds = 20;
    std::thread echo([&] {
        char request[2];
        for (int round = 0; round < kRounds; ++round) {
            server->readExact(request, 2);
            server->writeAll("k", 1);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        client.appendUint8(1);
        client.send();
        client.appendUint8(2);
        client.send();
        EXPECT_EQ(client.readUint8(), 'k');
    }
    const double seconds = secondsSince(start);
    echo.join();
    // Stalls would add up to about 800 ms; unstalled rounds take well under 1 ms each.
    EXPECT_LT(seconds, 0.3);
}

TEST(MessageBuffer, SmallValuesAreCopiedAndLargeOnesReferencedWithTheSameBytes) {
    struct Case {
        uint32_t length;
        bool referenced;
    };
    const Case cases[] = {{0, false},
                          {1, false},
                          {HdlChannel::kValueCopyLimit, false},
                          {HdlChannel::kValueCopyLimit + 1, true},
                          {4096, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes value = sequence(c.length, 3);
        MemoryChannel channel;
        channel.appendUint8(25);
        channel.appendValue(value.data(), c.length);
        const std::vector<SendSegment>& segments = channel.gatherList();
        if (c.referenced) {
            ASSERT_EQ(segments.size(), 2u);
            EXPECT_EQ(segments[1].data, reinterpret_cast<const char*>(value.data()));
        } else {
            ASSERT_EQ(segments.size(), 1u);
            EXPECT_EQ(segments[0].length, 1 + c.length);
        }
        channel.send();
        Bytes expected = {25};
        expected.insert(expected.end(), value.begin(), value.end());
        EXPECT_EQ(channel.allSent(), expected);
    }
}

TEST(SpinWait, TheBoundFromItsText) {
    struct Case {
        const char* text;
        std::optional<uint32_t> microseconds;  // nothing: the adaptive bound
    };
    const std::optional<uint32_t> adaptive;
    const Case cases[] = {
        {nullptr, adaptive}, {"", adaptive},        {"0", 0u},
        {"25", 25u},         {"1000000", 1000000u}, {"99999999999", 1000000u},
        {"-5", adaptive},    {"12us", adaptive},    {" 7", adaptive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(unset)" : c.text);
        EXPECT_EQ(platform::parseSpinMicroseconds(c.text), c.microseconds);
    }
}

TEST(SpinWait, OffNeverPolls) {
    platform::SpinWait spin(0u);
    int tries = 0;
    EXPECT_FALSE(spin.poll([&] { return ++tries, true; }));
    EXPECT_EQ(tries, 0);
    EXPECT_FALSE(spin.enabled());
}

TEST(SpinWait, AnAnswerWithinTheBoundIsTakenAndEndsThePolling) {
    platform::SpinWait spin(100000u, 2);
    int tries = 0;
    if (spin.poll([&] { return ++tries == 3; })) {
        EXPECT_EQ(tries, 3);
        // An answer is never a miss; a loaded machine may still have taken a yield for long.
        EXPECT_NE(spin.policy().reason(), platform::SpinPolicy::Reason::Missed);
    } else {
        // Only a yield that gave the processor away ends polling before the bound.
        spin.blockEnded();
        EXPECT_EQ(spin.policy().reason(), platform::SpinPolicy::Reason::Busy);
    }
}

// A try that took longer than the stolen limit means another process had the processor; polling,
// whose yields could each hand it away for a time slice, pauses. The answer is still used.
TEST(SpinWait, LosingTheProcessorPausesPolling) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        platform::SpinWait spin(5000u, 2);
        int tries = 0;
        EXPECT_EQ(spin.poll([&] {
            if (++tries == 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return tries == 2 && answered;
        }),
                  answered);
        if (!answered) {
            spin.blockEnded();
        }
        EXPECT_EQ(tries, 2);
        EXPECT_EQ(spin.policy().reason(), platform::SpinPolicy::Reason::Busy);
        EXPECT_EQ(spin.policy().callsToSkip(), platform::SpinPolicy::kBusyFirstPause);
    }
}

}  // namespace numeko
