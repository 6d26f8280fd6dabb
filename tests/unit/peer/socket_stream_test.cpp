// The socket stream that waits in slices for a server with work of its own: idle work between
// slices, a watched descriptor that ends a slice early, the system's text in its errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "peer/transport.h"
#include "platform/handles.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Counts its calls; idle raises after `idleLimit` calls when that is not 0.
class CountingWait : public peer::ReadWait {
  public:
    bool spin(const std::function<bool()>& tryOnce) override {
        ++spins;
        return tryOnce();
    }
    void waited(Clock::duration) override { ++waits; }
    int sliceMs() const override { return slice; }
    void idle() override {
        if (++idles == idleLimit) {
            throw std::runtime_error("idle gave up");
        }
    }
    int extraFd() override { return watched; }

    int slice = 20;
    int idleLimit = 0;
    int watched = -1;
    int spins = 0;
    int waits = 0;
    int idles = 0;
};

// A connected pair over loopback: the waiting stream, and a plain one as the other end.
struct Pair {
    explicit Pair(CountingWait*& wait) {
        listener = std::make_unique<peer::TcpListener>();
        numeko::platform::SocketHandle created = numeko::platform::kInvalidSocket;
        EXPECT_EQ(numeko::platform::createSocket(created), 0);
        numeko::platform::Socket socket(created);
        EXPECT_EQ(numeko::platform::connectSocket(socket.get(), peer::loopbackAddress(),
                                                  listener->port()),
                  0);
        client = listener->accept();
        auto owned = std::make_unique<CountingWait>();
        wait = owned.get();
        server = std::make_unique<peer::SocketStream>(std::move(socket), std::move(owned));
    }

    numeko::platform::SocketLibrary library;
    std::unique_ptr<peer::TcpListener> listener;
    std::unique_ptr<peer::SocketStream> client;  // the plain end
    std::unique_ptr<peer::SocketStream> server;  // the waiting end
};

TEST(WaitingSocketStream, DataWithinASliceIsReadWithoutIdleWork) {
    CountingWait* wait = nullptr;
    Pair pair(wait);
    pair.client->writeAll("abc", 3);
    char got[3] = {};
    pair.server->readExact(got, 3);
    EXPECT_EQ(std::string(got, 3), "abc");
    EXPECT_EQ(wait->idles, 0);
}

TEST(WaitingSocketStream, IdleRunsBetweenSlicesUntilDataComes) {
    CountingWait* wait = nullptr;
    Pair pair(wait);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pair.client->writeAll("x", 1);
    });
    char got = 0;
    EXPECT_EQ(pair.server->readSome(&got, 1), 1u);
    writer.join();
    EXPECT_EQ(got, 'x');
    EXPECT_GE(wait->idles, 2);
    EXPECT_EQ(wait->spins, 1);
    EXPECT_EQ(wait->waits, 1);
}

TEST(WaitingSocketStream, WhatIdleRaisesLeavesTheRead) {
    CountingWait* wait = nullptr;
    Pair pair(wait);
    wait->idleLimit = 3;
    char got = 0;
    EXPECT_THROW(pair.server->readSome(&got, 1), std::runtime_error);
    EXPECT_EQ(wait->idles, 3);
}

TEST(WaitingSocketStream, TheEndOfTheStreamReadsAsZero) {
    CountingWait* wait = nullptr;
    Pair pair(wait);
    pair.client->close();
    char got = 0;
    EXPECT_EQ(pair.server->readSome(&got, 1), 0u);
}

TEST(WaitingSocketStream, AWriteOnAClosedStreamSaysTheConnectionClosed) {
    CountingWait* wait = nullptr;
    Pair pair(wait);
    pair.server->close();
    try {
        pair.server->writeAll("x", 1);
        FAIL() << "no error";
    } catch (const peer::StreamClosed& e) {
        EXPECT_STREQ(e.what(), "connection closed");
    }
}

#ifndef _WIN32
// A readable watched descriptor ends a slice at once, and the idle work runs.
TEST(WaitingSocketStream, AReadableWatchedDescriptorEndsTheSlice) {
    CountingWait* wait = nullptr;
    Pair pair(wait);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "w", 1), 1);
    wait->watched = ends[0];
    wait->slice = 10000;
    wait->idleLimit = 1;
    const Clock::time_point start = Clock::now();
    char got = 0;
    EXPECT_THROW(pair.server->readSome(&got, 1), std::runtime_error);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    ::close(ends[0]);
    ::close(ends[1]);
}

// Two ends of a loopback connection, neither in a stream.
void connectedSockets(numeko::platform::Socket& one, numeko::platform::Socket& other) {
    namespace platform = numeko::platform;
    platform::SocketHandle created = platform::kInvalidSocket;
    ASSERT_EQ(platform::createSocket(created), 0);
    const platform::Socket listening(created);
    uint16_t port = 0;
    ASSERT_EQ(platform::bindSocket(listening.get(), peer::loopbackAddress(), 0), 0);
    ASSERT_EQ(platform::listenSocket(listening.get(), 1), 0);
    ASSERT_EQ(platform::boundPort(listening.get(), port), 0);
    ASSERT_EQ(platform::createSocket(created), 0);
    one.reset(created);
    ASSERT_EQ(platform::connectSocket(one.get(), peer::loopbackAddress(), port), 0);
    ASSERT_EQ(platform::acceptSocket(listening.get(), created, nullptr), 0);
    other.reset(created);
}

// Failures carry the system's own text, as the server's users have always read them.
TEST(WaitingSocketStream, FailuresCarryTheSystemsText) {
    struct Case {
        const char* name;
        bool write;
    };
    const Case cases[] = {{"receive", false}, {"send", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numeko::platform::SocketLibrary library;
        numeko::platform::Socket mine;
        numeko::platform::Socket other;
        connectedSockets(mine, other);
        peer::SocketStream stream(std::move(mine), std::make_unique<CountingWait>());
        // The other end leaves at once with a reset, without the orderly end.
        const linger abort{1, 0};
        ASSERT_EQ(::setsockopt(static_cast<int>(other.get()), SOL_SOCKET, SO_LINGER, &abort,
                               sizeof abort),
                  0);
        other.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string text;
        try {
            if (c.write) {
                // A write may still be taken before the reset is seen.
                for (int i = 0; i < 100; ++i) {
                    stream.writeAll("x", 1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            } else {
                char got[16];
                stream.readSome(got, sizeof got);
            }
        } catch (const peer::StreamClosed& e) {
            text = e.what();
        }
        const std::string reset = std::string(c.name) + " failed: " + std::strerror(ECONNRESET);
        const std::string broken = std::string(c.name) + " failed: " + std::strerror(EPIPE);
        // A write after a reset fails with the reset or a broken pipe, depending on timing.
        EXPECT_TRUE(text == reset || (c.write && text == broken)) << text;
    }
}
#endif

}  // namespace
