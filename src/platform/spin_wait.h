// SpinWait: a reader's short polling before it blocks, so that a reply from a process on another
// core is taken without the wake-up of a blocked read; SpinPolicy decides when and how long.
//
// The policy (docs/waiting.md says the same for users). It measures, per wait: how long the
// reply took (from the first failed try to the data, blocked or not), whether another thread took
// the processor while it polled (one try took longer than kStolen: a neighbour's time slice, not
// the kernel's brief work such as loopback packets), and whether the poll was answered in time;
// once per process, how many processors this process may run on. It decides:
//   - one processor, or NUMEKO_SPIN_US=0: never poll (a blocked read hands over at once there);
//   - the bound: a few times the median of the recent replies, within [kMinBound, kMaxBound],
//     so that replies slowed down by a blocked peer's wake-up are still covered and the pair
//     settles where both poll; replies whose median is beyond kWorthPolling get only kMinBound,
//     so probes cost little while the peer is that slow;
//   - after a poll that ran out (the peer is slow, or waits for this processor), or that another
//     thread interrupted (a busy machine, where polling takes the neighbours' share), the next
//     calls block at once: a pause that starts short and doubles with each failed probe up to
//     kMaxPause, so a noisy moment costs a few calls and a busy machine is probed rarely; a poll
//     answered undisturbed polls again at once and halves the pause that the next failure starts
//     from, so a machine where only some polls are interrupted still pauses.
// Polling never yields: a yield hands the processor to whatever else is runnable there, and on
// a busy machine that costs the link a whole time slice; a peer on this processor is handed it
// by the blocking read after a short bound instead.
// NUMEKO_SPIN_US=N fixes the bound at N us; the pauses still apply.
//
// Threads: one SpinWait per reader; the setting is read once per process, from any thread.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace numeko::platform {

// Parses a NUMEKO_SPIN_US text: microseconds, 0 for no polling, values above one second cut to
// one second; null, empty or not a plain number gives nothing: the adaptive bound.
std::optional<uint32_t> parseSpinMicroseconds(const char* text);
// The environment variable NUMEKO_SPIN_US, parsed once per process.
std::optional<uint32_t> spinMicroseconds();
// The processors this process may run on (its affinity where the system tells), read once.
unsigned usableProcessors();

class SpinPolicy {
  public:
    using Duration = std::chrono::nanoseconds;
    static constexpr Duration kMinBound = std::chrono::microseconds(50);
    static constexpr Duration kStartBound = std::chrono::microseconds(200);
    static constexpr Duration kMaxBound = std::chrono::microseconds(1000);
    static constexpr Duration kWorthPolling = std::chrono::microseconds(250);
    static constexpr Duration kStolen = std::chrono::microseconds(100);
    // A wait without polling shorter than this found its data there: not a reply time.
    static constexpr Duration kNoWait = std::chrono::microseconds(5);
    static constexpr uint32_t kBoundFactor = 4;
    static constexpr uint32_t kBusyFirstPause = 8;
    static constexpr uint32_t kMaxPause = 256;
    static constexpr uint32_t kWindow = 16;  // replies the median is taken over

    // Why the last bound() answered as it did.
    enum class Reason { Off, OneProcessor, Polling, Missed, Busy };

    // What one wait measured.
    struct Wait {
        bool polled = false;
        bool retried = false;   // tried again after a first try found nothing
        bool answered = false;  // the data came while polling
        Duration longestTry{0};
        Duration took{0};  // the whole wait, to the data
    };

    // fixedMicroseconds: the user's bound (0: off), or nothing for the adaptive one.
    SpinPolicy(std::optional<uint32_t> fixedMicroseconds, unsigned processors);

    // Before a wait: how long to poll; zero means block at once (a pause counts one call off).
    Duration bound();
    void record(const Wait& wait);

    Reason reason() const { return reason_; }
    uint32_t callsToSkip() const { return pause_; }
    // The median reply of the window; zero before it has filled once.
    Duration typicalReply() const { return typical_; }

  private:
    void fail(uint32_t firstPause, Reason why);
    void addReply(Duration took);

    bool enabled_;
    std::optional<Duration> fixed_;
    Reason reason_;
    uint32_t pause_ = 0;    // calls left that block at once
    uint32_t backoff_ = 0;  // the last pause; 0 while polling pays
    std::array<Duration, kWindow> replies_{};
    uint32_t replyCount_ = 0;
    Duration typical_{0};
    Duration adaptive_ = kStartBound;
};

class SpinWait {
  public:
    using Clock = std::chrono::steady_clock;

    explicit SpinWait(std::optional<uint32_t> fixedMicroseconds = spinMicroseconds(),
                      unsigned processors = usableProcessors())
        : policy_(fixedMicroseconds, processors) {}

    // Calls tryOnce (true: data arrived or the stream failed, nothing more to wait for) until it
    // succeeds or the bound has passed. Returns tryOnce's last answer; false means: block, then
    // call blockEnded().
    template <typename TryOnce>
    bool poll(TryOnce&& tryOnce) {
        pending_ = false;
        if (!enabled()) {
            return false;
        }
        const SpinPolicy::Duration bound = policy_.bound();
        start_ = Clock::now();
        pending_ = true;
        if (bound.count() == 0) {
            polled_ = false;
            return false;
        }
        SpinPolicy::Wait wait;
        wait.polled = true;
        const auto deadline = start_ + bound;
        auto last = start_;
        for (bool first = true;; first = false) {
            const bool done = tryOnce();
            const auto now = Clock::now();
            wait.longestTry = std::max<SpinPolicy::Duration>(wait.longestTry, now - last);
            if (done && first) {
                pending_ = false;  // the data was there: no wait to learn from
                return true;
            }
            if (done || now >= deadline || now - last > SpinPolicy::kStolen) {
                wait.answered = done;
                wait.took = now - start_;
                if (done) {
                    pending_ = false;
                    policy_.record(wait);
                } else {
                    polled_ = true;
                    missed_ = wait;
                }
                return done;
            }
            wait.retried = true;
            last = now;
        }
    }

    // After poll() said block: the blocking wait has ended with data.
    void blockEnded() {
        if (!pending_) {
            return;
        }
        pending_ = false;
        SpinPolicy::Wait wait = polled_ ? missed_ : SpinPolicy::Wait{};
        wait.took = Clock::now() - start_;
        policy_.record(wait);
    }

    bool enabled() const {
        return policy_.reason() != SpinPolicy::Reason::Off &&
               policy_.reason() != SpinPolicy::Reason::OneProcessor;
    }
    const SpinPolicy& policy() const { return policy_; }

  private:
    SpinPolicy policy_;
    Clock::time_point start_{};
    bool pending_ = false;  // a wait that poll() left to block, not yet recorded
    bool polled_ = false;   // and it polled first, as missed_ says
    SpinPolicy::Wait missed_;
};

}  // namespace numeko::platform
