// How cosimsrv's reads wait: polling as the library polls (platform::SpinWait), then short slices
// with its idle work (Ctrl-C, out-of-band commands) between them, for the peer's socket stream.
#pragma once

#include <functional>
#include <memory>

#include "peer/transport.h"
#include "platform/spin_wait.h"
#include "spin_wait.h"

namespace cosim_octave {

class ServerWait : public peer::ReadWait {
  public:
    // idle runs after each slice without data; watchFd gives one more descriptor (or -1) whose
    // readiness also ends a slice early.
    ServerWait(int sliceMs, std::function<void()> idle, std::function<int()> watchFd,
               std::optional<uint32_t> spinMicroseconds = spinSetting().microseconds)
        : sliceMs_(sliceMs),
          idle_(std::move(idle)),
          watchFd_(std::move(watchFd)),
          spin_(spinMicroseconds) {}

    bool spin(const std::function<bool()>& tryOnce) override { return spin_.poll(tryOnce); }
    void waited(std::chrono::steady_clock::duration) override { spin_.blockEnded(); }
    int sliceMs() const override { return sliceMs_; }
    void idle() override {
        if (idle_) {
            idle_();
        }
    }
    int extraFd() override { return watchFd_ ? watchFd_() : -1; }

  private:
    int sliceMs_;
    std::function<void()> idle_;
    std::function<int()> watchFd_;
    numeko::platform::SpinWait spin_;
};

// The stream over a connected socket that cosimsrv reads and writes.
inline std::unique_ptr<peer::SocketStream> serverStream(numeko::platform::Socket socket,
                                                        int sliceMs, std::function<void()> idle,
                                                        std::function<int()> watchFd) {
    return std::make_unique<peer::SocketStream>(
        std::move(socket),
        std::make_unique<ServerWait>(sliceMs, std::move(idle), std::move(watchFd)));
}

}  // namespace cosim_octave
