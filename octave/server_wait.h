// How cosimsrv's reads wait: its own polling (SpinWait), then short slices with its idle work
// (Ctrl-C, out-of-band commands) between them, for the peer's socket stream.
#pragma once

#include <functional>
#include <memory>

#include "peer/transport.h"
#include "spin_wait.h"

namespace cosim_octave {

class ServerWait : public peer::ReadWait {
  public:
    // idle runs after each slice without data; watchFd gives one more descriptor (or -1) whose
    // readiness also ends a slice early.
    ServerWait(int sliceMs, std::function<void()> idle, std::function<int()> watchFd,
               std::chrono::microseconds spinBound = spinSetting().bound)
        : sliceMs_(sliceMs),
          idle_(std::move(idle)),
          watchFd_(std::move(watchFd)),
          spin_(spinBound) {}

    bool spin(const std::function<bool()>& tryOnce) override {
        return spin_.poll([&] { return tryOnce() ? 1 : -1; }) >= 0;
    }
    void waited(std::chrono::steady_clock::duration took) override { spin_.waited(took); }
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
    SpinWait spin_;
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
