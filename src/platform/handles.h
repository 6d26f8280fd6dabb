// Move-only owners of the system's handles: a socket, a socket that another thread may take out
// and close, a pipe end, and one counted start of the socket library.
#pragma once

#include <atomic>

#include "platform/pipe.h"
#include "platform/socket.h"

namespace numeko::platform {

// One socket; closed when the owner goes or takes another.
class Socket {
  public:
    Socket() noexcept = default;
    explicit Socket(SocketHandle handle) noexcept : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { reset(); }

    SocketHandle get() const noexcept { return handle_; }
    bool valid() const noexcept { return handle_ != kInvalidSocket; }
    explicit operator bool() const noexcept { return valid(); }
    // Gives the handle up without closing it.
    SocketHandle release() noexcept;
    // Closes the handle held (if any) and holds this one instead.
    void reset(SocketHandle handle = kInvalidSocket) noexcept;
    // Ends both directions first, so that the other side sees the end at once, then closes.
    void shutdownAndReset() noexcept;

  private:
    SocketHandle handle_ = kInvalidSocket;
};

// A socket slot that another thread may read at any time: take() moves the handle out in one
// atomic step, so that exactly one caller closes it. Whoever needs a wake-up (interrupt) never to
// meet a closed handle orders it against take() with a lock of its own.
class AtomicSocket {
  public:
    AtomicSocket() noexcept = default;
    // Moves are for owners that are set up or torn down, never while another thread reads.
    AtomicSocket(AtomicSocket&& other) noexcept : handle_(other.release()) {}
    AtomicSocket& operator=(AtomicSocket&& other) noexcept {
        reset(other.take());
        return *this;
    }
    AtomicSocket(const AtomicSocket&) = delete;
    AtomicSocket& operator=(const AtomicSocket&) = delete;
    ~AtomicSocket() { reset(); }

    SocketHandle get() const noexcept { return handle_.load(); }
    bool valid() const noexcept { return get() != kInvalidSocket; }
    explicit operator bool() const noexcept { return valid(); }
    // The socket, now the caller's; the slot is empty.
    Socket take() noexcept { return Socket(release()); }
    SocketHandle release() noexcept { return handle_.exchange(kInvalidSocket); }
    // Closes the socket held (if any) and holds this one instead.
    void reset(Socket socket = Socket()) noexcept {
        Socket old(handle_.exchange(socket.release()));
    }

  private:
    std::atomic<SocketHandle> handle_{kInvalidSocket};
};

// One end of a pipe; closed (a server's instance removed) when the owner goes.
class Pipe {
  public:
    Pipe() noexcept = default;
    explicit Pipe(PipeHandle handle) noexcept : handle_(handle) {}
    Pipe(Pipe&& other) noexcept : handle_(other.release()) {}
    Pipe& operator=(Pipe&& other) noexcept;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() { reset(); }

    PipeHandle get() const noexcept { return handle_; }
    bool valid() const noexcept { return handle_ != nullptr; }
    explicit operator bool() const noexcept { return valid(); }
    PipeHandle release() noexcept;
    void reset(PipeHandle handle = nullptr) noexcept;

  private:
    PipeHandle handle_ = nullptr;
};

// One start of the socket library, undone when the guard goes: Windows counts its starts and
// needs as many clean-ups; elsewhere there is nothing to start.
class SocketLibrary {
  public:
    SocketLibrary() noexcept;
    SocketLibrary(SocketLibrary&& other) noexcept : error_(other.error_) { other.error_ = -1; }
    SocketLibrary& operator=(SocketLibrary&& other) noexcept;
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
    ~SocketLibrary();

    bool started() const noexcept { return error_ == 0; }
    // 0 when started, else the system's error number (-1 once moved from).
    int error() const noexcept { return error_; }

  private:
    int error_;
};

}  // namespace numeko::platform
