// The peer's transports: TCP (listen, accept, connect) and the local named pipe (create the
// single instance and wait for its client, or open it as a client), as byte streams, over the
// library's platform layer so that both ends agree on how a pipe is found on every system.
//
// Threads: a stream or listener is used by one thread at a time, except interrupt(), which any
// thread may call to end a blocked accept or read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "peer/byte_stream.h"
#include "platform/handles.h"
#include "platform/spin_wait.h"

namespace peer {

// The platform layer of the library, whose sockets and pipes the peer's streams stand on.
namespace platform = numeko::platform;

// 127.0.0.1 in network byte order.
uint32_t loopbackAddress();

// How a read waits for a server that has work of its own while it waits (the Octave server:
// Ctrl-C, out-of-band commands): after one try it polls through spin, then blocks in slices of
// sliceMs, running idle after each slice in which the socket did not become readable; a readable
// extraFd ends a slice early. Whatever idle raises leaves the read.
class ReadWait {
  public:
    virtual ~ReadWait() = default;
    // Calls tryOnce (true: done) for a short while; false when it never succeeded.
    virtual bool spin(const std::function<bool()>& tryOnce) = 0;
    // The whole wait, polling and slices, took this long.
    virtual void waited(std::chrono::steady_clock::duration took) = 0;
    virtual int sliceMs() const = 0;
    virtual void idle() = 0;
    // One more descriptor to watch, or -1.
    virtual int extraFd() = 0;
};

// The stream over a connected socket for the reference server, its tests, the benchmarks and
// the Octave server.
class SocketStream : public ByteStream {
  public:
    // Reads poll for a short while (spinMicroseconds: a fixed bound, 0 blocks at once, nothing
    // adapts it), then block; a failed read ends the stream as closed; errors name the WinSock
    // number.
    explicit SocketStream(platform::Socket socket,
                          std::optional<uint32_t> spinMicroseconds = platform::spinMicroseconds());
    // Reads wait as wait says; a failure raises StreamClosed with the system's own text
    // ("receive failed: ..."), which is what that server's users read. Dropped without close(),
    // the socket is closed without a shutdown.
    SocketStream(platform::Socket socket, std::unique_ptr<ReadWait> wait);
    ~SocketStream() override;
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    size_t readSome(void* buffer, size_t size) override;
    // One gather write of the whole buffer.
    void writeAll(const void* data, size_t size) override;
    void close() override;
    // Ends a read that another thread is blocked in.
    void interrupt();
    uint32_t localAddress() const;
    platform::SocketHandle handle() const { return socket_.get(); }

  private:
    size_t readWaiting(void* buffer, size_t size);
    // What is there now: 0 with the count in got (0: closed), or kSockWouldBlock.
    int receiveNow(void* buffer, size_t size, uint32_t& got);
    // One slice of blocking wait, then the idle work when the socket did not become readable.
    void waitSlice();

    platform::SocketLibrary library_;  // declared first: the socket closes before the clean-up
    platform::AtomicSocket socket_;    // close() may race interrupt() from another thread
    platform::SpinWait spin_;          // polls for the next request before blocking
    std::unique_ptr<ReadWait> wait_;   // null: spin_, then one blocking read
};

// Raises StreamClosed with the connect failure's WinSock number when nobody listens.
std::unique_ptr<SocketStream> connectTcp(uint32_t address, uint16_t port);
// The same, bound first to a source address (tests of who may reach an endpoint).
std::unique_ptr<SocketStream> connectTcpFrom(uint32_t source, uint32_t address, uint16_t port);

class TcpListener {
  public:
    // Port 0: the system chooses. Raises std::runtime_error when it cannot listen.
    explicit TcpListener(uint16_t port = 0, uint32_t address = loopbackAddress());
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    uint16_t port() const { return port_; }
    // The next connection (Nagle off); null once interrupted or closed.
    std::unique_ptr<SocketStream> accept();
    void interrupt();

  private:
    platform::SocketLibrary library_;
    platform::AtomicSocket socket_;
    std::atomic<bool> interrupted_{false};
    uint16_t port_ = 0;
};

// One end of a pipe. The server's end belongs to its PipeListener and drops the client when
// closed, so that the listener can accept the next one; a client's end belongs to its stream.
class PipeStream : public ByteStream {
  public:
    explicit PipeStream(platform::Pipe client);
    // The served instance stays its listener's.
    explicit PipeStream(platform::PipeHandle served);
    ~PipeStream() override;
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    size_t readSome(void* buffer, size_t size) override;
    void writeAll(const void* data, size_t size) override;
    void close() override;

  private:
    platform::PipeHandle pipe_;  // the end in use: owned_'s, or the listener's instance
    platform::Pipe owned_;       // a client's end; empty on the server side
    bool serverSide_;
    bool closed_ = false;
    platform::SpinWait spin_;  // polls for the next request before blocking
};

// Opens the pipe of that name as a client; raises StreamClosed with the system's text.
std::unique_ptr<PipeStream> openPipe(const std::string& name);

class PipeListener {
  public:
    // Creates the pipe's instance; raises std::runtime_error with the system's text.
    explicit PipeListener(const std::string& name);
    ~PipeListener();
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

    // Waits for the next client; null once interrupted. The stream must be closed (or
    // destroyed) before the next accept. Where the system allows (Windows), a new instance waits
    // for the next client while this one is served: a client that reconnects at once finds the
    // pipe free instead of busy, since it waits for a busy pipe only a millisecond.
    std::unique_ptr<PipeStream> accept();
    // Ends a blocked accept or a read on the current client's stream; for good. Any thread.
    void interrupt();

  private:
    std::string path_;
    std::mutex lock_;           // the handles and the flag, against interrupt from another thread
    platform::Pipe listening_;  // waits for the next client
    platform::Pipe served_;     // the last stream's instance, if not listening_
    bool interrupted_ = false;
};

}  // namespace peer
