// Polling before a blocking wait, so that a call is taken without sleeping across cores: the
// bound from NUMEKO_SPIN_US, and when to spin. Apart from platform::SpinWait on purpose: this
// server's users know its limits, its warnings and how it backs off.
#pragma once

#include <sched.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace cosim_octave {

// How long to poll before blocking, as the environment sets it (NUMEKO_SPIN_US, microseconds,
// read once per process: 0 turns polling off, unset gives the default); `problem` says why a
// value that was set is not used, for one warning.
struct SpinSetting {
    std::chrono::microseconds bound;
    std::string problem;
};
const SpinSetting& spinSetting();
// Default and most: a wake-up across cores costs 60-80 us here, and a poll beyond the wait
// slice would hold off Ctrl-C.
constexpr int64_t kDefaultSpinUs = 100;
constexpr int64_t kMaxSpinUs = 100000;

// Polls with tryOnce (a negative result: nothing yet) and yields the processor between polls,
// so that a peer on the same core runs at once, until data is there or the bound has passed.
// It spins only while waits have been ending within the bound; after a longer one it leaves
// the waiting to the kernel and tries spinning again on every eighth wait.
class SpinWait {
  public:
    using Clock = std::chrono::steady_clock;

    explicit SpinWait(std::chrono::microseconds bound)
        : bound_(bound), active_(bound.count() > 0) {}

    template <typename TryOnce>
    auto poll(TryOnce tryOnce) -> decltype(tryOnce()) {
        if (!shouldSpin()) {
            return -1;
        }
        const Clock::time_point until = Clock::now() + bound_;
        do {
            ::sched_yield();
            const auto got = tryOnce();
            if (got >= 0) {
                return got;
            }
        } while (Clock::now() < until);
        return -1;
    }

    // The whole wait, spinning and blocking, took this long.
    void waited(Clock::duration took) { active_ = bound_.count() > 0 && took <= bound_; }

  private:
    static constexpr int kProbeEvery = 8;
    bool shouldSpin();

    std::chrono::microseconds bound_;
    bool active_;
    int skipped_ = 0;  // waits left to the kernel since spinning stopped
};

}  // namespace cosim_octave
