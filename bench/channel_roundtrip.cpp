// Round trip of a 16-byte message over the socket channel and over the shared channel, each
// against a raw ping-pong of the same size over the same transport, echoed by the same peer code.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "channel/shared_channel.h"
#include "channel/socket_channel.h"
#include "peer/transport.h"

using namespace numeko;

namespace {

// Times a 16-byte round trip over two transports, first through a library channel and then through
// a bare byte stream, so each line of output compares the channel's cost with the raw transport's.
// Each benchmark keeps one listener for both phases; each phase starts an echo thread that accepts
// one connection, then times round trips and closes the client. The client must close before the
// echo thread is joined.
constexpr int kMessageBytes = 16;
constexpr int kWarmup = 2000;
constexpr int kRounds = 20000;

// Echoes 16-byte messages until the other side closes.
void echo(peer::ByteStream& stream) {
    char message[kMessageBytes];
    try {
        for (;;) {
            stream.readExact(message, sizeof message);
            stream.writeAll(message, sizeof message);
        }
    } catch (const peer::StreamClosed&) {
    }
}

// Microseconds per round trip of one.
double measure(const std::function<void()>& one) {
    // The warm-up calls are not timed. The average covers only the timed rounds: for example,
    // 200000 us over 20000 rounds gives 10.00 us.
    for (int i = 0; i < kWarmup; ++i) {
        one();
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        one();
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / kRounds;
}

void channelRound(HdlChannel& channel) {
    // The 15-character literal plus its terminating null fills exactly 16 bytes.
    static const char out[kMessageBytes] = "0123456789abcde";
    char in[kMessageBytes];
    channel.appendBytes(out, kMessageBytes);
    channel.send();
    // This blocks until the echo returns all 16 bytes, so each call is one full round trip.
    channel.receive(in, kMessageBytes);
}

void rawRound(peer::ByteStream& stream) {
    static const char out[kMessageBytes] = "0123456789abcde";
    char in[kMessageBytes];
    stream.writeAll(out, kMessageBytes);
    stream.readExact(in, kMessageBytes);
}

void report(const char* transport, double channel, double raw) {
    // A ratio above 1 means the channel is slower: 12.0 against 10.0 prints 1.20.
    std::printf("%-7s channel %7.2f us  raw %7.2f us  ratio %.2f\n", transport, channel, raw,
                channel / raw);
}

void socketBench() {
    const uint32_t loopback = peer::loopbackAddress();
    peer::TcpListener listener;
    double channelTime = 0;
    double rawTime = 0;
    {
        // The same listener accepts again in the next block, one connection per echo thread.
        std::thread server([&] { echo(*listener.accept()); });
        HdlSocketChannel channel(loopback, listener.port(), ClientMode::Client);
        channel.connect();
        channelTime = measure([&] { channelRound(channel); });
        // Closing first ends the echo's read with StreamClosed; without it, join would wait
        // forever.
        channel.close();
        server.join();
    }
    {
        std::thread server([&] { echo(*listener.accept()); });
        auto stream = peer::connectTcp(loopback, listener.port());
        rawTime = measure([&] { rawRound(*stream); });
        stream->close();
        server.join();
    }
    report("socket", channelTime, rawTime);
}

void sharedBench() {
    // The listener and both client openings must use this same name.
    const std::string name = "numeko-bench-roundtrip-" + std::to_string(std::rand());
    peer::PipeListener listener(name);
    double channelTime = 0;
    double rawTime = 0;
    {
        std::thread server([&] { echo(*listener.accept()); });
        HdlSharedChannel channel(name, ClientMode::Client);
        channel.connect();
        channelTime = measure([&] { channelRound(channel); });
        channel.close();
        server.join();
    }
    {
        std::thread server([&] { echo(*listener.accept()); });
        auto stream = peer::openPipe(name);
        rawTime = measure([&] { rawRound(*stream); });
        stream->close();
        server.join();
    }
    report("shared", channelTime, rawTime);
}

}  // namespace

int main() {
    std::printf("round trip of a %d-byte message, %d rounds each\n", kMessageBytes, kRounds);
    socketBench();
    sharedBench();
    return 0;
}
