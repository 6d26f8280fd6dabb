// TCP sockets behind one interface for both targets. Every failure comes back as a WinSock error
// number (POSIX maps errno onto them), so callers and their error texts are the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/send_segment.h"

namespace numeko::platform {

// A socket as the system knows it; all bits set means none.
using SocketHandle = uintptr_t;
constexpr SocketHandle kInvalidSocket = ~SocketHandle(0);

// WinSock error numbers used by name in the channel code.
enum SocketError : int {
    kSockInterrupted = 10004,
    kSockBadFile = 10009,
    kSockAccess = 10013,
    kSockInvalid = 10022,
    kSockWouldBlock = 10035,
    kSockNotSocket = 10038,
    kSockAddressInUse = 10048,
    kSockAddressNotAvailable = 10049,
    kSockAborted = 10053,
    kSockReset = 10054,
    kSockNotConnected = 10057,
    kSockShutdown = 10058,
    kSockTimedOut = 10060,
    kSockRefused = 10061,
};

// POSIX: the WinSock error number for an errno value. One with no WinSock counterpart becomes
// kSockUnmappedBase + errno, outside WinSock's numbers.
constexpr int kSockUnmappedBase = 20000;
int socketErrorFromErrno(int error);

// Start-up and clean-up are counted: every successful start needs one cleanup. 0 or an error.
// Hold a start with SocketLibrary (platform/handles.h); only a start meant to last as long as
// the process (the name resolution's) calls these directly.
int startSocketLayer();
void cleanupSocketLayer();

// A blocking TCP socket that child processes do not inherit. Raises TextException with the
// system's text when the handle cannot be made private (Windows only).
int createSocket(SocketHandle& socket);
// Addresses are IPv4 in network byte order; ports in host order.
int bindSocket(SocketHandle socket, uint32_t address, uint16_t port);
int listenSocket(SocketHandle socket, int backlog);
// peerAddress (may be null) receives the connecting side's address. Reports kSockInterrupted
// when a signal interrupted the wait; the caller decides whether to wait again.
int acceptSocket(SocketHandle socket, SocketHandle& accepted, uint32_t* peerAddress);
int connectSocket(SocketHandle socket, uint32_t address, uint16_t port);
// Sends the whole segment list in one gather write (continuing after a partial write).
int sendSegments(SocketHandle socket, const SendSegment* segments, size_t count);
// One scatter receive: fills first, then puts what else is already there into second.
// received 0 means the peer has closed.
int receiveScatter(SocketHandle socket, void* first, uint32_t firstLength, void* second,
                   uint32_t secondLength, uint32_t& received);
// The same without waiting: kSockWouldBlock when nothing has arrived yet (not counted then).
int receiveScatterNow(SocketHandle socket, void* first, uint32_t firstLength, void* second,
                      uint32_t secondLength, uint32_t& received);
// A plain receive of up to length bytes (not counted by receiveCallCount).
int receiveSome(SocketHandle socket, void* buffer, uint32_t length, uint32_t& received);
// The same without waiting: kSockWouldBlock when nothing has arrived yet.
int receiveSomeNow(SocketHandle socket, void* buffer, uint32_t length, uint32_t& received);
// Waits up to timeoutMs for the socket, or extraFd (a POSIX descriptor, -1 for none; Windows
// waits for the socket alone), to become readable; socketReady says whether the socket did (a
// closed or failed connection counts). kSockInterrupted when a signal ended the wait.
int waitReadable(SocketHandle socket, int extraFd, int timeoutMs, bool& socketReady);
// The system's own text for the last failure that a call here reported on this thread: the
// WinSock number loses it on POSIX, where several errno values share one.
std::string lastSocketErrorText();
// Both directions.
int shutdownSocket(SocketHandle socket);
int closeSocket(SocketHandle socket);
// Makes a thread blocked in acceptSocket on this listening socket return; the socket stays open.
int interruptAccept(SocketHandle socket);
// Wakes a thread blocked reading this connected socket; the socket stays open until closed.
int interruptReceive(SocketHandle socket);
int boundPort(SocketHandle socket, uint16_t& port);
int boundAddress(SocketHandle socket, uint32_t& address);
int peerAddress(SocketHandle socket, uint32_t& address);
int peerPort(SocketHandle socket, uint16_t& port);
// Turns Nagle's algorithm off, so that a small message never waits for an acknowledgement.
int setNoDelay(SocketHandle socket);

// TCP keepalive on a connected socket: the first probe after idleSeconds without traffic, then
// one every intervalSeconds, and the connection fails after count unanswered probes (Windows
// keeps its own count).
struct KeepAlive {
    bool on = false;
    uint32_t idleSeconds = 0;
    uint32_t intervalSeconds = 0;
    uint32_t count = 0;
};
int setKeepAlive(SocketHandle socket, const KeepAlive& settings);
// What the socket has now; a value the system does not report stays 0.
int keepAliveOf(SocketHandle socket, KeepAlive& settings);

// True when the address is a loopback address or one of this machine's own addresses.
bool isLocalAddress(uint32_t address);
std::string dottedAddress(uint32_t address);
// Builds a network-order address from its four parts, first part most significant.
uint32_t makeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

// Number of receiveScatter calls made by this process so far (for tests of the read-ahead).
uint64_t receiveCallCount();

}  // namespace numeko::platform
