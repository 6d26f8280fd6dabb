// The platform's gather send: every byte of many segments (more than one slice of the vector it
// builds, empty ones among them, more than the socket buffer takes at once) arrives in order, and
// a message of many small segments leaves as one write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "channel/hdl_channel.h"
#include "peer/transport.h"
#include "platform/handles.h"

namespace numeko {

namespace {

// A connected pair over loopback: the library's socket as the client, the peer's as the server.
class GatherSend : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library.started());
        listener = std::make_unique<peer::TcpListener>();
        platform::SocketHandle created = platform::kInvalidSocket;
        ASSERT_EQ(platform::createSocket(created), 0);
        client.reset(created);
        ASSERT_EQ(platform::connectSocket(client.get(), peer::loopbackAddress(), listener->port()),
                  0);
        server = listener->accept();
        ASSERT_NE(server, nullptr);
    }

    platform::SocketLibrary library;
    std::unique_ptr<peer::TcpListener> listener;
    platform::Socket client;
    std::unique_ptr<peer::SocketStream> server;
};

TEST_F(GatherSend, ManySegmentsArriveWholeAndInOrder) {
    // 1000 segments of 0 to 3000 bytes: about 1.5 MB, far beyond one send's worth.
    std::vector<std::vector<char>> storage;
    std::vector<SendSegment> segments;
    std::vector<char> expected;
    for (uint32_t i = 0; i < 1000; ++i) {
        std::vector<char> bytes((i * 7919u) % 3001u);
        for (size_t k = 0; k < bytes.size(); ++k) {
            bytes[k] = static_cast<char>(i + k);
        }
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        storage.push_back(std::move(bytes));
    }
    segments.reserve(storage.size());
    for (const std::vector<char>& bytes : storage) {
        segments.push_back(SendSegment{static_cast<uint32_t>(bytes.size()), bytes.data()});
    }

    std::vector<char> received(expected.size());
    std::thread reader([&] { server->readExact(received.data(), received.size()); });
    EXPECT_EQ(platform::sendSegments(client.get(), segments.data(), segments.size()), 0);
    reader.join();
    EXPECT_TRUE(received == expected);
}

// 600 one-byte segments with Nagle on, as the library's sockets have it: were the slices sent as
// separate writes, each request would stall for the peer's delayed acknowledgement (about 40 ms).
TEST_F(GatherSend, AMessageOfManySlicesDoesNotWaitForTheAcknowledgement) {
    const std::vector<char> bytes(600, 'x');
    std::vector<SendSegment> segments;
    segments.reserve(bytes.size());
    for (const char& byte : bytes) {
        segments.push_back(SendSegment{1, &byte});
    }
    constexpr int kRounds = 20;
    std::thread echo([&] {
        std::vector<char> request(bytes.size());
        for (int round = 0; round < kRounds; ++round) {
            server->readExact(request.data(), request.size());
            server->writeAll("k", 1);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(platform::sendSegments(client.get(), segments.data(), segments.size()), 0);
        char answer = 0;
        uint32_t got = 0;
        ASSERT_EQ(platform::receiveScatter(client.get(), &answer, 1, nullptr, 0, got), 0);
        ASSERT_EQ(got, 1u);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    echo.join();
    // Stalls would add up to about 800 ms; unstalled rounds take well under 1 ms each.
    EXPECT_LT(elapsed, std::chrono::milliseconds(300));
}

}  // namespace

}  // namespace numeko
