// Logic characters and whole numbers as bits.
#include "logic_bits.h"

#include <cmath>

namespace cosim_octave {

namespace {

// This is a mask of width ones; width 4 gives 0xF. Width 64 is handled apart because shifting a
// 64-bit value by 64 is undefined.
uint64_t lowBits(int width) {
    return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
}

}  // namespace

bool logicToBits(const char* first, size_t stride, int width, uint64_t& bits) {
    uint64_t value = 0;
    // Each character shifts the value left, so the first character ends up as the highest bit.
    for (int k = 0; k < width; ++k) {
        switch (first[size_t(k) * stride]) {
            case '0':
            case 'L':
            case 'l':
                value <<= 1;
                break;
            case '1':
            case 'H':
            case 'h':
                value = value << 1 | 1;
                break;
            default:
                // On failure, bits is left as the caller had it.
                return false;
        }
    }
    bits = value;
    return true;
}

void bitsToLogic(uint64_t bits, int width, char* first, size_t stride) {
    for (int k = 0; k < width; ++k) {
        // Character k takes bit width-1-k, so the highest bit is written first.
        first[size_t(k) * stride] = char('0' + (bits >> (width - 1 - k) & 1));
    }
}

Fit fitDouble(double value, int width, uint64_t& bits) {
    // NaN, infinities and fractions are reported as NotWhole before any range check is made.
    if (!std::isfinite(value) || value != std::trunc(value)) {
        return Fit::NotWhole;
    }
    // Powers of two are exact doubles, so the limits are exact too.
    if (value >= std::ldexp(1.0, width) || value < -std::ldexp(1.0, width - 1)) {
        return Fit::Outside;
    }
    // A negative value goes through int64_t to get its two's-complement bits, and the mask keeps
    // width of them. For example, -2 in 4 bits gives 0xE, which is "1110".
    bits = value >= 0 ? uint64_t(value) : uint64_t(int64_t(value));
    bits &= lowBits(width);
    return Fit::Fits;
}

Fit fitSigned(int64_t value, int width, uint64_t& bits) {
    if (value >= 0) {
        return fitUnsigned(uint64_t(value), width, bits);
    }
    // At width 64 every int64_t fits, so only narrower widths are checked; this also avoids
    // shifting by 63 into the sign.
    if (width < 64 && value < -(int64_t(1) << (width - 1))) {
        return Fit::Outside;
    }
    bits = uint64_t(value) & lowBits(width);
    return Fit::Fits;
}

Fit fitUnsigned(uint64_t value, int width, uint64_t& bits) {
    if (value > lowBits(width)) {
        return Fit::Outside;
    }
    bits = value;
    return Fit::Fits;
}

}  // namespace cosim_octave
