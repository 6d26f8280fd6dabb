// The socket layer on Windows: Windows Sockets 2.2, with handles made private to this process.
// WinSock 2 must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <mstcpip.h>

#include <atomic>
#include <cstddef>

#include "common/text_exception.h"
#include "platform/socket.h"
#include "platform/syserror.h"

namespace numeko {

static_assert(sizeof(SendSegment) == sizeof(WSABUF), "a send segment is a WSABUF");
static_assert(offsetof(SendSegment, length) == offsetof(WSABUF, len), "length first");
static_assert(offsetof(SendSegment, data) == offsetof(WSABUF, buf), "then the pointer");

namespace platform {
namespace {

std::atomic<uint64_t> receiveCalls{0};

// How long interruptAccept waits for its wake-up connection to complete.
constexpr long kWakerWaitMicroseconds = 500000;

SOCKET native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

sockaddr_in makeSockaddr(uint32_t address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = address;
    return in;
}

}  // namespace

int startSocketLayer() {
    WSADATA data;
    const int result = WSAStartup(MAKEWORD(2, 2), &data);
    if (result != 0) {
        return result;
    }
    if (data.wVersion != MAKEWORD(2, 2)) {
        WSACleanup();
        return 10092;
    }
    return 0;
}

void cleanupSocketLayer() {
    WSACleanup();
}

int createSocket(SocketHandle& socket) {
    socket = kInvalidSocket;
    const SOCKET created = ::socket(AF_INET, SOCK_STREAM, 0);
    if (created == INVALID_SOCKET) {
        return WSAGetLastError();
    }
    // A duplicate that is not inheritable, so that programs the simulator starts do not hold it.
    HANDLE process = GetCurrentProcess();
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(created), process, &duplicate, 0, FALSE,
                         DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
        // The source is closed even when the duplication fails: closing it again could close
        // a handle that another thread has been given the same number for meanwhile.
        throw TextException(systemErrorText(GetLastError()));
    }
    socket = reinterpret_cast<SocketHandle>(duplicate);
    return 0;
}

int bindSocket(SocketHandle socket, uint32_t address, uint16_t port) {
    const sockaddr_in in = makeSockaddr(address, port);
    if (::bind(native(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        return WSAGetLastError();
    }
    return 0;
}

int listenSocket(SocketHandle socket, int backlog) {
    return ::listen(native(socket), backlog) == 0 ? 0 : WSAGetLastError();
}

int acceptSocket(SocketHandle socket, SocketHandle& accepted, uint32_t* peerAddress) {
    sockaddr_in in{};
    int length = sizeof in;
    const SOCKET result = ::accept(native(socket), reinterpret_cast<sockaddr*>(&in), &length);
    if (result == INVALID_SOCKET) {
        accepted = kInvalidSocket;
        return WSAGetLastError();
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(result), HANDLE_FLAG_INHERIT, 0);
    accepted = static_cast<SocketHandle>(result);
    if (peerAddress != nullptr) {
        *peerAddress = in.sin_family == AF_INET ? in.sin_addr.s_addr : 0;
    }
    return 0;
}

int connectSocket(SocketHandle socket, uint32_t address, uint16_t port) {
    const sockaddr_in in = makeSockaddr(address, port);
    if (::connect(native(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        return WSAGetLastError();
    }
    return 0;
}

int sendSegments(SocketHandle socket, const SendSegment* segments, size_t count) {
    // The gather list already has WSABUF's layout; hand it over as it is.
    WSABUF* buffers = reinterpret_cast<WSABUF*>(const_cast<SendSegment*>(segments));
    DWORD sent = 0;
    if (WSASend(native(socket), buffers, static_cast<DWORD>(count), &sent, 0, nullptr, nullptr) !=
        0) {
        return WSAGetLastError();
    }
    // A blocking socket takes everything; should it not, send the rest segment by segment.
    size_t left = sent;
    for (size_t i = 0; i < count; ++i) {
        if (left >= segments[i].length) {
            left -= segments[i].length;
            continue;
        }
        const char* data = segments[i].data + left;
        size_t remaining = segments[i].length - left;
        left = 0;
        while (remaining != 0) {
            const int put = ::send(native(socket), data, static_cast<int>(remaining), 0);
            if (put == SOCKET_ERROR) {
                return WSAGetLastError();
            }
            data += put;
            remaining -= static_cast<size_t>(put);
        }
    }
    return 0;
}

int receiveScatter(SocketHandle socket, void* first, uint32_t firstLength, void* second,
                   uint32_t secondLength, uint32_t& received) {
    receiveCalls.fetch_add(1, std::memory_order_relaxed);
    WSABUF buffers[2];
    buffers[0].len = firstLength;
    buffers[0].buf = static_cast<char*>(first);
    buffers[1].len = secondLength;
    buffers[1].buf = static_cast<char*>(second);
    DWORD got = 0;
    DWORD flags = 0;
    if (WSARecv(native(socket), buffers, secondLength == 0 ? 1 : 2, &got, &flags, nullptr,
                nullptr) != 0) {
        received = 0;
        return WSAGetLastError();
    }
    received = got;
    return 0;
}

namespace {

// Whether a receive would return at once: data is waiting, or the connection has ended or
// failed (which the receive then reports).
bool receiveReady(SocketHandle socket) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native(socket), &readable);
    timeval now{0, 0};
    return ::select(0, &readable, nullptr, nullptr, &now) != 0;
}

}  // namespace

int receiveScatterNow(SocketHandle socket, void* first, uint32_t firstLength, void* second,
                      uint32_t secondLength, uint32_t& received) {
    received = 0;
    if (!receiveReady(socket)) {
        return kSockWouldBlock;
    }
    return receiveScatter(socket, first, firstLength, second, secondLength, received);
}

int receiveSomeNow(SocketHandle socket, void* buffer, uint32_t length, uint32_t& received) {
    received = 0;
    if (!receiveReady(socket)) {
        return kSockWouldBlock;
    }
    return receiveSome(socket, buffer, length, received);
}

int receiveSome(SocketHandle socket, void* buffer, uint32_t length, uint32_t& received) {
    const int got = ::recv(native(socket), static_cast<char*>(buffer), static_cast<int>(length), 0);
    if (got == SOCKET_ERROR) {
        received = 0;
        return WSAGetLastError();
    }
    received = static_cast<uint32_t>(got);
    return 0;
}

int waitReadable(SocketHandle socket, int /*extraFd*/, int timeoutMs, bool& socketReady) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native(socket), &readable);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = ::select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
    socketReady = ready > 0;
    return ready == SOCKET_ERROR ? WSAGetLastError() : 0;
}

std::string lastSocketErrorText() {
    return systemErrorText(static_cast<uint32_t>(WSAGetLastError()));
}

int shutdownSocket(SocketHandle socket) {
    return ::shutdown(native(socket), SD_BOTH) == 0 ? 0 : WSAGetLastError();
}

int closeSocket(SocketHandle socket) {
    return ::closesocket(native(socket)) == 0 ? 0 : WSAGetLastError();
}

int interruptAccept(SocketHandle socket) {
    // A listening socket cannot be shut down here: connect to it, which completes the accept.
    sockaddr_in in{};
    int length = sizeof in;
    if (::getsockname(native(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return WSAGetLastError();
    }
    if (in.sin_addr.s_addr == INADDR_ANY) {
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    const SOCKET waker = ::socket(AF_INET, SOCK_STREAM, 0);
    if (waker == INVALID_SOCKET) {
        return WSAGetLastError();
    }
    // Not blocking, and waited for briefly: a thread waiting in accept leaves the queue empty, so
    // the connection completes at once; a full queue means nobody waits there, and a blocking
    // connect would then sit out the system's whole retry time (minutes).
    u_long nonBlocking = 1;
    ioctlsocket(waker, FIONBIO, &nonBlocking);
    int result = 0;
    if (::connect(waker, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        result = WSAGetLastError();
        if (result == WSAEWOULDBLOCK) {
            fd_set done;
            FD_ZERO(&done);
            FD_SET(waker, &done);
            fd_set failed;
            FD_ZERO(&failed);
            FD_SET(waker, &failed);
            timeval limit{0, kWakerWaitMicroseconds};
            const int ready = ::select(0, nullptr, &done, &failed, &limit);
            result = ready == SOCKET_ERROR                      ? WSAGetLastError()
                     : ready > 0 && FD_ISSET(waker, &done) != 0 ? 0
                                                                : WSAETIMEDOUT;
        }
    }
    ::closesocket(waker);
    return result;
}

int interruptReceive(SocketHandle socket) {
    // The shutdown fails every later receive at once, but does not end one that is already
    // waiting in another thread: that one is cancelled.
    const int result = shutdownSocket(socket);
    CancelIoEx(reinterpret_cast<HANDLE>(native(socket)), nullptr);
    return result;
}

int boundPort(SocketHandle socket, uint16_t& port) {
    sockaddr_in in{};
    int length = sizeof in;
    if (::getsockname(native(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return WSAGetLastError();
    }
    port = ntohs(in.sin_port);
    return 0;
}

int boundAddress(SocketHandle socket, uint32_t& address) {
    sockaddr_in in{};
    int length = sizeof in;
    if (::getsockname(native(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return WSAGetLastError();
    }
    address = in.sin_addr.s_addr;
    return 0;
}

int peerAddress(SocketHandle socket, uint32_t& address) {
    sockaddr_in in{};
    int length = sizeof in;
    if (::getpeername(native(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return WSAGetLastError();
    }
    address = in.sin_addr.s_addr;
    return 0;
}

int peerPort(SocketHandle socket, uint16_t& port) {
    sockaddr_in in{};
    int length = sizeof in;
    if (::getpeername(native(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return WSAGetLastError();
    }
    port = ntohs(in.sin_port);
    return 0;
}

int setKeepAlive(SocketHandle socket, const KeepAlive& settings) {
    // Windows takes the times in milliseconds and probes a fixed number of times.
    tcp_keepalive values{};
    values.onoff = settings.on ? 1 : 0;
    values.keepalivetime = settings.idleSeconds * 1000;
    values.keepaliveinterval = settings.intervalSeconds * 1000;
    DWORD returned = 0;
    if (WSAIoctl(native(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
        return WSAGetLastError();
    }
    // The probe count where the system takes one (TCP_KEEPCNT, newer Windows); older systems
    // keep their own count, so a failure here is no failure of the setting.
    const int kTcpKeepCount = 16;
    const DWORD count = settings.count;
    ::setsockopt(native(socket), IPPROTO_TCP, kTcpKeepCount, reinterpret_cast<const char*>(&count),
                 sizeof count);
    return 0;
}

int keepAliveOf(SocketHandle socket, KeepAlive& settings) {
    // Only the switch can be read back; SIO_KEEPALIVE_VALS has no query.
    DWORD on = 0;
    int length = sizeof on;
    if (::getsockopt(native(socket), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on),
                     &length) != 0) {
        return WSAGetLastError();
    }
    settings = KeepAlive{};
    settings.on = on != 0;
    return 0;
}

int setNoDelay(SocketHandle socket) {
    const BOOL on = TRUE;
    return ::setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY,
                        reinterpret_cast<const char*>(&on), sizeof on) == 0
               ? 0
               : WSAGetLastError();
}

bool isLocalAddress(uint32_t address) {
    if ((ntohl(address) >> 24) == 127) {
        return true;
    }
    // Ask for this machine's address list: a probe bind is not a reliable test everywhere.
    const SOCKET probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET) {
        return false;
    }
    alignas(SOCKET_ADDRESS_LIST) char buffer[4096];
    DWORD length = 0;
    bool local = false;
    if (WSAIoctl(probe, SIO_ADDRESS_LIST_QUERY, nullptr, 0, buffer, sizeof buffer, &length, nullptr,
                 nullptr) == 0) {
        const auto* list = reinterpret_cast<const SOCKET_ADDRESS_LIST*>(buffer);
        for (INT i = 0; i < list->iAddressCount && !local; ++i) {
            const SOCKET_ADDRESS& entry = list->Address[i];
            if (entry.lpSockaddr != nullptr && entry.lpSockaddr->sa_family == AF_INET) {
                local = reinterpret_cast<const sockaddr_in*>(entry.lpSockaddr)->sin_addr.s_addr ==
                        address;
            }
        }
    }
    ::closesocket(probe);
    return local;
}

std::string dottedAddress(uint32_t address) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

uint32_t makeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return htonl(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d);
}

uint64_t receiveCallCount() {
    return receiveCalls.load(std::memory_order_relaxed);
}

}  // namespace platform

}  // namespace numeko
