// HdlSocketChannel: the channel over a TCP/IP connection, with a read-ahead buffer behind every
// receive, one gather write per message, the connect retries and the WinSock error texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "channel/hdl_channel.h"
#include "platform/handles.h"
#include "platform/socket.h"
#include "platform/spin_wait.h"

namespace numeko {

// One line: prefix, a blank (when there is a prefix), "Sock Failure ID =", the code, a blank,
// the code's text ("Unknown error" for a code not in the table) and a line feed.
std::string socketErrorText(const char* prefix, int code);

class HdlSocketChannel : public HdlChannel {
  public:
    static constexpr uint32_t kReadAheadSize = 2048;

    // Address: IPv4 in network byte order, 0 for this machine's first address; port in host
    // order, 0 in server mode for a port the system chooses. A server-mode channel is bound and
    // listening when the constructor returns.
    HdlSocketChannel(uint32_t address, uint16_t port, ClientMode mode);
    ~HdlSocketChannel() override;

    void accept() override;
    void connect() override;
    void disconnect() override;
    void close() override;
    void receive(void* buffer, int32_t count) override;
    void send() override;
    void resetReceive() override;
    void interrupt() override;

    bool matchesEndpoint(uint32_t address, uint16_t port) const {
        return address == address_ && port == port_;
    }
    uint32_t address() const { return address_; }
    uint16_t port() const { return port_; }
    // The source address of the connection that accept() took last (network byte order).
    uint32_t acceptedAddress() const { return acceptedAddress_; }
    // The socket that carries data; kInvalidSocket when there is none.
    platform::SocketHandle connectedHandle() const { return connectedSocket_.get(); }
    // Unread bytes in the read-ahead buffer, and where they start (tests).
    int32_t readAheadCount() const { return aheadCount_; }
    int32_t readAheadPosition() const { return aheadPos_; }

  protected:
    // One connect of the main socket; 0 or a WinSock error number. Tests script the outcomes.
    virtual int connectAttempt(platform::SocketHandle socket);

  private:
    // Receives need bytes into destination; returns how many more landed in the read-ahead.
    uint32_t scatterReceive(char* destination, uint32_t need);
    // One scatter receive, polled for a short while before it blocks.
    int receiveOnce(char* destination, uint32_t length, uint32_t& got);
    // Right after connecting: options of the main data path.
    void tuneConnectedSocket();
    // Takes the socket out of its slot and closes it, under the lock that interrupt() takes.
    void closeSlot(platform::AtomicSocket& slot, bool shutdownFirst);

    uint32_t address_;
    uint16_t port_;
    // Counted per channel: the socket layer stays up while any channel still holds a socket.
    platform::SocketLibrary library_;
    // Atomic because the simulator's thread may interrupt the server thread blocked on them. A
    // server's main socket listens; a client's main socket connects and, once connected, moves
    // to connectedSocket_.
    platform::AtomicSocket mainSocket_;
    platform::AtomicSocket connectedSocket_;
    std::mutex socketLock_;  // orders closing a socket against interrupt()
    uint32_t acceptedAddress_ = 0;
    char readAhead_[kReadAheadSize];
    platform::SpinWait spin_;
};

}  // namespace numeko
