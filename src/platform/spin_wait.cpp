// The polling bound from the environment, read once.
#include "platform/spin_wait.h"

#include <cstdlib>

namespace numeko::platform {

namespace {
constexpr uint32_t kMaxSpinMicroseconds = 1000000;
}  // namespace

uint32_t parseSpinMicroseconds(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') {
        return kDefaultSpinMicroseconds;
    }
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + uint64_t(*text - '0');
        if (value > kMaxSpinMicroseconds) {
            value = kMaxSpinMicroseconds;
        }
    }
    return *text == '\0' ? uint32_t(value) : kDefaultSpinMicroseconds;
}

uint32_t spinMicroseconds() {
    static const uint32_t bound = parseSpinMicroseconds(std::getenv("NUMEKO_SPIN_US"));
    return bound;
}

}  // namespace numeko::platform
