// The polling bound from the environment, and when to poll.
#include "spin_wait.h"

#include <cstdlib>

namespace cosim_octave {

namespace {

SpinSetting readSpinSetting() {
    const char* text = std::getenv("NUMEKO_SPIN_US");
    if (text == nullptr || *text == '\0') {
        return {std::chrono::microseconds(kDefaultSpinUs), {}};
    }
    int64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return {std::chrono::microseconds(kDefaultSpinUs),
                    std::string("NUMEKO_SPIN_US='") + text +
                        "' is not a number of microseconds; polling for the default " +
                        std::to_string(kDefaultSpinUs) + " us"};
        }
        value = std::min<int64_t>(value * 10 + (*c - '0'), kMaxSpinUs + 1);
    }
    if (value > kMaxSpinUs) {
        return {std::chrono::microseconds(kMaxSpinUs),
                std::string("NUMEKO_SPIN_US=") + text + " is more than the most, " +
                    std::to_string(kMaxSpinUs) + " us, which is used"};
    }
    return {std::chrono::microseconds(value), {}};
}

}  // namespace

const SpinSetting& spinSetting() {
    static const SpinSetting setting = readSpinSetting();
    return setting;
}

bool SpinWait::shouldSpin() {
    if (bound_.count() <= 0) {
        return false;
    }
    if (active_) {
        return true;
    }
    if (++skipped_ < kProbeEvery) {
        return false;
    }
    skipped_ = 0;
    return true;
}

}  // namespace cosim_octave
