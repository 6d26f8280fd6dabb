// The polling setting from the environment, the processors to poll on, and when to poll.
#include "platform/spin_wait.h"

#include <cstdlib>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace numeko::platform {

namespace {
// Values above this are cut to it while the digits are read, so a long digit string can neither
// overflow nor exceed one second.
constexpr uint32_t kMaxSpinMicroseconds = 1000000;

// Without an affinity count this falls back to hardware_concurrency, which may be 0 for unknown;
// SpinPolicy polls in that case.
unsigned readUsableProcessors() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return unsigned(CPU_COUNT(&set));
    }
#endif
    return std::thread::hardware_concurrency();
}
}  // namespace

std::optional<uint32_t> parseSpinMicroseconds(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') {
        return std::nullopt;
    }
    uint64_t value = 0;
    // For example, "1500000" is clamped at its seventh digit to 1000000, "12x" stops at 'x' and
    // gives nothing, and "" is already refused by the first-character test.
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + uint64_t(*text - '0');
        if (value > kMaxSpinMicroseconds) {
            value = kMaxSpinMicroseconds;
        }
    }
    if (*text != '\0') {
        return std::nullopt;
    }
    return uint32_t(value);
}

std::optional<uint32_t> spinMicroseconds() {
    // A function-local static is initialised once, safely from any thread, so the environment is
    // read only on the first call.
    static const std::optional<uint32_t> bound =
        parseSpinMicroseconds(std::getenv("NUMEKO_SPIN_US"));
    return bound;
}

unsigned usableProcessors() {
    static const unsigned count = readUsableProcessors();
    return count;
}

// A fixed 0 turns polling off; one processor turns it off only when no fixed value is given, so a
// nonzero fixed bound still polls there.
SpinPolicy::SpinPolicy(std::optional<uint32_t> fixedMicroseconds, unsigned processors)
    : enabled_(true), reason_(Reason::Polling) {
    if (fixedMicroseconds) {
        fixed_ = std::chrono::microseconds(*fixedMicroseconds);
        if (*fixedMicroseconds == 0) {
            enabled_ = false;
            reason_ = Reason::Off;
        }
    } else if (processors == 1) {
        // 0 means unknown: poll then, the pauses guard a busy machine.
        enabled_ = false;
        reason_ = Reason::OneProcessor;
    }
}

SpinPolicy::Duration SpinPolicy::bound() {
    if (!enabled_) {
        return Duration(0);
    }
    // Each call during a pause uses up one skipped call and blocks at once.
    if (pause_ != 0) {
        --pause_;
        return Duration(0);
    }
    return fixed_ ? *fixed_ : adaptive_;
}

void SpinPolicy::record(const Wait& wait) {
    if (!enabled_) {
        return;
    }
    if (wait.polled || wait.took >= kNoWait) {
        addReply(wait.took);
    }
    if (!wait.polled) {
        return;
    }
    // The stolen check comes first, so an interrupted poll counts as Busy even when it was
    // answered.
    if (wait.longestTry > kStolen) {
        fail(kBusyFirstPause, Reason::Busy);
    } else if (!wait.answered) {
        fail(1, Reason::Missed);
    } else if (wait.retried) {
        backoff_ /= 2;
        reason_ = Reason::Polling;
    }
}

void SpinPolicy::fail(uint32_t firstPause, Reason why) {
    // Pauses double from the larger of the first pause and the last one, up to kMaxPause: Busy
    // from 0 gives 8, 16, 32 and so on; Missed from 0 gives 1, 2, 4.
    backoff_ = std::min(std::max(firstPause, backoff_ * 2), kMaxPause);
    pause_ = backoff_;
    reason_ = why;
}

void SpinPolicy::addReply(Duration took) {
    replies_[replyCount_ % kWindow] = took;
    ++replyCount_;
    // The median of a full window, refreshed every half window: cheap, and one slow reply
    // among many quick ones moves nothing.
    if (replyCount_ < kWindow || replyCount_ % (kWindow / 2) != 0) {
        return;
    }
    std::array<Duration, kWindow> sorted = replies_;
    std::nth_element(sorted.begin(), sorted.begin() + kWindow / 2, sorted.end());
    typical_ = sorted[kWindow / 2];
    // A typical reply of 30 us gives 120 us; 10 us gives 40, raised to 50; 300 us is above
    // kWorthPolling and gives 50.
    adaptive_ = typical_ > kWorthPolling
                    ? kMinBound
                    : std::clamp<Duration>(typical_ * kBoundFactor, kMinBound, kMaxBound);
}

}  // namespace numeko::platform
