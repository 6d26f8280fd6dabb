// The duplex channels: a connection to the server plus an out-of-band endpoint on which a server
// thread accepts the server's simulator commands and hands each to the simulator's thread.
//
// Threads: the simulator's thread constructs, connects, uses and destroys a duplex channel. The
// server thread uses only the out-of-band channel, the gate, the pending queue and markAsync; it
// never prints: the simulator's print functions are not thread-safe, so its lines wait in the
// queue. runOutOfBandCommand runs on the simulator's thread through a Tcl asynchronous event.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "channel/gate.h"
#include "channel/shared_channel.h"
#include "channel/socket_channel.h"
#include "hdl/hdl_api.h"

namespace numeko {

class DuplexChannel {
  public:
    static constexpr uint8_t kExecuteCommand = 0x65;
    // How long the server thread waits for the simulator to take a command.
    static constexpr uint32_t kGateWaitMs = 50000;
    // Longer commands are refused instead of allocating whatever length the wire names.
    static constexpr uint32_t kMaxCommandBytes = 1u << 20;
    // Lines of the server thread waiting for the simulator; a flood beyond this is dropped.
    static constexpr size_t kMaxQueuedLines = 64;

    DuplexChannel(const DuplexChannel&) = delete;
    DuplexChannel& operator=(const DuplexChannel&) = delete;

    // Null before connect() and after the channel has stopped its server thread.
    HdlChannel* outOfBandChannel() const { return outOfBand_.get(); }
    bool serverThreadRunning() const { return serverThread_.joinable(); }
    // Tests: a shorter wait at the gate than kGateWaitMs.
    void setGateWait(uint32_t milliseconds) { gateWaitMs_.store(milliseconds); }

  protected:
    DuplexChannel() = default;
    // The derived destructor must have called stopServerThread.
    virtual ~DuplexChannel();

    // Takes the out-of-band channel (server mode) and starts serving it.
    void startServerThread(std::unique_ptr<HdlChannel> outOfBand);
    // Returns at once whatever the server thread is doing; never throws.
    void stopServerThread() noexcept;
    // Why the connection just accepted on the out-of-band channel may not be served (a line),
    // or empty when it may.
    virtual std::string refusePeer() { return {}; }

  private:
    // A command to run or a line to print, in the order the server thread met them.
    struct Pending {
        bool isCommand;
        std::string text;
    };

    void serverThreadMain() noexcept;
    // One accepted connection; a failure of it ends only that connection.
    void serveConnection();
    void processOutOfBand();
    // Server thread: queues "Server error: " and the text, ended by a line feed.
    void reportError(const std::string& text);
    void markPending();
    // Simulator's thread: prints the lines still queued (commands are dropped).
    void printQueuedLines() noexcept;
    static void runOutOfBandCommand(void* self);

    std::unique_ptr<HdlChannel> outOfBand_;
    gateC gate_;
    std::atomic<uint32_t> gateWaitMs_{kGateWaitMs};
    std::mutex textLock_;  // the pending queue, added to by the server thread
    // Commands and lines not yet taken by the simulator's thread, oldest first: after a
    // time-out at the gate the next message may come before the simulator takes this one.
    std::deque<Pending> pending_;
    size_t queuedLines_ = 0;  // lines in pending_, under textLock_
    std::thread serverThread_;
    std::atomic<bool> quit_{false};
    AsyncToken asyncToken_ = nullptr;
};

// Whether an out-of-band connection from source may be served when the main connection goes to
// server: only from the server's host, which for a server on this machine (serverIsLocal) is any
// address of this machine. Addresses in network byte order.
bool outOfBandSourceAllowed(uint32_t source, uint32_t server, bool serverIsLocal);

class HdlDuplexSocketChannel : public HdlSocketChannel, public DuplexChannel {
  public:
    // Client mode only.
    HdlDuplexSocketChannel(uint32_t address, uint16_t port);
    ~HdlDuplexSocketChannel() override;

    // Connects, opens the out-of-band endpoint on the address through which this machine reaches
    // the server, and starts the server thread.
    void connect() override;
    // The handshake, then the out-of-band endpoint: port (16 bits) and address (4 bytes, most
    // significant first).
    void handshake(uint8_t code) override;

  protected:
    // Only the server's own host may send commands, and on this machine only a process of this
    // user: a simulator command can run programs.
    std::string refusePeer() override;

  private:
    bool serverIsLocal_ = false;
};

class HdlDuplexSharedChannel : public HdlSharedChannel, public DuplexChannel {
  public:
    static constexpr const char* kOutOfBandSuffix = "_OUTBAND";

    // Client mode only.
    explicit HdlDuplexSharedChannel(const std::string& name);
    ~HdlDuplexSharedChannel() override;

    // Connects and starts serving the pipe named after this one with "_OUTBAND".
    void connect() override;
};

}  // namespace numeko
