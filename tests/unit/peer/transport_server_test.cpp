// The peer server's stop: prompt whatever the client it serves is doing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "peer/transport_server.h"

namespace numeko {

namespace {

// Converts the elapsed steady-clock time to fractional seconds through a double-based duration, so
// a sub-second stop still shows up as a value like 0.02.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The generator is static and seeded once from random_device, so each call in the process draws
// the next number; the modulo keeps the suffix to at most six digits.
std::string uniquePipeName() {
    static std::mt19937 generator(std::random_device{}());
    return "numeko-test-peer-stop-" + std::to_string(generator() % 1000000);
}

}  // namespace

TEST(PeerServer, StoppingWhileAClientStaysConnectedAndSilentIsPrompt) {
    struct Case {
        const char* name;
        bool pipe;
        size_t greetingBytes;  // sent before the client falls silent
    };
    const Case cases[] = {
        {"tcp, nothing sent", false, 0},
        {"tcp, half a greeting", false, 3},
        {"pipe, nothing sent", true, 0},
        {"pipe, half a greeting", true, 3},
    };
    // Only the first c.greetingBytes of these bytes are ever sent, so with 3 the client stops
    // partway through.
    const uint8_t greeting[7] = {0xC8, 0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57};
    for (const Case& c : cases) {
        // A name is drawn for every case, but only the pipe cases use it.
        const std::string name = uniquePipeName();
        std::unique_ptr<peer::PeerServer> server =
            c.pipe ? peer::PeerServer::pipe(name) : peer::PeerServer::tcp();
        std::unique_ptr<peer::ByteStream> client;
        if (c.pipe) {
            client = peer::openPipe(name);
        } else {
            client = peer::connectTcp(peer::loopbackAddress(), server->port());
        }
        if (c.greetingBytes != 0) {
            client->writeAll(greeting, c.greetingBytes);
        }
        // Gives the server time to take the connection and any partial bytes, so the stop below
        // happens while it is already serving.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = std::chrono::steady_clock::now();
        // Destroying the server is the stop being timed; it must return within one second even
        // though the client neither finishes nor closes.
        server.reset();
        EXPECT_LT(secondsSince(start), 1.0) << c.name;
    }
}

}  // namespace numeko
