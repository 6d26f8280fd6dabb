// The text forms of values in examine, force and -init, and their FLI memory layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_type.h"

namespace minisim {

// Character literals (and arrays of them) as the bare characters, other enumeration literals as
// their image, numbers in decimal, arrays of anything else as a Tcl list.
std::string formatValue(const SimType& type, const uint8_t* bytes);

// The reverse of formatValue; throws TextException naming what is wrong with the text.
std::vector<uint8_t> parseValue(const SimType& type, const std::string& text);

// The value of one scalar element as a 32-bit word (enumeration position or integer).
int32_t readScalarWord(const SimType& scalar, const uint8_t* bytes);

// Throws TextException when a value in memory layout holds an enumeration position or an integer
// outside its type.
void checkValue(const SimType& type, const uint8_t* bytes);

}  // namespace minisim
