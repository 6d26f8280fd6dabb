// The bit rules of logic2num and num2logic, apart from Octave: logic characters to bits, whole
// numbers to the bits of a width, and bits back to '0'/'1' characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cosim_octave {

// One row of logic characters, most significant first, `stride` apart (a row of Octave's
// column-major char matrix); '0', 'L', 'l' are 0 and '1', 'H', 'h' are 1. False when any other
// character is there.
bool logicToBits(const char* first, size_t stride, int width, uint64_t& bits);

// The width low bits of bits as '0'/'1', most significant first, `stride` apart.
void bitsToLogic(uint64_t bits, int width, char* first, size_t stride);

// Whether a number can be written in width bits (1 to 64): unsigned up to 2^width - 1, two's
// complement down to -2^(width-1).
enum class Fit { Fits, NotWhole, Outside };
Fit fitDouble(double value, int width, uint64_t& bits);
Fit fitSigned(int64_t value, int width, uint64_t& bits);
Fit fitUnsigned(uint64_t value, int width, uint64_t& bits);

}  // namespace cosim_octave
