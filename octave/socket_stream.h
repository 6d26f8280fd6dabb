// The peer's byte stream over a connected socket, waiting in short slices: between slices it
// runs the caller's idle work (looking for Ctrl-C, serving out-of-band commands). Before the
// first slice it polls for a short while (SpinWait), as the next call usually comes at once.
#pragma once

#include <functional>

#include "listener.h"
#include "peer/byte_stream.h"
#include "spin_wait.h"

namespace cosim_octave {

class SocketStream : public peer::ByteStream {
  public:
    // idle runs after each slice without data; watchFd gives one more descriptor (or -1) whose
    // readiness also ends a slice early. Whatever idle raises ends the stream as closed.
    SocketStream(numeko::platform::Socket socket, int sliceMs, std::function<void()> idle,
                 std::function<int()> watchFd,
                 std::chrono::microseconds spinBound = spinSetting().bound);

    size_t readSome(void* buffer, size_t size) override;
    void writeAll(const void* data, size_t size) override;
    void close() override;
    int fd() const { return fdOf(socket_); }

  private:
    // What is there now: the byte count (0: closed), or -1 when nothing has come yet.
    ssize_t receiveNow(void* buffer, size_t size);
    // One slice of blocking wait, then the idle work when nothing came.
    void waitSlice();

    numeko::platform::Socket socket_;
    int sliceMs_;
    std::function<void()> idle_;
    std::function<int()> watchFd_;
    SpinWait spin_;
};

}  // namespace cosim_octave
