// HdlSocketChannel: connect with retries, listen and accept, scatter receives into the caller's
// buffer and the read-ahead, one gather send per message, and the error texts.
#include "channel/socket_channel.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "common/text_exception.h"
#include "common/trace.h"
#include "parse/socket_address.h"

namespace numeko {

using platform::kInvalidSocket;
using platform::SocketHandle;

namespace {

struct ErrorText {
    int code;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {0, "No error"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open sockets"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net connection reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network system is unavailable"},
    {10092, "Winsock version out of range"},
    {10093, "WSAStartup not yet called"},
    {10101, "Graceful shutdown in progress"},
    {11001, "Host not found"},
    {11004, "No host data of that type was found"},
};

const char* const kClosedByPeer = "Socket connection was closed by the other side";
constexpr int kConnectRetries = 6;  // after the first attempt: 7 in all
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// A dead host fails a call after about 10 + 3 * 5 seconds of silence.
const platform::KeepAlive kKeepAlive{true, 10, 5, 3};

bool isConnectionLoss(int code) {
    return code == platform::kSockReset || code == platform::kSockTimedOut ||
           code == platform::kSockRefused;
}

}  // namespace

std::string socketErrorText(const char* prefix, int code) {
    const char* text = "Unknown error";
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            if (entry.text != nullptr) {
                text = entry.text;
            }
            break;
        }
    }
    std::string line;
    if (prefix != nullptr && *prefix != '\0') {
        line = prefix;
        line += ' ';
    }
    line += "Sock Failure ID =" + std::to_string(code) + " " + text + "\n";
    return line;
}

HdlSocketChannel::HdlSocketChannel(uint32_t address, uint16_t port, ClientMode mode)
    : HdlChannel(mode), address_(address), port_(port) {
    ahead_ = readAhead_;
    if (!library_.started()) {
        throw TextException("Communications requires WinSock version 2.2 or later");
    }
    // On a failure below, the members close the socket and undo the start.
    if (address_ == 0) {
        address_ = resolveHostAddress("");
    }
    SocketHandle created = kInvalidSocket;
    if (const int code = platform::createSocket(created)) {
        throw TextException(socketErrorText("socket() failed: ", code));
    }
    mainSocket_.reset(platform::Socket(created));
    if (!isClientMode()) {
        int code = platform::bindSocket(created, address_, port_);
        if (code == 0) {
            code = platform::listenSocket(created, 1);
        }
        if (code == 0) {
            code = platform::boundPort(created, port_);
        }
        if (code != 0) {
            throw TextException(socketErrorText("bind() failed:", code));
        }
    }
    initSendBuffer(2048);
    resetReceive();
}

HdlSocketChannel::~HdlSocketChannel() {
    HdlSocketChannel::close();
}

void HdlSocketChannel::closeSlot(platform::AtomicSocket& slot, bool shutdownFirst) {
    std::lock_guard<std::mutex> lock(socketLock_);
    platform::Socket socket = slot.take();
    if (shutdownFirst) {
        socket.shutdownAndReset();
    }
}

void HdlSocketChannel::accept() {
    requireServerMode();
    // A connection that was not dropped would otherwise leak.
    closeSlot(connectedSocket_, true);
    SocketHandle accepted = kInvalidSocket;
    uint32_t source = 0;
    int code;
    do {
        code = platform::acceptSocket(mainSocket_.get(), accepted, &source);
    } while (code == platform::kSockInterrupted);
    if (code != 0) {
        throw TextException(socketErrorText("accept() failed:", code));
    }
    connectedSocket_.reset(platform::Socket(accepted));
    acceptedAddress_ = source;
    // Whatever an earlier connection left unread is not this one's.
    resetReceive();
}

void HdlSocketChannel::connect() {
    requireClientMode();
    for (int retries = 0;; ++retries) {
        const int code = connectAttempt(mainSocket_.get());
        if (code == 0) {
            connectedSocket_.reset(mainSocket_.take());
            // Without it a call would wait for ever on a host that vanished without a word; an
            // idle connection to a live server answers the probes, however long a call takes.
            if (platform::setKeepAlive(connectedSocket_.get(), kKeepAlive) != 0) {
                dbg::trace("keepalive could not be set");
            }
            tuneConnectedSocket();
            resetReceive();
            return;
        }
        // Only a refusal may end soon (the server is about to listen); a time-out has already
        // cost the system's whole wait, and six more would keep the simulator for minutes.
        if (code != platform::kSockRefused) {
            closeSlot(mainSocket_, false);
            throw TextException(socketErrorText("connect() failed:", code));
        }
        if (retries >= kConnectRetries) {
            throw TextException(socketErrorText("connect() failed:", code));
        }
        std::this_thread::sleep_for(kRetryPause);
        // A socket whose connect failed is not reliably reusable on every system: start afresh.
        closeSlot(mainSocket_, false);
        SocketHandle fresh = kInvalidSocket;
        if (const int created = platform::createSocket(fresh)) {
            throw TextException(socketErrorText("socket() failed: ", created));
        }
        mainSocket_.reset(platform::Socket(fresh));
    }
}

int HdlSocketChannel::connectAttempt(SocketHandle socket) {
    return platform::connectSocket(socket, address_, port_);
}

void HdlSocketChannel::tuneConnectedSocket() {
    // Every message leaves in one write and waits for its answer: Nagle's algorithm would only
    // hold a message back until the acknowledgement of the one before. Without the option the
    // link works as before, only slower, so a failure to set it is not reported.
    platform::setNoDelay(connectedSocket_.get());
}

void HdlSocketChannel::disconnect() {
    if (isClientMode()) {
        // Connected, the socket is in connectedSocket_; not yet, it is still in mainSocket_.
        closeSlot(connectedSocket_, true);
        closeSlot(mainSocket_, true);
    } else {
        closeSlot(connectedSocket_, true);
        resetReceive();
    }
}

void HdlSocketChannel::close() {
    disconnect();
    if (!isClientMode()) {
        closeSlot(mainSocket_, false);
    }
}

void HdlSocketChannel::interrupt() {
    std::lock_guard<std::mutex> lock(socketLock_);
    const SocketHandle connected = connectedSocket_.get();
    if (connected != kInvalidSocket) {
        platform::interruptReceive(connected);
    }
    const SocketHandle main = mainSocket_.get();
    if (!isClientMode() && main != kInvalidSocket) {
        platform::interruptAccept(main);
    }
}

void HdlSocketChannel::resetReceive() {
    aheadPos_ = 0;
    aheadCount_ = 0;
}

void HdlSocketChannel::receive(void* buffer, int32_t count) {
    if (count <= 0) {
        return;
    }
    char* destination = static_cast<char*>(buffer);
    const uint32_t need = static_cast<uint32_t>(count);
    if (aheadCount_ >= count) {
        std::memcpy(destination, readAhead_ + aheadPos_, need);
        aheadCount_ -= count;
        aheadPos_ = aheadCount_ == 0 ? 0 : aheadPos_ + count;
        return;
    }
    const uint32_t have = static_cast<uint32_t>(aheadCount_);
    if (have != 0) {
        std::memcpy(destination, readAhead_ + aheadPos_, have);
    }
    aheadPos_ = 0;
    aheadCount_ = 0;
    aheadCount_ = static_cast<int32_t>(scatterReceive(destination + have, need - have));
}

int HdlSocketChannel::receiveOnce(char* destination, uint32_t length, uint32_t& got) {
    const SocketHandle socket = connectedSocket_.get();
    int code = platform::kSockWouldBlock;
    spin_.poll([&] {
        code = platform::receiveScatterNow(socket, destination, length, readAhead_, kReadAheadSize,
                                           got);
        return code != platform::kSockWouldBlock;
    });
    if (code == platform::kSockWouldBlock) {
        code =
            platform::receiveScatter(socket, destination, length, readAhead_, kReadAheadSize, got);
        spin_.blockEnded();
    }
    return code;
}

uint32_t HdlSocketChannel::scatterReceive(char* destination, uint32_t need) {
    uint32_t total = 0;
    for (;;) {
        uint32_t got = 0;
        const int code = receiveOnce(destination + total, need - total, got);
        if (code != 0) {
            if (isConnectionLoss(code)) {
                closeSlot(connectedSocket_, true);
                throw TextException(kClosedByPeer);
            }
            throw TextException(socketErrorText("Socket Receive Failed", code));
        }
        if (got == 0) {
            throw TextException(kClosedByPeer);
        }
        total += got;
        if (total >= need) {
            return total - need;
        }
    }
}

void HdlSocketChannel::send() {
    int code = 0;
    {
        std::vector<SendSegment>& segments = resolveGatherList();
        code = platform::sendSegments(connectedSocket_.get(), segments.data(), segments.size());
    }
    resetSendBuffer();
    if (code == platform::kSockTimedOut || code == platform::kSockRefused) {
        throw TextException("restartConnect");
    }
    if (code != 0) {
        throw TextException(socketErrorText("Socket Send Failed", code));
    }
}

}  // namespace numeko
