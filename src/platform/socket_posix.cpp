// The socket layer on POSIX: BSD sockets, with errno mapped onto WinSock error numbers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/socket.h"

namespace numeko::platform {
namespace {

// Counts receiveScatter calls and successful receiveScatterNow calls; relaxed order is enough
// because the value is only read as a count and guards no other data.
std::atomic<uint64_t> receiveCalls{0};

}  // namespace

// Several errno values share one WinSock number (EACCES and EPERM, EMFILE and ENFILE, EPIPE and
// ECONNRESET, ENOBUFS and ENOMEM), which is why lastError also keeps the errno for
// lastSocketErrorText; numbers with no named constant appear as literals.
int socketErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case EINTR:
            return kSockInterrupted;
        case EBADF:
            return kSockBadFile;
        case EACCES:
        case EPERM:
            return kSockAccess;
        case EFAULT:
            return 10014;
        case EINVAL:
            return kSockInvalid;
        case EMFILE:
        case ENFILE:
            return 10024;
        case EWOULDBLOCK:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return kSockNotSocket;
        case EDESTADDRREQ:
            return 10039;
        case EMSGSIZE:
            return 10040;
        case EPROTOTYPE:
            return 10041;
        case ENOPROTOOPT:
            return 10042;
        case EPROTONOSUPPORT:
            return 10043;
        case ESOCKTNOSUPPORT:
            return 10044;
        case EOPNOTSUPP:
            return 10045;
        case EPFNOSUPPORT:
            return 10046;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return kSockAddressInUse;
        case EADDRNOTAVAIL:
            return kSockAddressNotAvailable;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ENETRESET:
            return 10052;
        case ECONNABORTED:
            return kSockAborted;
        // A write to a connection that the peer has dropped: the peer reset it, as WinSock says.
        case EPIPE:
        case ECONNRESET:
            return kSockReset;
        case ENOBUFS:
        case ENOMEM:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return kSockNotConnected;
        case ESHUTDOWN:
            return kSockShutdown;
        case ETIMEDOUT:
            return kSockTimedOut;
        case ECONNREFUSED:
            return kSockRefused;
        case ELOOP:
            return 10062;
        case ENAMETOOLONG:
            return 10063;
        case EHOSTDOWN:
            return 10064;
        case EHOSTUNREACH:
            return 10065;
        default:
            // Outside WinSock's numbers: errno + 10000 would name other failures (ENODATA would
            // read as a refused connection, which connect even retries).
            return kSockUnmappedBase + error;
    }
}

namespace {

// The errno behind the last failure reported on this thread, for its text.
thread_local int lastErrno = 0;

// Must run straight after the failing call, before anything else can change errno; it records that
// errno for this thread's error text and returns the mapped number.
int lastError() {
    lastErrno = errno;
    return socketErrorFromErrno(lastErrno);
}

// kInvalidSocket becomes -1, so a call on it fails with EBADF (kSockBadFile) rather than acting on
// a truncated handle value.
int fd(SocketHandle socket) {
    return socket == kInvalidSocket ? -1 : static_cast<int>(socket);
}

// The address goes in as given, already in network order; only the port is converted.
sockaddr_in makeSockaddr(uint32_t address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = address;
    return in;
}

}  // namespace

// POSIX needs no start-up, so every start succeeds and cleanup does nothing; callers' counting
// still balances.
int startSocketLayer() {
    return 0;
}

void cleanupSocketLayer() {}

int createSocket(SocketHandle& socket) {
    // SOCK_CLOEXEC is set as the socket is made, leaving no moment in which an exec'd child could
    // inherit it.
    const int created = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (created < 0) {
        socket = kInvalidSocket;
        return lastError();
    }
    socket = static_cast<SocketHandle>(created);
    return 0;
}

int bindSocket(SocketHandle socket, uint32_t address, uint16_t port) {
    const sockaddr_in in = makeSockaddr(address, port);
    if (::bind(fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        return lastError();
    }
    return 0;
}

int listenSocket(SocketHandle socket, int backlog) {
    return ::listen(fd(socket), backlog) == 0 ? 0 : lastError();
}

int acceptSocket(SocketHandle socket, SocketHandle& accepted, uint32_t* peerAddress) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    const int result =
        ::accept4(fd(socket), reinterpret_cast<sockaddr*>(&in), &length, SOCK_CLOEXEC);
    if (result < 0) {
        accepted = kInvalidSocket;
        return lastError();
    }
    accepted = static_cast<SocketHandle>(result);
    if (peerAddress != nullptr) {
        *peerAddress = in.sin_family == AF_INET ? in.sin_addr.s_addr : 0;
    }
    return 0;
}

int connectSocket(SocketHandle socket, uint32_t address, uint16_t port) {
    const sockaddr_in in = makeSockaddr(address, port);
    if (::connect(fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0) {
        return 0;
    }
    // connect is not called again after EINTR: the attempt carries on in the background, and a
    // second call would report it as already in progress.
    if (errno != EINTR) {
        return lastError();
    }
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd wait{fd(socket), POLLOUT, 0};
    // No timeout; a signal restarts the wait, and any other poll failure is reported.
    while (::poll(&wait, 1, -1) < 0) {
        if (errno != EINTR) {
            return lastError();
        }
    }
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the finished connect's errno; 0 maps to 0, so a success comes back as 0.
    if (::getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return lastError();
    }
    return socketErrorFromErrno(error);
}

// Keeps its place as next and offset, fills up to kSlice iovecs from there, sends them, then
// advances by the byte count the system took, until every segment has gone; it returns 0 only when
// all bytes are sent.
int sendSegments(SocketHandle socket, const SendSegment* segments, size_t count) {
    // The vector is built in slices on the stack, so that a steady call does not allocate; a
    // slice holds as many entries as one sendmsg takes (IOV_MAX on Linux), so that a message of
    // up to that many segments leaves in one system call.
    constexpr size_t kSlice = 1024;
    iovec slice[kSlice];
    size_t next = 0;    // first segment not yet sent in full
    size_t offset = 0;  // bytes of segments[next] already sent
    for (;;) {
        // Steps past segments sent in full and empty ones, so next always points at bytes still to
        // send, or at count.
        while (next < count && segments[next].length == offset) {
            ++next;
            offset = 0;
        }
        if (next == count) {
            return 0;
        }
        size_t used = 0;
        size_t end = next;
        // A partly sent first segment starts at its offset: offset 3 into a 10-byte segment gives
        // a 7-byte iovec at data + 3; empty segments take no slot.
        for (; end < count && used < kSlice; ++end) {
            const size_t skip = end == next ? offset : 0;
            if (segments[end].length > skip) {
                slice[used++] = iovec{const_cast<char*>(segments[end].data) + skip,
                                      segments[end].length - skip};
            }
        }
        // Trailing empty segments are passed over, so end == count holds exactly when this slice
        // carries the last bytes, and MSG_MORE is then left off.
        while (end < count && segments[end].length == 0) {
            ++end;
        }
        // MSG_NOSIGNAL turns a write to a dropped connection into EPIPE, reported as kSockReset,
        // instead of a SIGPIPE that would end the process.
        int flags = MSG_NOSIGNAL;
#ifdef MSG_MORE
        // A message of several slices must leave as one: with Nagle on, a second small write
        // would wait for the peer's delayed acknowledgement of the first.
        if (end < count) {
            flags |= MSG_MORE;
        }
#endif
        msghdr message{};
        message.msg_iov = slice;
        message.msg_iovlen = used;
        const ssize_t sent = ::sendmsg(fd(socket), &message, flags);
        if (sent < 0) {
            // Nothing was sent, so the loop rebuilds the same slice and sends it again.
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        // Skip what went out; a partly sent segment continues from where it stopped.
        size_t left = static_cast<size_t>(sent);
        // Example: segments of 5 and 10 bytes with 8 sent leave next at the second segment with
        // offset 3.
        while (left != 0) {
            const size_t remaining = segments[next].length - offset;
            if (left < remaining) {
                offset += left;
                left = 0;
            } else {
                left -= remaining;
                ++next;
                offset = 0;
            }
        }
    }
}

int receiveScatter(SocketHandle socket, void* first, uint32_t firstLength, void* second,
                   uint32_t secondLength, uint32_t& received) {
    // Counted before reading, so a call that fails also counts.
    receiveCalls.fetch_add(1, std::memory_order_relaxed);
    iovec parts[2] = {{first, firstLength}, {second, secondLength}};
    ssize_t got;
    do {
        // One iovec when second is empty; a signal restarts the read, so kSockInterrupted never
        // comes from here.
        got = ::readv(fd(socket), parts, secondLength == 0 ? 1 : 2);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        received = 0;
        return lastError();
    }
    received = static_cast<uint32_t>(got);
    return 0;
}

int receiveScatterNow(SocketHandle socket, void* first, uint32_t firstLength, void* second,
                      uint32_t secondLength, uint32_t& received) {
    iovec parts[2] = {{first, firstLength}, {second, secondLength}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = secondLength == 0 ? 1 : 2;
    ssize_t got;
    do {
        // MSG_DONTWAIT applies to this call only; the socket itself stays blocking.
        got = ::recvmsg(fd(socket), &message, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    received = 0;
    if (got < 0) {
        // Both EAGAIN and EWOULDBLOCK are checked, since a system may give them different values.
        return errno == EAGAIN || errno == EWOULDBLOCK ? int(kSockWouldBlock) : lastError();
    }
    // Counted only once the call has returned data or end of stream (got 0).
    receiveCalls.fetch_add(1, std::memory_order_relaxed);
    received = static_cast<uint32_t>(got);
    return 0;
}

int receiveSomeNow(SocketHandle socket, void* buffer, uint32_t length, uint32_t& received) {
    ssize_t got;
    do {
        got = ::recv(fd(socket), buffer, length, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    received = 0;
    if (got < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK ? int(kSockWouldBlock) : lastError();
    }
    received = static_cast<uint32_t>(got);
    return 0;
}

int receiveSome(SocketHandle socket, void* buffer, uint32_t length, uint32_t& received) {
    ssize_t got;
    do {
        got = ::recv(fd(socket), buffer, length, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        received = 0;
        return lastError();
    }
    received = static_cast<uint32_t>(got);
    return 0;
}

int waitReadable(SocketHandle socket, int extraFd, int timeoutMs, bool& socketReady) {
    // poll ignores an entry with a negative descriptor, so extraFd -1 waits on the socket alone.
    pollfd waits[2] = {{fd(socket), POLLIN, 0}, {extraFd, POLLIN, 0}};
    const int ready = ::poll(waits, 2, timeoutMs);
    // Any revents, POLLHUP or POLLERR included, marks the socket ready, so the caller's next read
    // reports the close or failure; a timeout gives 0 with socketReady false.
    socketReady = ready > 0 && waits[0].revents != 0;
    // A signal yields EINTR, reported as kSockInterrupted; the wait is not restarted here.
    return ready < 0 ? lastError() : 0;
}

std::string lastSocketErrorText() {
    // Reads this thread's lastErrno; before any failure on the thread it is 0, giving the system's
    // text for no error.
    char buffer[256];
    // The GNU variant may return a static text instead of filling the buffer.
    return ::strerror_r(lastErrno, buffer, sizeof buffer);
}

int shutdownSocket(SocketHandle socket) {
    return ::shutdown(fd(socket), SHUT_RDWR) == 0 ? 0 : lastError();
}

int closeSocket(SocketHandle socket) {
    // Linux releases the descriptor even when close reports EINTR; never close twice.
    if (::close(fd(socket)) != 0 && errno != EINTR) {
        return lastError();
    }
    return 0;
}

int interruptAccept(SocketHandle socket) {
    // On a listening socket, shutdown makes a blocked accept fail at once.
    return shutdownSocket(socket);
}

int interruptReceive(SocketHandle socket) {
    // Shutting both directions makes a blocked read return 0, which the reader sees as the peer
    // having closed.
    return shutdownSocket(socket);
}

// After a bind to port 0, this gives the port the system chose.
int boundPort(SocketHandle socket, uint16_t& port) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return lastError();
    }
    port = ntohs(in.sin_port);
    return 0;
}

int boundAddress(SocketHandle socket, uint32_t& address) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return lastError();
    }
    address = in.sin_addr.s_addr;
    return 0;
}

// On an unconnected socket getpeername fails with ENOTCONN, reported as kSockNotConnected.
int peerAddress(SocketHandle socket, uint32_t& address) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    if (::getpeername(fd(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return lastError();
    }
    address = in.sin_addr.s_addr;
    return 0;
}

int peerPort(SocketHandle socket, uint16_t& port) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    if (::getpeername(fd(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return lastError();
    }
    port = ntohs(in.sin_port);
    return 0;
}

int setKeepAlive(SocketHandle socket, const KeepAlive& settings) {
    const int on = settings.on ? 1 : 0;
    const int values[3] = {int(settings.idleSeconds), int(settings.intervalSeconds),
                           int(settings.count)};
    const int names[3] = {TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT};
    // SO_KEEPALIVE goes first; when it is turned off, the timing options are not touched.
    if (::setsockopt(fd(socket), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        return lastError();
    }
    for (int i = 0; i < 3 && settings.on; ++i) {
        if (::setsockopt(fd(socket), IPPROTO_TCP, names[i], &values[i], sizeof values[i]) != 0) {
            return lastError();
        }
    }
    return 0;
}

int keepAliveOf(SocketHandle socket, KeepAlive& settings) {
    // settings is written only after all four reads succeed, so a failure leaves it unchanged.
    int values[4] = {};
    const int levels[4] = {SOL_SOCKET, IPPROTO_TCP, IPPROTO_TCP, IPPROTO_TCP};
    const int names[4] = {SO_KEEPALIVE, TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT};
    for (int i = 0; i < 4; ++i) {
        socklen_t length = sizeof values[i];
        if (::getsockopt(fd(socket), levels[i], names[i], &values[i], &length) != 0) {
            return lastError();
        }
    }
    settings.on = values[0] != 0;
    settings.idleSeconds = uint32_t(values[1]);
    settings.intervalSeconds = uint32_t(values[2]);
    settings.count = uint32_t(values[3]);
    return 0;
}

int setNoDelay(SocketHandle socket) {
    const int on = 1;
    return ::setsockopt(fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0
                                                                                   : lastError();
}

bool isLocalAddress(uint32_t address) {
    if ((ntohl(address) >> 24) == 127) {
        return true;
    }
    // Only an address of this machine can be bound to.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const sockaddr_in in = makeSockaddr(address, 0);
    const bool local = ::bind(probe, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0;
    ::close(probe);
    return local;
}

std::string dottedAddress(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

uint32_t makeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // makeAddress(192, 168, 0, 1) builds 0xC0A80001 in host order, then htonl puts 192 in the
    // first byte in memory.
    return htonl(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d);
}

uint64_t receiveCallCount() {
    return receiveCalls.load(std::memory_order_relaxed);
}

}  // namespace numeko::platform
