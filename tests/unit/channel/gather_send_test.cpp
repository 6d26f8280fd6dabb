// The platform's gather send: every byte of many segments (more than one slice of the vector it
// builds, empty ones among them, more than the socket buffer takes at once) arrives in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "channel/hdl_channel.h"
#include "peer/transport.h"
#include "platform/socket.h"

namespace {

TEST(GatherSend, ManySegmentsArriveWholeAndInOrder) {
    ASSERT_EQ(platform::startSocketLayer(), 0);
    peer::TcpListener listener;
    platform::SocketHandle client = platform::kInvalidSocket;
    ASSERT_EQ(platform::createSocket(client), 0);
    ASSERT_EQ(platform::connectSocket(client, peer::loopbackAddress(), listener.port()), 0);
    std::unique_ptr<peer::SocketStream> server = listener.accept();
    ASSERT_NE(server, nullptr);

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
    for (const std::vector<char>& bytes : storage) {
        segments.push_back(SendSegment{static_cast<uint32_t>(bytes.size()), bytes.data()});
    }

    std::vector<char> received(expected.size());
    std::thread reader([&] { server->readExact(received.data(), received.size()); });
    EXPECT_EQ(platform::sendSegments(client, segments.data(), segments.size()), 0);
    reader.join();
    EXPECT_TRUE(received == expected);
    platform::closeSocket(client);
    platform::cleanupSocketLayer();
}

}  // namespace
