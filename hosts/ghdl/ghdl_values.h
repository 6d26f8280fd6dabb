// Values of GHDL signals in the layout the FLI binding expects: one byte per std_logic element
// (its position in 'U' 'X' '0' '1' 'Z' 'W' 'L' 'H' '-'), one byte per character, a 32-bit word per
// integer. GHDL reads and writes logic only as binary strings and the rest as integers.
#pragma once

#include <cstdint>
#include <string>

#include "ghdl_design.h"

namespace numeko::ghdl {

// Bytes of a whole value.
size_t valueBytes(const Signal& signal);
// The value into buffer (valueBytes long).
void readValue(const Signal& signal, void* buffer);
// A scalar's value: a position or an integer.
int32_t scalarValue(const Signal& signal);
// Drives a scalar's value, or a vector's from the buffer at that address, in the next delta.
// Returns an error text, empty when the value went to the simulator.
std::string writeValue(const Signal& signal, intptr_t value);

}  // namespace numeko::ghdl
