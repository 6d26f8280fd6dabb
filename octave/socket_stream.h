// The peer's byte stream over a connected socket, waiting in short slices: between slices it
// runs the caller's idle work (looking for Ctrl-C, serving out-of-band commands).
#pragma once

#include <functional>

#include "listener.h"
#include "peer/byte_stream.h"

namespace cosim_octave {

class SocketStream : public peer::ByteStream {
  public:
    // idle runs after each slice without data; watchFd gives one more descriptor (or -1) whose
    // readiness also ends a slice early. Whatever idle raises ends the stream as closed.
    SocketStream(Descriptor socket, int sliceMs, std::function<void()> idle,
                 std::function<int()> watchFd);

    size_t readSome(void* buffer, size_t size) override;
    void writeAll(const void* data, size_t size) override;
    void close() override;
    int fd() const { return socket_.get(); }

  private:
    Descriptor socket_;
    int sliceMs_;
    std::function<void()> idle_;
    std::function<int()> watchFd_;
};

}  // namespace cosim_octave
