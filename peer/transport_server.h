// PeerServer: the peer listening on a TCP port or on a named pipe, serving one connection after
// another on a thread of its own (handshake, out-of-band endpoint, opening byte, calls), and
// sending out-of-band commands to the client it serves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer/nfunction.h"
#include "peer/out_of_band.h"
#include "peer/session.h"
#include "peer/transport.h"

namespace peer {

struct PeerServerOptions {
    NFunctionTable functions;
    HandshakeAnswer handshake = HandshakeAnswer::Accept;
    std::function<void(const char* point)> onPoint;  // tests: see SessionOptions
};

class PeerServer {
  public:
    // Listens on 127.0.0.1 (port 0: the system chooses).
    static std::unique_ptr<PeerServer> tcp(PeerServerOptions options = {}, uint16_t port = 0);
    // Creates the pipe of that name.
    static std::unique_ptr<PeerServer> pipe(const std::string& name,
                                            PeerServerOptions options = {});
    ~PeerServer();
    PeerServer(const PeerServer&) = delete;
    PeerServer& operator=(const PeerServer&) = delete;

    uint16_t port() const;
    // Connections accepted so far.
    size_t connections() const;
    // Why each finished connection ended (empty: the client closed it).
    std::vector<std::string> endings() const;
    // Waits until at least n connections have ended; false on time-out.
    bool waitForEndings(size_t n, int milliseconds) const;
    // Waits until the current client has announced its out-of-band endpoint (sockets) or has
    // been accepted (pipes); false on time-out.
    bool waitForClient(int milliseconds) const;
    OutOfBandEndpoint endpoint() const;

    // Connects to the current client's out-of-band endpoint, sends, and waits for the close.
    void sendOutOfBand(const OutOfBandSend& send) const;
    void sendCommand(const std::string& text) const {
        sendOutOfBand(OutOfBandSend{OutOfBandMessage::Command, text, 0});
    }

  private:
    explicit PeerServer(PeerServerOptions options);
    void run();
    void serve(ByteStream& stream);

    PeerServerOptions options_;
    std::unique_ptr<TcpListener> tcp_;
    std::unique_ptr<PipeListener> pipe_;
    std::string pipeName_;
    std::thread thread_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    size_t connections_ = 0;
    std::vector<std::string> endings_;
    bool haveClient_ = false;
    OutOfBandEndpoint endpoint_;
    SocketStream* current_ = nullptr;  // the TCP connection being served, for the stop
    bool stopping_ = false;
};

}  // namespace peer
