// SpinWait: a reader's short, bounded polling before it blocks, so that a reply from a process on
// another core is taken without the wake-up of a blocked read, and the bound that the user sets.
//
// Threads: one SpinWait per reader; the bound is read once per process, from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace numeko::platform {

// Polling bound when NUMEKO_SPIN_US is not set: long enough for a lean server's answer to a call
// of a few hundred ports from the other core (on the build machine 10-25 us let many such calls
// block, 50-100 us almost none); a slower server costs it only now and then (SpinPolicy).
constexpr uint32_t kDefaultSpinMicroseconds = 100;

// Parses a NUMEKO_SPIN_US text: microseconds, 0 for no polling; null or not a plain number gives
// the default, and values above one second are cut to one second.
uint32_t parseSpinMicroseconds(const char* text);
// The environment variable NUMEKO_SPIN_US, parsed once per process.
uint32_t spinMicroseconds();

// When to poll, apart from any clock: the pauses after failed polls. A poll that ran out (a slow
// server) costs only the bound: the pause doubles with each such miss and shrinks by one call
// with each answer in time. A poll in which another process had the processor costs far more (on
// a busy machine every yield may give away a whole time slice, where polling saves one wake-up),
// so polling then pauses for kBusyPause calls.
class SpinPolicy {
  public:
    static constexpr uint32_t kMaxPenalty = 1024;
    static constexpr uint32_t kBusyPause = 4096;

    // False while a pause lasts (each call counts one off it).
    bool shouldPoll() {
        if (skip_ != 0) {
            --skip_;
            return false;
        }
        return true;
    }
    void answered() {
        if (penalty_ != 0) {
            --penalty_;
        }
    }
    void ranOut() {
        penalty_ = penalty_ == 0 ? 1 : std::min(penalty_ * 2, kMaxPenalty);
        skip_ = penalty_;
    }
    void lostProcessor() { skip_ = kBusyPause; }
    // Calls that will block without polling.
    uint32_t callsToSkip() const { return skip_; }

  private:
    uint32_t skip_ = 0;     // calls left that block at once
    uint32_t penalty_ = 0;  // calls that the last miss skipped; 0 when polling goes well
};

class SpinWait {
  public:
    explicit SpinWait(uint32_t boundMicroseconds = spinMicroseconds())
        : bound_(std::chrono::microseconds(boundMicroseconds)) {}

    // Calls tryOnce (true: data arrived or the stream failed, nothing more to wait for) until it
    // succeeds or the bound has passed, yielding the processor between tries so that a server on
    // this core runs. Returns tryOnce's last answer; false means: block. A try and yield that
    // together took longer than the bound mean that another process had the processor.
    template <typename TryOnce>
    bool poll(TryOnce&& tryOnce) {
        if (bound_.count() == 0 || !policy_.shouldPoll()) {
            return false;
        }
        auto last = std::chrono::steady_clock::now();
        const auto deadline = last + bound_;
        for (;;) {
            const bool done = tryOnce();
            const auto now = std::chrono::steady_clock::now();
            if (now - last > bound_) {
                policy_.lostProcessor();
                return done;
            }
            if (done) {
                policy_.answered();
                return true;
            }
            if (now >= deadline) {
                policy_.ranOut();
                return false;
            }
            std::this_thread::yield();
            last = now;
        }
    }

    bool enabled() const { return bound_.count() != 0; }
    // Calls that will block without polling (tests).
    uint32_t callsToSkip() const { return policy_.callsToSkip(); }

  private:
    std::chrono::nanoseconds bound_;
    SpinPolicy policy_;
};

}  // namespace numeko::platform
