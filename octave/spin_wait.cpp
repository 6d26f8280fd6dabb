// NUMEKO_SPIN_US as cosimsrv reads it.
#include "spin_wait.h"

#include <algorithm>
#include <cstdlib>

namespace cosim_octave {

namespace {

SpinSetting readSpinSetting() {
    const char* text = std::getenv("NUMEKO_SPIN_US");
    // An unset or empty variable leaves the bound to the adaptive default, with no warning.
    if (text == nullptr || *text == '\0') {
        return {std::nullopt, {}};
    }
    int64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        // Any non-digit, including a sign or a space, rejects the whole value.
        if (*c < '0' || *c > '9') {
            return {std::nullopt, std::string("NUMEKO_SPIN_US='") + text +
                                      "' is not a number of microseconds; polling for the "
                                      "default, adaptive time"};
        }
        // Clamping at one above the limit keeps a long digit string from overflowing. "250000"
        // stops at 100001 and becomes 100000 with a warning.
        value = std::min<int64_t>(value * 10 + (*c - '0'), kMaxSpinUs + 1);
    }
    if (value > kMaxSpinUs) {
        return {uint32_t(kMaxSpinUs), std::string("NUMEKO_SPIN_US=") + text +
                                          " is more than the most, " + std::to_string(kMaxSpinUs) +
                                          " us, which is used"};
    }
    return {uint32_t(value), {}};
}

}  // namespace

const SpinSetting& spinSetting() {
    // The function-local static reads the environment once, on first use.
    static const SpinSetting setting = readSpinSetting();
    return setting;
}

}  // namespace cosim_octave
