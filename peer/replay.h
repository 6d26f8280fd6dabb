// Replay: answers a run's calls from its trace, per instance in the recorded order, and checks
// the values each call sends against the recorded ones. The recorded out-of-band commands go out
// again after the answers they followed. numeko_server -replay serves with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer/byte_stream.h"
#include "peer/nfunction.h"
#include "peer/trace_reader.h"
#include "peer/transport_server.h"

namespace peer {

// Sends out-of-band commands one after another without waiting for them in the caller: the
// library takes a command only once its simulator runs again, after the reply being built.
class CommandSender {
  public:
    using Connect = std::function<std::unique_ptr<ByteStream>()>;
    explicit CommandSender(Connect connect) : connect_(std::move(connect)) {}
    // Waits for the commands still out.
    ~CommandSender();
    CommandSender(const CommandSender&) = delete;
    CommandSender& operator=(const CommandSender&) = delete;

    // Connects and sends now; the wait for the library's close runs on a thread of its own.
    // Raises StreamClosed when it cannot connect or send.
    void send(const std::string& command);
    // Whether a command sent has not yet been run and closed by the library.
    bool outstanding() const { return outstanding_.load() != 0; }
    // How many commands the library has run and closed so far.
    uint64_t completed() const { return completed_.load(); }

  private:
    Connect connect_;
    std::vector<std::thread> waits_;
    std::atomic<uint64_t> completed_{0};
    std::atomic<int> outstanding_{0};  // the threads end before this does: joined on destruction
};

class Replay {
  public:
    // Reads the whole trace; raises TraceError for a file it cannot read at all. A trace cut
    // short is replayed up to its last whole record, and notice() says where it stopped.
    explicit Replay(const std::string& path);
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // How the commands reach the library, set before serving.
    void setCommandSender(CommandSender* sender) { sender_ = sender; }
    // Where each difference is told, one line each (stdout when not set).
    void setPrinter(std::function<void(const std::string&)> print) { print_ = std::move(print); }

    // The n-functions that answer every n-function name of the trace.
    NFunctionTable functions();
    // Called when a new client connects: its calls are answered from the next recorded
    // connection.
    void beginConnection();

    size_t recordedConnections() const { return connections_.size(); }
    const std::string& notice() const { return notice_; }
    // Whether some difference has been found.
    bool differed() const;
    // Whether the run did all the recording did and nothing else; the one-line summary.
    bool finish(std::string& summary);

  private:
    struct Step {
        TraceEvent call;
        bool answered = false;
        TraceEvent answer;
        std::vector<std::string> commands;  // sent after this step's answer
        int64_t commandTime = 0;            // when the last of them ran in the recording
    };
    struct InstanceSteps {
        std::string path;
        std::string nfuncName;
        std::vector<Step> steps;
        size_t next = 0;
        uint64_t commandsSeen = 0;  // commands completed when its last call came
    };
    struct Connection {
        int8_t resolution = 0;
        std::map<uint32_t, InstanceSteps> instances;
        std::map<uint32_t, PortDeclaration> ports;
        std::map<uint32_t, std::string> portPaths;
    };

    void answer(const Call& call, Reply& reply);
    // Records the difference, prints its line and fails the call with it.
    void differ(const std::string& text, Reply& reply);
    std::string portName(const Connection& connection, uint32_t index) const;

    mutable std::mutex lock_;
    std::vector<Connection> connections_;  // in the recorded order
    std::vector<std::string> names_;       // every n-function name of the trace
    std::string notice_;
    size_t current_ = 0;  // connections begun so far
    uint64_t calls_ = 0;
    uint64_t matched_ = 0;
    uint64_t differences_ = 0;
    uint64_t extraCalls_ = 0;
    uint64_t lateCalls_ = 0;  // past the recording while its last command was still on the way
    std::string firstDifference_;
    CommandSender* sender_ = nullptr;
    std::function<void(const std::string&)> print_;
};

// Has each client of the server take the next recorded connection (options.functions should be
// the replay's functions()). With stopOnDifference a connection ends after the reply to the first
// difference. Wraps any onPoint already set.
void serveReplay(Replay& replay, PeerServerOptions& options, bool stopOnDifference = false);

}  // namespace peer
