// Calls per second of ChannelRecord::exchange against the server peer over a loopback TCP
// connection, with 1, 16 and 256 one-byte ports sent and driven, against a raw ping-pong of the
// same request and reply bytes over the same connection; and heap allocations per steady call.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "channel/hdl_channel.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "peer/session.h"
#include "peer/transport.h"
#include "platform/handles.h"
#include "support/fake_hdl_api.h"

using namespace numeko;

// Every allocation of the process, and those of the thread that marks itself (the client).
static std::atomic<uint64_t> gAllocations{0};
static thread_local bool tCounted = false;
static thread_local uint64_t tAllocations = 0;
static thread_local uint64_t tSendAllocations = 0;  // of those, inside the platform's send

// Not inlined: at -O2 the compiler would otherwise see malloc's memory reach delete and object.
__attribute__((noinline)) void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (tCounted) {
        ++tAllocations;
    }
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

void check(int error, const char* what) {
    if (error != 0) {
        std::fprintf(stderr, "%s failed: %d\n", what, error);
        std::exit(1);
    }
}

// The peer's end: plain blocking reads (no polling), one write per reply.
std::unique_ptr<peer::SocketStream> plainStream(platform::Socket socket) {
    return std::make_unique<peer::SocketStream>(std::move(socket), 0);
}

// The library's end: one gather send per message and a read-ahead buffer, as the socket
// channel does it.
class BenchChannel : public HdlChannel {
  public:
    explicit BenchChannel(platform::SocketHandle s) : HdlChannel(ClientMode::Client), socket_(s) {
        initSendBuffer(2048);
    }
    void accept() override {}
    void connect() override {}
    void disconnect() override {}
    void close() override {}
    void receive(void* buffer, int32_t count) override {
        auto* out = static_cast<char*>(buffer);
        while (count > 0) {
            if (pos_ == end_) {
                uint32_t got = 0;
                if (platform::receiveSome(socket_, ahead_, sizeof ahead_, got) != 0 || got == 0) {
                    throw TextException("Socket connection was closed by the other side");
                }
                pos_ = 0;
                end_ = got;
            }
            const uint32_t n = std::min<uint32_t>(uint32_t(count), end_ - pos_);
            std::memcpy(out, ahead_ + pos_, n);
            pos_ += n, out += n, count -= int32_t(n);
        }
    }
    void send() override {
        std::vector<SendSegment>& list = resolveGatherList();
        const uint64_t before = tAllocations;
        const int error = platform::sendSegments(socket_, list.data(), list.size());
        tSendAllocations += tAllocations - before;
        resetSendBuffer();
        if (error != 0) {
            throw TextException("Socket Send Failed");
        }
    }

  private:
    platform::SocketHandle socket_;
    char ahead_[4096];
    uint32_t pos_ = 0, end_ = 0;
};

// Drives without recording, so that the figures are the library's own.
class BenchHdlApi : public FakeHdlApi {
  public:
    void writeScalar(signalBaseC&) override {}
    void writeVector(signalBaseC&) override {}
};

struct Connection {
    platform::Socket client;
    platform::Socket server;
};

platform::Socket newSocket() {
    platform::SocketHandle handle = platform::kInvalidSocket;
    check(platform::createSocket(handle), "socket");
    return platform::Socket(handle);
}

Connection connectLoopback() {
    const platform::Socket listener = newSocket();
    const uint32_t loopback = platform::makeAddress(127, 0, 0, 1);
    check(platform::bindSocket(listener.get(), loopback, 0), "bind");
    check(platform::listenSocket(listener.get(), 1), "listen");
    uint16_t port = 0;
    check(platform::boundPort(listener.get(), port), "port");
    Connection c;
    c.client = newSocket();
    check(platform::connectSocket(c.client.get(), loopback, port), "connect");
    platform::SocketHandle accepted = platform::kInvalidSocket;
    check(platform::acceptSocket(listener.get(), accepted, nullptr), "accept");
    c.server.reset(accepted);
    check(platform::setNoDelay(c.server.get()), "nodelay");
    return c;
}

struct Figures {
    double callsPerSecond;
    double clientAllocations;  // per call, on the library's thread
    double sendAllocations;    // of those, in the platform layer's gather send
    double allAllocations;     // per call, both threads
};

// Raw ping-pong: the same request and reply sizes, written and read whole.
double pingPong(size_t requestBytes, size_t replyBytes, int calls) {
    Connection c = connectLoopback();
    std::thread echo([&] {
        const std::unique_ptr<peer::SocketStream> stream = plainStream(std::move(c.server));
        std::vector<uint8_t> in(requestBytes), out(replyBytes, 7);
        for (int i = 0; i < calls; ++i) {
            stream->readExact(in.data(), in.size());
            stream->writeAll(out.data(), out.size());
        }
    });
    const std::unique_ptr<peer::SocketStream> client = plainStream(std::move(c.client));
    std::vector<uint8_t> out(requestBytes, 3), in(replyBytes);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        client->writeAll(out.data(), out.size());
        client->readExact(in.data(), in.size());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    echo.join();
    return calls / seconds;
}

Figures exchangeCalls(int ports, int calls) {
    Connection c = connectLoopback();
    const std::unique_ptr<peer::SocketStream> serverStream = plainStream(std::move(c.server));
    peer::Session session(*serverStream, peer::referenceNFunctions());
    std::thread peerThread([&] { session.run(); });

    auto* api = new BenchHdlApi;
    hdlApi.reset(api);
    Figures f{};
    {
        ChannelRecord record(std::make_unique<BenchChannel>(c.client.get()));
        record.channel()->handshake(200);
        record.channel()->appendUint8(1);
        record.channel()->send();
        std::vector<uint32_t> sent, driven;
        for (int i = 0; i < ports; ++i) {
            SignalHandle s =
                api->addSignal("/top/p" + std::to_string(i), api->stdLogic(), kDirInout, {3});
            sent.push_back(record.registerPort(s));
        }
        driven = sent;
        const uint32_t key = record.addCallbackInstance("echo", sent, driven);
        for (int i = 0; i < 100; ++i) {  // first call and warm-up
            record.exchange(key, "");
        }
        const uint64_t allBefore = gAllocations.load();
        tCounted = true;
        tAllocations = 0;
        tSendAllocations = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            api->nowTicks = i;
            record.exchange(key, "");
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tCounted = false;
        f.callsPerSecond = calls / seconds;
        f.clientAllocations = double(tAllocations) / calls;
        f.sendAllocations = double(tSendAllocations) / calls;
        f.allAllocations = double(gAllocations.load() - allBefore) / calls;
        platform::shutdownSocket(c.client.get());
    }
    peerThread.join();
    hdlApi.reset();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
    const platform::SocketLibrary library;
    check(library.error(), "socket start-up");
    std::printf("exchange over loopback TCP, %d calls each, echo of every port\n", calls);
    std::printf("%6s %8s %8s %11s %12s %6s %12s %13s %12s\n", "ports", "request", "reply",
                "exchange/s", "ping-pong/s", "ratio", "allocs/call", "(in send)", "(with peer)");
    for (int ports : {1, 16, 256}) {
        // Per port: code, index, value byte; then the call record; the reply ends with done.
        const size_t request = size_t(ports) * 6 + 13;
        const size_t reply = size_t(ports) * 6 + 1;
        const Figures f = exchangeCalls(ports, calls);
        const double raw = pingPong(request, reply, calls);
        std::printf("%6d %8zu %8zu %11.0f %12.0f %6.2f %12.2f %13.2f %12.2f\n", ports, request,
                    reply, f.callsPerSecond, raw, f.callsPerSecond / raw, f.clientAllocations,
                    f.sendAllocations, f.allAllocations);
    }
    return 0;
}
