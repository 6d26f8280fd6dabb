// TCP and pipe byte streams for the peer, over the library's platform layer.
#include "peer/transport.h"

#include <stdexcept>
#include <vector>

#include "channel/hdl_channel.h"
#include "platform/syserror.h"

namespace peer {

namespace {

std::string sockError(const char* what, int code) {
    return std::string(what) + " failed: socket error " + std::to_string(code);
}

}  // namespace

uint32_t loopbackAddress() {
    return platform::makeAddress(127, 0, 0, 1);
}

SocketStream::SocketStream(platform::SocketHandle socket) : socket_(socket) {
    started_ = platform::startSocketLayer() == 0;
}

SocketStream::~SocketStream() {
    close();
    if (started_) {
        platform::cleanupSocketLayer();
    }
}

size_t SocketStream::readSome(void* buffer, size_t size) {
    const platform::SocketHandle socket = socket_.load();
    if (socket == platform::kInvalidSocket || size == 0) {
        return 0;
    }
    const uint32_t length = static_cast<uint32_t>(size);
    uint32_t got = 0;
    int code = platform::kSockWouldBlock;
    spin_.poll([&] {
        code = platform::receiveSomeNow(socket, buffer, length, got);
        return code != platform::kSockWouldBlock;
    });
    if (code == platform::kSockWouldBlock) {
        code = platform::receiveSome(socket, buffer, length, got);
    }
    return code == 0 ? got : 0;
}

void SocketStream::writeAll(const void* data, size_t size) {
    const platform::SocketHandle socket = socket_.load();
    if (socket == platform::kInvalidSocket) {
        throw StreamClosed("write on a closed socket");
    }
    const SendSegment segment{static_cast<uint32_t>(size), static_cast<const char*>(data)};
    if (const int code = platform::sendSegments(socket, &segment, 1)) {
        throw StreamClosed(sockError("send", code));
    }
}

void SocketStream::close() {
    const platform::SocketHandle socket = socket_.exchange(platform::kInvalidSocket);
    if (socket != platform::kInvalidSocket) {
        platform::shutdownSocket(socket);
        platform::closeSocket(socket);
    }
}

void SocketStream::interrupt() {
    const platform::SocketHandle socket = socket_.load();
    if (socket != platform::kInvalidSocket) {
        platform::interruptReceive(socket);
    }
}

uint32_t SocketStream::localAddress() const {
    uint32_t address = 0;
    platform::boundAddress(socket_.load(), address);
    return address;
}

std::unique_ptr<SocketStream> connectTcpFrom(uint32_t source, uint32_t address, uint16_t port) {
    if (platform::startSocketLayer() != 0) {
        throw StreamClosed("the socket layer did not start");
    }
    platform::SocketHandle socket = platform::kInvalidSocket;
    int code = platform::createSocket(socket);
    if (code == 0 && source != 0) {
        code = platform::bindSocket(socket, source, 0);
    }
    if (code == 0) {
        code = platform::connectSocket(socket, address, port);
    }
    if (code == 0) {
        platform::setNoDelay(socket);
    }
    platform::cleanupSocketLayer();
    if (code != 0) {
        if (socket != platform::kInvalidSocket) {
            platform::closeSocket(socket);
        }
        throw StreamClosed(sockError("connect", code));
    }
    return std::make_unique<SocketStream>(socket);
}

std::unique_ptr<SocketStream> connectTcp(uint32_t address, uint16_t port) {
    return connectTcpFrom(0, address, port);
}

TcpListener::TcpListener(uint16_t port, uint32_t address) : socket_(platform::kInvalidSocket) {
    if (platform::startSocketLayer() != 0) {
        throw std::runtime_error("the socket layer did not start");
    }
    started_ = true;
    platform::SocketHandle socket = platform::kInvalidSocket;
    int code = platform::createSocket(socket);
    if (code == 0) {
        code = platform::bindSocket(socket, address, port);
    }
    if (code == 0) {
        code = platform::listenSocket(socket, 8);
    }
    if (code == 0) {
        code = platform::boundPort(socket, port_);
    }
    if (code != 0) {
        if (socket != platform::kInvalidSocket) {
            platform::closeSocket(socket);
        }
        platform::cleanupSocketLayer();
        throw std::runtime_error(sockError("listen", code));
    }
    socket_.store(socket);
}

TcpListener::~TcpListener() {
    const platform::SocketHandle socket = socket_.exchange(platform::kInvalidSocket);
    if (socket != platform::kInvalidSocket) {
        platform::closeSocket(socket);
    }
    if (started_) {
        platform::cleanupSocketLayer();
    }
}

std::unique_ptr<SocketStream> TcpListener::accept() {
    for (;;) {
        if (interrupted_.load()) {
            return nullptr;
        }
        platform::SocketHandle accepted = platform::kInvalidSocket;
        const int code = platform::acceptSocket(socket_.load(), accepted, nullptr);
        if (code == platform::kSockInterrupted) {
            continue;
        }
        if (code != 0) {
            return nullptr;
        }
        if (interrupted_.load()) {
            platform::closeSocket(accepted);
            return nullptr;
        }
        platform::setNoDelay(accepted);
        return std::make_unique<SocketStream>(accepted);
    }
}

void TcpListener::interrupt() {
    interrupted_.store(true);
    const platform::SocketHandle socket = socket_.load();
    if (socket != platform::kInvalidSocket) {
        platform::interruptAccept(socket);
    }
}

PipeStream::PipeStream(platform::PipeHandle pipe, bool serverSide)
    : pipe_(pipe), serverSide_(serverSide) {}

PipeStream::~PipeStream() {
    close();
}

size_t PipeStream::readSome(void* buffer, size_t size) {
    if (closed_ || size == 0) {
        return 0;
    }
    const uint32_t length = static_cast<uint32_t>(size);
    uint32_t got = 0;
    uint32_t code = platform::kErrorIoPending;
    spin_.poll([&] {
        code = platform::readPipeNow(pipe_, buffer, length, got);
        return code != platform::kErrorIoPending;
    });
    if (code == platform::kErrorIoPending) {
        code = platform::readPipe(pipe_, buffer, length, got);
    }
    return code == 0 ? got : 0;
}

void PipeStream::writeAll(const void* data, size_t size) {
    if (closed_) {
        throw StreamClosed("write on a closed pipe");
    }
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        uint32_t put = 0;
        const uint32_t code =
            platform::writePipe(pipe_, bytes + done, static_cast<uint32_t>(size - done), put);
        if (code != 0) {
            throw StreamClosed("pipe write failed: " + platform::systemErrorText(code));
        }
        done += put;
    }
}

void PipeStream::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (serverSide_) {
        platform::disconnectPipeServer(pipe_);
    } else {
        platform::closePipe(pipe_);
    }
    pipe_ = nullptr;
}

std::unique_ptr<PipeStream> openPipe(const std::string& name) {
    platform::PipeHandle pipe = nullptr;
    const std::string path = platform::pipePath(name);
    uint32_t code = platform::openPipeClient(path, pipe);
    if (code == platform::kErrorPipeBusy && platform::waitPipeAvailable(path, 1000) == 0) {
        code = platform::openPipeClient(path, pipe);
    }
    if (code != 0) {
        throw StreamClosed("pipe open failed: " + platform::systemErrorText(code));
    }
    return std::make_unique<PipeStream>(pipe, false);
}

PipeListener::PipeListener(const std::string& name) : path_(platform::pipePath(name)) {
    const uint32_t code = platform::createPipeServer(path_, listening_);
    if (code != 0) {
        throw std::runtime_error("pipe create failed: " + platform::systemErrorText(code));
    }
}

PipeListener::~PipeListener() {
    platform::closePipe(served_);
    platform::closePipe(listening_);
}

std::unique_ptr<PipeStream> PipeListener::accept() {
    platform::PipeHandle waiting = nullptr;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Its stream has been closed.
        platform::closePipe(served_);
        served_ = nullptr;
        if (interrupted_) {
            return nullptr;
        }
        waiting = listening_;
    }
    const uint32_t code = platform::waitPipeClient(waiting);
    if (code != 0 && code != platform::kErrorPipeConnected) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(lock_);
    if (interrupted_) {
        return nullptr;
    }
    platform::PipeHandle spare = nullptr;
    if (platform::pipeServerHasSpareInstances() && platform::createPipeServer(path_, spare) == 0) {
        served_ = waiting;
        listening_ = spare;
    }
    return std::make_unique<PipeStream>(waiting, true);
}

void PipeListener::interrupt() {
    std::lock_guard<std::mutex> lock(lock_);
    interrupted_ = true;
    platform::interruptPipeServer(listening_);
    if (served_ != nullptr) {
        platform::interruptPipeServer(served_);
    }
}

}  // namespace peer
