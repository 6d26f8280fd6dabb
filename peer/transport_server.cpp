// PeerServer's accept loop and its out-of-band sender.
#include "peer/transport_server.h"

#include <chrono>

namespace peer {

PeerServer::PeerServer(PeerServerOptions options) : options_(std::move(options)) {}

std::unique_ptr<PeerServer> PeerServer::tcp(PeerServerOptions options, uint16_t port) {
    // The constructor is private, so a server is made only through these factories.
    std::unique_ptr<PeerServer> server(new PeerServer(std::move(options)));
    // The listener exists before the thread starts, so run() always sees tcp_ set.
    server->tcp_ = std::make_unique<TcpListener>(port);
    server->thread_ = std::thread(&PeerServer::run, server.get());
    return server;
}

std::unique_ptr<PeerServer> PeerServer::pipe(const std::string& name, PeerServerOptions options) {
    std::unique_ptr<PeerServer> server(new PeerServer(std::move(options)));
    // Kept for sendOutOfBand, which addresses the client by the pipe's name.
    server->pipeName_ = name;
    server->pipe_ = std::make_unique<PipeListener>(name);
    server->thread_ = std::thread(&PeerServer::run, server.get());
    return server;
}

PeerServer::~PeerServer() {
    {
        // Under the lock, run() either sees stopping_ before it publishes current_, or publishes
        // it first and the stream is interrupted here.
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
        if (current_ != nullptr) {
            current_->interrupt();
        }
    }
    if (tcp_) {
        tcp_->interrupt();
    }
    if (pipe_) {
        pipe_->interrupt();
    }
    // Joined only after every blocking step has been interrupted.
    if (thread_.joinable()) {
        thread_.join();
    }
}

uint16_t PeerServer::port() const {
    // Pipe servers have no port and report 0.
    return tcp_ ? tcp_->port() : 0;
}

size_t PeerServer::connections() const {
    std::lock_guard<std::mutex> lock(lock_);
    return connections_;
}

std::vector<std::string> PeerServer::endings() const {
    std::lock_guard<std::mutex> lock(lock_);
    return endings_;
}

// Counts every ending since the server started, so n is a running total, not a count of new
// endings.
bool PeerServer::waitForEndings(size_t n, int milliseconds) const {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [&] { return endings_.size() >= n; });
}

bool PeerServer::waitForClient(int milliseconds) const {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [&] { return haveClient_; });
}

OutOfBandEndpoint PeerServer::endpoint() const {
    std::lock_guard<std::mutex> lock(lock_);
    return endpoint_;
}

void PeerServer::sendOutOfBand(const OutOfBandSend& send) const {
    if (pipe_) {
        peer::sendOutOfBandPipe(pipeName_, send);
    } else {
        peer::sendOutOfBand(endpoint(), send);
    }
}

void PeerServer::run() {
    for (;;) {
        if (tcp_) {
            std::unique_ptr<SocketStream> stream = tcp_->accept();
            // A null accept, whether interrupted or failed, ends the thread.
            if (!stream) {
                return;
            }
            {
                std::lock_guard<std::mutex> lock(lock_);
                // A stream accepted during the destructor is dropped unserved.
                if (stopping_) {
                    return;
                }
                current_ = stream.get();
            }
            serve(*stream);
            std::lock_guard<std::mutex> lock(lock_);
            current_ = nullptr;
        } else {
            std::unique_ptr<PipeStream> stream = pipe_->accept();
            if (!stream) {
                return;
            }
            serve(*stream);
        }
    }
}

// For pipes haveClient_ is true from the start; for TCP it is set only after afterHandshake has
// read the client's endpoint.
void PeerServer::serve(ByteStream& stream) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        ++connections_;
        haveClient_ = pipe_ != nullptr;
    }
    changed_.notify_all();
    SessionOptions options;
    options.handshake = options_.handshake;
    options.onPoint = options_.onPoint;
    if (tcp_) {
        options.afterHandshake = [this](ByteStream& s) {
            const OutOfBandEndpoint endpoint = readOutOfBandEndpoint(s);
            {
                std::lock_guard<std::mutex> lock(lock_);
                endpoint_ = endpoint;
                haveClient_ = true;
            }
            changed_.notify_all();
        };
    }
    Session session(stream, options_.functions, options);
    // The ending comes back as a string and is recorded; an empty one means the client closed.
    const std::string ending = session.run();
    // Closing a pipe stream disconnects its instance, which the next accept needs.
    stream.close();
    {
        std::lock_guard<std::mutex> lock(lock_);
        endings_.push_back(ending);
        // haveClient_ drops, but endpoint_ stays as it was.
        haveClient_ = false;
    }
    changed_.notify_all();
}

}  // namespace peer
