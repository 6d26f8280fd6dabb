// Move-only owners of the system's handles: a socket, a socket that another thread may take out
// and close, a pipe end, and one counted start of the socket library.
#pragma once

#include <atomic>

#include "platform/pipe.h"
#include "platform/socket.h"

namespace numeko::platform {

// One system handle; closed by Traits::close when the owner goes or takes another.
template <typename Traits>
class UniqueHandle {
  public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const noexcept { return handle_; }
    bool valid() const noexcept { return handle_ != Traits::kInvalid; }
    explicit operator bool() const noexcept { return valid(); }
    // Gives the handle up without closing it.
    Handle release() noexcept {
        const Handle handle = handle_;
        handle_ = Traits::kInvalid;
        return handle;
    }
    // Closes the handle held (if any) and holds this one instead.
    void reset(Handle handle = Traits::kInvalid) noexcept {
        const Handle old = handle_;
        handle_ = handle;
        if (old != Traits::kInvalid) {
            Traits::close(old);
        }
    }

  private:
    Handle handle_ = Traits::kInvalid;
};

struct SocketTraits {
    using Handle = SocketHandle;
    static constexpr Handle kInvalid = kInvalidSocket;
    static void close(Handle handle) noexcept { closeSocket(handle); }
};

struct PipeTraits {
    using Handle = PipeHandle;
    static constexpr Handle kInvalid = nullptr;
    static void close(Handle handle) noexcept { closePipe(handle); }
};

// One socket.
class Socket : public UniqueHandle<SocketTraits> {
  public:
    using UniqueHandle::UniqueHandle;
    // Ends both directions first, so that the other side sees the end at once, then closes.
    void shutdownAndReset() noexcept;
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

// One end of a pipe; closing it removes a server's instance.
class Pipe : public UniqueHandle<PipeTraits> {
  public:
    using UniqueHandle::UniqueHandle;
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
