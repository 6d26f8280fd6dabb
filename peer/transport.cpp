// TCP and pipe byte streams for the peer, over the library's platform layer.
#include "peer/transport.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/send_segment.h"
#include "platform/syserror.h"

namespace peer {

namespace {

// Joins the operation and the platform's code into one message; for example ("send", 42) gives
// "send failed: socket error 42".
std::string sockError(const char* what, int code) {
    return std::string(what) + " failed: socket error " + std::to_string(code);
}

// The most of size that one platform call takes: its lengths are 32 bits.
uint32_t callLength(size_t size) {
    // Clamps to the 32-bit maximum; for example a 5368709120-byte size becomes 4294967295, and any
    // size below that passes unchanged.
    return static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

uint32_t loopbackAddress() {
    return platform::makeAddress(127, 0, 0, 1);
}

SocketStream::SocketStream(platform::Socket socket, std::optional<uint32_t> spinMicroseconds)
    : spin_(spinMicroseconds) {
    // The socket's ownership moves into the atomic holder, which every later get(), take() and
    // reset() reads.
    socket_.reset(std::move(socket));
}

SocketStream::SocketStream(platform::Socket socket, std::unique_ptr<ReadWait> wait)
    : spin_(0), wait_(std::move(wait)) {
    socket_.reset(std::move(socket));
}

SocketStream::~SocketStream() {
    // Without a ReadWait the destructor goes through close(), so the socket is shut down before it
    // is released.
    if (wait_) {
        socket_.reset();
    } else {
        close();
    }
}

// Returns 0 for a closed socket, for an empty buffer, for end of stream and for a failed receive
// alike.
size_t SocketStream::readSome(void* buffer, size_t size) {
    if (wait_) {
        return readWaiting(buffer, size);
    }
    const platform::SocketHandle socket = socket_.get();
    if (socket == platform::kInvalidSocket || size == 0) {
        return 0;
    }
    const uint32_t length = callLength(size);
    uint32_t got = 0;
    int code = platform::kSockWouldBlock;
    // Repeats the non-blocking receive until it gives anything but would-block or the spin bound
    // runs out.
    spin_.poll([&] {
        code = platform::receiveSomeNow(socket, buffer, length, got);
        return code != platform::kSockWouldBlock;
    });
    // Still nothing after the spin, so one blocking receive follows, and blockEnded tells the spin
    // wait that the block is over.
    if (code == platform::kSockWouldBlock) {
        code = platform::receiveSome(socket, buffer, length, got);
        spin_.blockEnded();
    }
    return code == 0 ? got : 0;
}

// Returns only with data, or with 0 once receiveNow sees end of stream or a closed socket; it
// never returns on would-block, so every other exit is an exception from receiveNow, waitSlice or
// idle.
size_t SocketStream::readWaiting(void* buffer, size_t size) {
    uint32_t got = 0;
    int code = receiveNow(buffer, size, got);
    if (code == 0) {
        return got;
    }
    // Timed only after the first try fails, so a read that finds data at once reports no wait.
    const auto start = std::chrono::steady_clock::now();
    wait_->spin([&] {
        code = receiveNow(buffer, size, got);
        return code == 0;
    });
    // receiveNow runs after every slice, even one that was not ready, so idle work that closed the
    // stream ends the loop with 0.
    while (code != 0) {
        waitSlice();
        code = receiveNow(buffer, size, got);
    }
    // Covers the spin and all slices; an exception that leaves the loop skips this report.
    wait_->waited(std::chrono::steady_clock::now() - start);
    return got;
}

int SocketStream::receiveNow(void* buffer, size_t size, uint32_t& got) {
    // Reset first so that the closed-socket return below reports 0 bytes.
    got = 0;
    // Read afresh each time: the idle work may have closed the stream.
    const platform::SocketHandle socket = socket_.get();
    if (socket == platform::kInvalidSocket) {
        // A closed socket counts as end of stream: code 0 with got 0, which ends readWaiting's
        // loop.
        return 0;
    }
    const int code = platform::receiveSomeNow(socket, buffer, callLength(size), got);
    // Any code other than success or would-block ends the read with StreamClosed.
    if (code != 0 && code != platform::kSockWouldBlock) {
        throw StreamClosed("receive failed: " + platform::lastSocketErrorText());
    }
    return code;
}

void SocketStream::waitSlice() {
    bool ready = false;
    const int code =
        platform::waitReadable(socket_.get(), wait_->extraFd(), wait_->sliceMs(), ready);
    // An interrupted wait counts as an ordinary wake-up: the caller simply tries the receive
    // again.
    if (code != 0 && code != platform::kSockInterrupted) {
        throw StreamClosed("wait failed: " + platform::lastSocketErrorText());
    }
    // When ready stays false, idle runs, and anything it throws leaves the read.
    if (!ready) {
        wait_->idle();
    }
}

void SocketStream::writeAll(const void* data, size_t size) {
    const platform::SocketHandle socket = socket_.get();
    if (socket == platform::kInvalidSocket) {
        // The message depends on the mode, so ReadWait users get their own wording.
        throw StreamClosed(wait_ ? "connection closed" : "write on a closed socket");
    }
    // A segment's length is 32 bits: a larger buffer leaves in pieces rather than cut short.
    const char* bytes = static_cast<const char*>(data);
    // Each segment takes at most 4294967295 bytes, and a zero code is taken to mean the whole
    // segment left; for example 5368709120 bytes go out as 4294967295 and then 1073741825.
    do {
        const uint32_t length = callLength(size);
        const numeko::SendSegment segment{length, bytes};
        if (const int code = platform::sendSegments(socket, &segment, 1)) {
            throw StreamClosed(wait_ ? "send failed: " + platform::lastSocketErrorText()
                                     : sockError("send", code));
        }
        bytes += length;
        size -= length;
    } while (size != 0);
}

void SocketStream::close() {
    // take() empties socket_ in one step, so a later get() in interrupt or writeAll sees
    // kInvalidSocket.
    socket_.take().shutdownAndReset();
}

void SocketStream::interrupt() {
    // The handle is read once, so a stream that is already closed is left untouched.
    const platform::SocketHandle socket = socket_.get();
    if (socket != platform::kInvalidSocket) {
        platform::interruptReceive(socket);
    }
}

uint32_t SocketStream::localAddress() const {
    uint32_t address = 0;
    // The call's result is ignored, so a failed lookup returns 0.
    platform::boundAddress(socket_.get(), address);
    return address;
}

std::unique_ptr<SocketStream> connectTcpFrom(uint32_t source, uint32_t address, uint16_t port) {
    // Held until the stream holds its own start, so that the count never drops to zero between.
    const platform::SocketLibrary library;
    if (!library.started()) {
        throw StreamClosed("the socket layer did not start");
    }
    platform::SocketHandle created = platform::kInvalidSocket;
    int code = platform::createSocket(created);
    // The Socket owns the handle even when creation failed, so it is released on every throw
    // below.
    platform::Socket socket(created);
    // A source of 0 skips the bind and leaves the choice of local address to the system; the
    // source port is always 0.
    if (code == 0 && source != 0) {
        code = platform::bindSocket(socket.get(), source, 0);
    }
    if (code == 0) {
        code = platform::connectSocket(socket.get(), address, port);
    }
    // A failure of create, bind or connect is reported under "connect", with the first failing
    // code.
    if (code != 0) {
        throw StreamClosed(sockError("connect", code));
    }
    // Turns Nagle off; the result of the call is ignored.
    platform::setNoDelay(socket.get());
    return std::make_unique<SocketStream>(std::move(socket));
}

std::unique_ptr<SocketStream> connectTcp(uint32_t address, uint16_t port) {
    return connectTcpFrom(0, address, port);
}

// Each step runs only after the previous ones succeeded, and the first failing code is reported
// under "listen".
TcpListener::TcpListener(uint16_t port, uint32_t address) {
    if (!library_.started()) {
        throw std::runtime_error("the socket layer did not start");
    }
    platform::SocketHandle created = platform::kInvalidSocket;
    int code = platform::createSocket(created);
    platform::Socket socket(created);
    if (code == 0) {
        code = platform::bindSocket(socket.get(), address, port);
    }
    if (code == 0) {
        code = platform::listenSocket(socket.get(), 8);
    }
    if (code == 0) {
        // Reads back the bound port, so a requested port 0 yields the one the system chose.
        code = platform::boundPort(socket.get(), port_);
    }
    if (code != 0) {
        throw std::runtime_error(sockError("listen", code));
    }
    // socket_ is set only on success; on a throw the local Socket closes the handle.
    socket_.reset(std::move(socket));
}

TcpListener::~TcpListener() {
    socket_.reset();
}

std::unique_ptr<SocketStream> TcpListener::accept() {
    for (;;) {
        if (interrupted_.load()) {
            return nullptr;
        }
        platform::SocketHandle handle = platform::kInvalidSocket;
        const int code = platform::acceptSocket(socket_.get(), handle, nullptr);
        // An interrupted accept retries, and the loop top rechecks the flag.
        if (code == platform::kSockInterrupted) {
            continue;
        }
        if (code != 0) {
            return nullptr;
        }
        platform::Socket accepted(handle);
        // A connection accepted as the stop arrives is dropped, and its Socket closes it unserved.
        if (interrupted_.load()) {
            return nullptr;
        }
        platform::setNoDelay(accepted.get());
        return std::make_unique<SocketStream>(std::move(accepted));
    }
}

void TcpListener::interrupt() {
    // The flag is stored before the accept is interrupted, so the retry at the loop top sees it.
    interrupted_.store(true);
    const platform::SocketHandle socket = socket_.get();
    if (socket != platform::kInvalidSocket) {
        platform::interruptAccept(socket);
    }
}

PipeStream::PipeStream(platform::Pipe client)
    : pipe_(client.get()), owned_(std::move(client)), serverSide_(false) {}

PipeStream::PipeStream(platform::PipeHandle served) : pipe_(served), serverSide_(true) {}

PipeStream::~PipeStream() {
    close();
}

// Follows SocketStream::readSome's pattern with the pipe's pending code; any failure also returns
// 0.
size_t PipeStream::readSome(void* buffer, size_t size) {
    if (closed_ || size == 0) {
        return 0;
    }
    const uint32_t length = callLength(size);
    uint32_t got = 0;
    uint32_t code = platform::kErrorIoPending;
    spin_.poll([&] {
        code = platform::readPipeNow(pipe_, buffer, length, got);
        return code != platform::kErrorIoPending;
    });
    if (code == platform::kErrorIoPending) {
        code = platform::readPipe(pipe_, buffer, length, got);
        spin_.blockEnded();
    }
    return code == 0 ? got : 0;
}

void PipeStream::writeAll(const void* data, size_t size) {
    if (closed_) {
        throw StreamClosed("write on a closed pipe");
    }
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    // Loops on partial writes until every byte is put; a size of 0 makes no call.
    while (done < size) {
        uint32_t put = 0;
        const uint32_t code =
            platform::writePipe(pipe_, bytes + done, callLength(size - done), put);
        if (code != 0) {
            throw StreamClosed("pipe write failed: " + platform::systemErrorText(code));
        }
        done += put;
    }
}

void PipeStream::close() {
    // Repeated closes do nothing.
    if (closed_) {
        return;
    }
    closed_ = true;
    // The server side disconnects its client but leaves the instance open for its listener; the
    // client side closes its own end.
    if (serverSide_) {
        platform::disconnectPipeServer(pipe_);
    } else {
        owned_.reset();
    }
    pipe_ = nullptr;
}

std::unique_ptr<PipeStream> openPipe(const std::string& name) {
    platform::PipeHandle pipe = nullptr;
    const std::string path = platform::pipePath(name);
    uint32_t code = platform::openPipeClient(path, pipe);
    // Only a busy reply leads to a wait, bounded by 1000, and one more try; a failed wait reports
    // the busy code.
    if (code == platform::kErrorPipeBusy && platform::waitPipeAvailable(path, 1000) == 0) {
        code = platform::openPipeClient(path, pipe);
    }
    if (code != 0) {
        throw StreamClosed("pipe open failed: " + platform::systemErrorText(code));
    }
    return std::make_unique<PipeStream>(platform::Pipe(pipe));
}

PipeListener::PipeListener(const std::string& name) : path_(platform::pipePath(name)) {
    platform::PipeHandle created = nullptr;
    const uint32_t code = platform::createPipeServer(path_, created);
    if (code != 0) {
        throw std::runtime_error("pipe create failed: " + platform::systemErrorText(code));
    }
    listening_.reset(created);
}

PipeListener::~PipeListener() {
    // The served instance is released before the listening one.
    served_.reset();
    listening_.reset();
}

std::unique_ptr<PipeStream> PipeListener::accept() {
    platform::PipeHandle waiting = nullptr;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Its stream has been closed.
        served_.reset();
        if (interrupted_) {
            return nullptr;
        }
        waiting = listening_.get();
    }
    // Blocks without the lock, so interrupt() can take it meanwhile.
    const uint32_t code = platform::waitPipeClient(waiting);
    // Already-connected means the client arrived before the wait, which counts as success.
    if (code != 0 && code != platform::kErrorPipeConnected) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(lock_);
    if (interrupted_) {
        return nullptr;
    }
    platform::PipeHandle spare = nullptr;
    // With a spare, the connected handle moves to served_ and the spare listens; otherwise the
    // same instance is served and reused after its disconnect.
    if (platform::pipeServerHasSpareInstances() && platform::createPipeServer(path_, spare) == 0) {
        served_ = std::move(listening_);
        listening_.reset(spare);
    }
    // The stream only borrows the handle; the listener keeps owning it.
    return std::make_unique<PipeStream>(waiting);
}

void PipeListener::interrupt() {
    std::lock_guard<std::mutex> lock(lock_);
    interrupted_ = true;
    // Both instances are interrupted, so a read on the current client's stream ends too; the flag
    // is never reset.
    platform::interruptPipeServer(listening_.get());
    if (served_) {
        platform::interruptPipeServer(served_.get());
    }
}

}  // namespace peer
