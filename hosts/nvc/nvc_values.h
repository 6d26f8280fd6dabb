// Values of NVC signals in the layout the FLI binding expects: one byte per enumeration element
// (four past 256 literals), a 32-bit word per integer, a double per real and a 64-bit count of
// femtoseconds per time; and their text forms for the examine and force commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nvc_design.h"

namespace numeko::nvc {

// Bytes of a whole value; 0 for a signal whose type has no value the plugin carries.
size_t valueBytes(const Signal& signal);
// The value into buffer (valueBytes long).
void readValue(Signal& signal, void* buffer);
// A scalar's value: a position or an integer.
int32_t scalarValue(Signal& signal);
// Deposits a value in the layout above, in the next delta. Returns an error text, empty when the
// value went to the simulator.
std::string writeBytes(Signal& signal, const uint8_t* bytes);
// mti_SetSignalValue's value: the scalar itself for enumerations and integers, else the address
// of the bytes.
std::string writeValue(Signal& signal, intptr_t value);

// Character literals (and arrays of them) as the bare characters, other enumeration literals by
// name, numbers in decimal, times as "N fs", arrays of anything else as a Tcl list.
std::string formatValue(Signal& signal);
// A time in femtoseconds from "N" or "N UNIT" (fs, ps, ns, us, ms, sec); throws TextException.
int64_t parseTimeText(const std::string& text);

// The reverse of formatValue; throws TextException naming what is wrong with the text.
std::vector<uint8_t> parseValue(const Signal& signal, const std::string& text);

}  // namespace numeko::nvc
