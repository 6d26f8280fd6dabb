// Helpers of the link benchmarks: thread pinning, best-of-rounds timing, the raw ping-pong floor
// over the peer's transports, an HdlApi stand-in that records nothing, heap allocation counting
// per thread (with the call stack of the first counted allocation) and the table row format.
// Include from exactly one source file per program: it replaces the global operator new.
#pragma once

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "channel/registry.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "peer/byte_stream.h"
#include "peer/nfunction.h"
#include "peer/transport.h"
#include "peer/transport_server.h"
#include "support/fake_hdl_api.h"

// Counting: every allocation of the process, and those of a thread while it has counting on.
namespace numeko::bench {
inline std::atomic<uint64_t> gAllocations{0};
inline thread_local bool tCounting = false;
inline thread_local uint64_t tAllocations = 0;
// Set to capture the stack of the next counted allocation of this thread.
inline thread_local bool tCaptureNext = false;
inline thread_local bool tInCapture = false;
inline void* gCaptured[24];
inline int gCapturedDepth = 0;
}  // namespace numeko::bench

// Not inlined: the compiler would otherwise see malloc's memory reach delete and object.
__attribute__((noinline)) void* operator new(std::size_t size) {
    numeko::bench::gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (numeko::bench::tCounting) {
        ++numeko::bench::tAllocations;
        if (numeko::bench::tCaptureNext && !numeko::bench::tInCapture) {
            // backtrace may allocate on its first use; that must not land here again.
            numeko::bench::tInCapture = true;
            numeko::bench::tCaptureNext = false;
            numeko::bench::gCapturedDepth = backtrace(numeko::bench::gCaptured, 24);
            numeko::bench::tInCapture = false;
        }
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

namespace numeko::bench {

// The library's thread while counting is on: allocations, and where the first one came from.
class AllocationScope {
  public:
    AllocationScope() {
        tAllocations = 0;
        gCapturedDepth = 0;
        tCaptureNext = true;
        tCounting = true;
    }
    ~AllocationScope() { stop(); }
    uint64_t stop() {
        tCounting = false;
        tCaptureNext = false;
        return tAllocations;
    }
};

// Frames of the captured stack as "function at file:line", resolved by addr2line; empty when
// nothing was captured.
inline std::string capturedStack(int frames = 8) {
    std::string out;
    for (int i = 1; i < gCapturedDepth && frames > 0; ++i) {  // frame 0 is operator new
        Dl_info info{};
        if (dladdr(gCaptured[i], &info) == 0 || info.dli_fname == nullptr) {
            continue;
        }
        const uintptr_t offset = uintptr_t(gCaptured[i]) - uintptr_t(info.dli_fbase) - 1;
        char command[512];
        std::snprintf(command, sizeof command, "addr2line -f -C -s -e '%s' 0x%lx 2>/dev/null",
                      info.dli_fname, static_cast<unsigned long>(offset));
        FILE* pipe = popen(command, "r");
        if (pipe == nullptr) {
            continue;
        }
        char function[256] = "", place[256] = "";
        if (std::fgets(function, sizeof function, pipe) && std::fgets(place, sizeof place, pipe)) {
            function[std::strcspn(function, "\n")] = 0;
            place[std::strcspn(place, "\n")] = 0;
            // Keep the name short: the table has one line per figure.
            std::string name = function;
            const size_t paren = name.find('(');
            if (paren != std::string::npos) {
                name.resize(paren);
            }
            if (name.find("operator new") == std::string::npos &&
                name.find("allocat") == std::string::npos) {
                // Release builds carry no line tables; the name alone then.
                const bool known = std::strchr(place, '?') == nullptr;
                out += (out.empty() ? "" : " < ") + name +
                       (known ? std::string(" (") + place + ")" : std::string());
                --frames;
            }
        }
        pclose(pipe);
    }
    return out;
}

// Pins the calling thread to one core; false when the system refuses (the figure is then
// unpinned, and the table says so through the cores column of the run).
inline bool pinThisThread(int core) {
    if (core < 0) {
        return true;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// Where the two ends run: threads started while the caller is pinned inherit its core, which is
// how a server thread made by a library object (the peer's server) is pinned.
struct Cores {
    int client = -1;
    int server = -1;
    // Runs make with the calling thread on the server's core, then returns to the client's.
    template <typename Make>
    auto onServerCore(Make make) const {
        pinThisThread(server);
        auto made = make();
        pinThisThread(client);
        return made;
    }
    std::string label() const {
        if (client < 0) {
            return "unpinned";
        }
        return client == server ? "1 core" : "2 cores";
    }
};

// Microseconds per call of one: a warm-up, then rounds of at least roundSeconds each; the best
// round counts (the others carry the noise of a shared machine).
template <typename One>
double bestMicroseconds(One&& one, double roundSeconds, int rounds = 3, int warmup = 50) {
    for (int i = 0; i < warmup; ++i) {
        one();
    }
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        uint64_t calls = 0;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        do {
            for (int i = 0; i < 16; ++i) {
                one();
            }
            calls += 16;
            elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < roundSeconds);
        best = std::min(best, elapsed * 1e6 / double(calls));
    }
    return best;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Drives without recording, so that the figures (and the allocation counts) are the library's.
class BenchHdlApi : public FakeHdlApi {
  public:
    void writeScalar(signalBaseC&) override { ++drives; }
    void writeVector(signalBaseC&) override { ++drives; }
    uint64_t drives = 0;  // so that a server that answers without driving is noticed
};

// Installs a BenchHdlApi in hdlApi for the scope.
class BenchHdlApiScope {
  public:
    BenchHdlApiScope() : api_(new BenchHdlApi) { hdlApi.reset(api_); }
    ~BenchHdlApiScope() { hdlApi.reset(); }
    BenchHdlApiScope(const BenchHdlApiScope&) = delete;
    BenchHdlApiScope& operator=(const BenchHdlApiScope&) = delete;
    BenchHdlApi& api() { return *api_; }

  private:
    BenchHdlApi* api_;
};

// A port set of one instance: count ports of width elements each (std_logic or a vector of it).
struct PortSet {
    int count;
    int width;
    std::string label() const {
        return width == 1 ? std::to_string(count) + " x 1-byte port" + (count == 1 ? "" : "s")
                          : std::to_string(count) + " x " + std::to_string(width) + "-bit port";
    }
    // Bytes of one port value record: code, index, the value (one byte per element).
    size_t recordBytes() const { return 1 + 4 + size_t(width); }
    // The call: every port's value record, then the call record (code, key, time).
    size_t requestBytes() const { return size_t(count) * recordBytes() + 13; }
    // The echo's reply: every port driven, then done.
    size_t replyBytes() const { return size_t(count) * recordBytes() + 1; }
};

// Signals of a port set, inout so that the same ports are sent and driven.
inline std::vector<SignalHandle> addPortSignals(FakeHdlApi& api, const std::string& region,
                                                const PortSet& set) {
    std::vector<SignalHandle> signals;
    signals.reserve(size_t(set.count));
    TypeHandle type =
        set.width == 1 ? api.stdLogic() : api.arrayType(api.stdLogic(), set.width - 1, 0);
    for (int i = 0; i < set.count; ++i) {
        signals.push_back(api.addSignal(region + "/p" + std::to_string(i), type, kDirInout,
                                        FakeHdlApi::Bytes(size_t(set.width), 3)));
    }
    return signals;
}

// The raw floor's server end: reads each request whole and answers with the reply's bytes
// until the client closes.
inline void echoRequests(peer::ByteStream& stream, size_t requestBytes, size_t replyBytes) {
    std::vector<uint8_t> in(requestBytes), out(replyBytes, 7);
    try {
        for (;;) {
            stream.readExact(in.data(), in.size());
            stream.writeAll(out.data(), out.size());
        }
    } catch (const peer::StreamClosed&) {
    }
}

// The raw floor's client end: one write of the request, one exact read of the reply.
class PingPong {
  public:
    PingPong(peer::ByteStream& stream, size_t requestBytes, size_t replyBytes)
        : stream_(stream), out_(requestBytes, 3), in_(replyBytes) {}
    void operator()() {
        stream_.writeAll(out_.data(), out_.size());
        stream_.readExact(in_.data(), in_.size());
    }

  private:
    peer::ByteStream& stream_;
    std::vector<uint8_t> out_, in_;
};

// Microseconds per raw round trip over loopback TCP, the echo on the server's core.
inline double rawTcpMicroseconds(const Cores& cores, size_t request, size_t reply,
                                 double roundSeconds) {
    peer::TcpListener listener(0);
    std::thread server([&] {
        pinThisThread(cores.server);
        if (auto stream = listener.accept()) {
            echoRequests(*stream, request, reply);
        }
    });
    double us = 0;
    {
        auto stream = peer::connectTcp(peer::loopbackAddress(), listener.port());
        PingPong one(*stream, request, reply);
        us = bestMicroseconds(one, roundSeconds);
        stream->close();
    }
    server.join();
    return us;
}

// The same over a named pipe of the platform layer.
inline double rawPipeMicroseconds(const Cores& cores, const std::string& name, size_t request,
                                  size_t reply, double roundSeconds) {
    peer::PipeListener listener(name);
    std::thread server([&] {
        pinThisThread(cores.server);
        if (auto stream = listener.accept()) {
            echoRequests(*stream, request, reply);
            stream->close();
        }
    });
    double us = 0;
    {
        auto stream = peer::openPipe(name);
        PingPong one(*stream, request, reply);
        us = bestMicroseconds(one, roundSeconds);
        stream->close();
    }
    server.join();
    return us;
}

// Where the link connects: the in-process peer's endpoint or an external server's.
struct Endpoint {
    bool pipe = false;
    uint16_t port = 0;
    std::string pipeName;

    // A new record or a new reference to the open one. A server that serves one pipe client at
    // a time may not be listening again yet when the previous connection has just closed: the
    // pipe is then busy for a moment, so that is retried for up to two seconds.
    ChannelRecord* open() const {
        for (int attempt = 0;; ++attempt) {
            try {
                return pipe ? openshared(pipeName) : opensock(peer::loopbackAddress(), port);
            } catch (const TextException& e) {
                if (!pipe || attempt >= 200 || e.text().find("busy") == std::string::npos) {
                    throw;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

// One row of the results table (markdown).
inline void printRow(const Cores& cores, const std::string& server, const std::string& transport,
                     const std::string& figure, double us, double floorUs,
                     const std::string& floorName, const std::string& note) {
    std::printf("| %s | %s | %s | %s | %.2f | %s %.2f | **%.2f** | %s |\n", cores.label().c_str(),
                server.c_str(), transport.c_str(), figure.c_str(), us, floorName.c_str(), floorUs,
                us / floorUs, note.c_str());
    std::fflush(stdout);
}

// Command line: --client-core N --server-core N --seconds S, and the program's own options.
struct Options {
    Cores cores;
    double roundSeconds = 0.2;
    std::vector<std::pair<std::string, std::string>> others;

    static Options parse(int argc, char** argv) {
        Options o;
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string name = argv[i], value = argv[i + 1];
            if (name == "--client-core") {
                o.cores.client = std::atoi(value.c_str());
            } else if (name == "--server-core") {
                o.cores.server = std::atoi(value.c_str());
            } else if (name == "--seconds") {
                o.roundSeconds = std::atof(value.c_str());
            } else {
                o.others.emplace_back(name, value);
            }
        }
        if (o.cores.client >= 0 && o.cores.server < 0) {
            o.cores.server = o.cores.client;
        }
        return o;
    }
    std::string get(const std::string& name, const std::string& fallback = "") const {
        for (const auto& option : others) {
            if (option.first == name) {
                return option.second;
            }
        }
        return fallback;
    }
};

// What a link bench talks to on one transport: the C++ peer with the reference n-functions,
// started on the server's core, or the server that --server names ("tcp:PORT" or "pipe:NAME").
struct BenchServer {
    Endpoint endpoint;
    std::unique_ptr<peer::PeerServer> server;  // null for an external server

    // False when the external server listens on the other transport.
    bool start(const Options& options, const std::string& transport, const char* pipePrefix) {
        const std::string external = options.get("--server");
        const bool pipe = transport == "pipe";
        endpoint.pipe = pipe;
        if (external.empty()) {
            peer::PeerServerOptions serverOptions;
            serverOptions.functions = peer::referenceNFunctions();
            endpoint.pipeName = pipePrefix + std::to_string(getpid());
            server = options.cores.onServerCore([&] {
                return pipe ? peer::PeerServer::pipe(endpoint.pipeName, serverOptions)
                            : peer::PeerServer::tcp(serverOptions);
            });
            endpoint.port = pipe ? 0 : server->port();
            return true;
        }
        const size_t colon = external.find(':');
        if (external.substr(0, colon) != transport) {
            return false;
        }
        const std::string where = colon == std::string::npos ? "" : external.substr(colon + 1);
        endpoint.port = pipe ? 0 : uint16_t(std::atoi(where.c_str()));
        endpoint.pipeName = where;
        return true;
    }
};

// The main of a link bench: pins the client's thread, runs runTransport for each transport that
// --transports names ("tcp,pipe" by default) and turns a failure into a message and exit code 1.
template <typename RunTransport>
int benchMain(const char* program, int argc, char** argv, RunTransport&& runTransport) {
    const Options options = Options::parse(argc, argv);
    if (!pinThisThread(options.cores.client)) {
        std::fprintf(stderr, "cannot pin to core %d\n", options.cores.client);
        return 1;
    }
    const std::string transports = options.get("--transports", "tcp,pipe");
    try {
        for (const std::string transport : {"tcp", "pipe"}) {
            if (transports.find(transport) != std::string::npos) {
                runTransport(options, transport);
            }
        }
    } catch (const TextException& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.text().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
    return 0;
}

}  // namespace numeko::bench
