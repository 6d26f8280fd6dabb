// Fuzzes the out-of-band service with what servers send on its endpoint: the real server thread
// of a duplex channel serves a series of in-memory connections cut from the input. It runs
// exactly the well-formed commands, in order, and ends when its endpoint fails; the length that
// an oversize command names is never allocated (run with -malloc_limit_mb to see it).
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel/duplex_channels.h"
#include "common/text_exception.h"
#include "hdl/host_services.h"
#include "support/fake_hdl_api.h"

using namespace numeko;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

using Bytes = std::vector<uint8_t>;

class ScriptedEndpoint;

// Tells the endpoint when the server thread that uses it ends, whatever way it ends.
struct ThreadExitNotice {
    ScriptedEndpoint* endpoint = nullptr;
    ~ThreadExitNotice();
};
thread_local ThreadExitNotice exitNotice;

// A listening endpoint whose peers are the connections of one batch after another. Between
// batches accept waits for the next one, so one server thread serves many runs; stopping it
// fails accept, as a broken endpoint would.
class ScriptedEndpoint : public HdlChannel {
  public:
    ScriptedEndpoint() : HdlChannel(ClientMode::Server) { initSendBuffer(16); }

    void accept() override {
        requireServerMode();
        exitNotice.endpoint = this;
        std::unique_lock<std::mutex> lock(mutex_);
        // A batch handed over while this thread was not yet waiting, or an empty one, is
        // answered too: otherwise serve() would wait for ever.
        while (next_ >= batch_.size()) {
            if (servedGeneration_ != generation_) {
                servedGeneration_ = generation_;
                changed_.notify_all();
            }
            changed_.wait(lock, [this] {
                return stopped_ || next_ < batch_.size() || servedGeneration_ != generation_;
            });
            if (stopped_) {
                throw TextException("accept() failed: the endpoint is gone\n");
            }
        }
        current_ = &batch_[next_++];
        readPos_ = 0;
    }
    void connect() override { requireClientMode(); }
    void disconnect() override { current_ = nullptr; }
    void close() override { current_ = nullptr; }
    void receive(void* buffer, int32_t count) override {
        if (current_ == nullptr || count < 0 || current_->size() - readPos_ < size_t(count)) {
            throw TextException("Socket connection was closed by the other side");
        }
        if (count > 0) {
            std::memcpy(buffer, current_->data() + readPos_, size_t(count));
            readPos_ += size_t(count);
        }
    }
    void send() override { resetSendBuffer(); }
    void interrupt() override {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    // Hands the server thread a batch and waits until it asks for more (true) or has ended.
    bool serve(std::vector<Bytes> connections) {
        std::unique_lock<std::mutex> lock(mutex_);
        batch_ = std::move(connections);
        next_ = 0;
        const uint64_t generation = ++generation_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return servedGeneration_ == generation || !threadAlive_; });
        return servedGeneration_ == generation;
    }
    bool threadAlive() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threadAlive_;
    }
    // Called as the server thread ends, whatever way it ends.
    void threadEnded() {
        std::lock_guard<std::mutex> lock(mutex_);
        threadAlive_ = false;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Bytes> batch_;
    size_t next_ = 0;
    uint64_t generation_ = 0;
    uint64_t servedGeneration_ = 0;
    bool stopped_ = false;
    bool threadAlive_ = true;
    const Bytes* current_ = nullptr;  // the server thread's alone
    size_t readPos_ = 0;
};

ThreadExitNotice::~ThreadExitNotice() {
    if (endpoint != nullptr) {
        endpoint->threadEnded();
    }
}

class FuzzedDuplex : public DuplexChannel {
  public:
    void start(std::unique_ptr<HdlChannel> endpoint) { startServerThread(std::move(endpoint)); }
    ~FuzzedDuplex() override { stopServerThread(); }
};

// The simulator's asynchronous events, served at once on the marking thread: the command runs
// while the server thread waits at its gate, as when the simulator is idle.
struct InlineAsync {
    TclAsyncProc proc;
    void* clientData;
};
TclAsyncToken createAsync(TclAsyncProc proc, void* clientData) {
    return new InlineAsync{proc, clientData};
}
void markAsync(TclAsyncToken token) {
    auto* handler = static_cast<InlineAsync*>(token);
    handler->proc(handler->clientData, nullptr, 0);
}
void deleteAsync(TclAsyncToken token) {
    delete static_cast<InlineAsync*>(token);
}

// Connections cut from the input: a length byte, then that many bytes (the last one may be
// short). The command that each well-formed message carries, in order.
void cut(const uint8_t* data, size_t size, std::vector<Bytes>& connections,
         std::vector<std::string>& commands) {
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const uint8_t* bytes = data + at + 1;
        connections.emplace_back(bytes, bytes + length);
        at += 1 + length;
        if (length < 5 || bytes[0] != DuplexChannel::kExecuteCommand) {
            continue;
        }
        const uint32_t declared = uint32_t(bytes[1]) | uint32_t(bytes[2]) << 8 |
                                  uint32_t(bytes[3]) << 16 | uint32_t(bytes[4]) << 24;
        if (declared != 0 && declared <= DuplexChannel::kMaxCommandBytes &&
            declared <= length - 5) {
            // The simulator takes a command as a C string: it ends at a zero byte.
            const std::string text(reinterpret_cast<const char*>(bytes + 5), declared);
            commands.emplace_back(text.c_str());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FakeHdlApiScope scope;
    HostServices& host = hostServices();
    host.Tcl_AsyncCreate = &createAsync;
    host.Tcl_AsyncMark = &markAsync;
    host.Tcl_AsyncDelete = &deleteAsync;
    scope->commands.clear();
    scope->clearPrinted();

    std::vector<Bytes> connections;
    std::vector<std::string> expected;
    cut(data, size, connections, expected);

    // One server thread for as many runs as it survives: starting a thread per run would cost
    // more than the run.
    static std::unique_ptr<FuzzedDuplex> duplex;
    static ScriptedEndpoint* endpoint = nullptr;
    if (!duplex || !endpoint->threadAlive()) {
        duplex.reset();
        auto owned = std::make_unique<ScriptedEndpoint>();
        endpoint = owned.get();
        duplex = std::make_unique<FuzzedDuplex>();
        duplex->setGateWait(5000);
        duplex->start(std::move(owned));
    }
    const bool servedAll = endpoint->serve(std::move(connections));
    const std::vector<std::string>& ran = scope->commands;
    if (servedAll) {
        check(ran == expected);
    } else {
        // Served up to a failing connection: what ran is where the expected list begins.
        check(ran.size() <= expected.size());
        for (size_t i = 0; i < ran.size(); ++i) {
            check(ran[i] == expected[i]);
        }
    }
    return 0;
}
