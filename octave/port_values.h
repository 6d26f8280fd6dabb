// Port values between the wire and Octave: logic kinds as char arrays of their literal
// characters, enumerations as 0-based positions, integers as int32, reals as double, times as
// int64 ticks, each in the port's dimensions (a vector as a row, outermost dimension first).
#pragma once

#include <octave/oct.h>

#include <cstdint>
#include <string>

#include "peer/codec.h"

namespace cosim_octave {

// The Octave value of one port's bytes (port.valueBytes() of them).
octave_value portToOctave(const peer::PortDeclaration& port, const uint8_t* bytes);

// Writes the port's bytes for an Octave value into out (port.valueBytes() long). Raises
// std::runtime_error with the reason when the value has the wrong size, class or content;
// the text names the value as `what` (for example "out.data").
void octaveToPort(const peer::PortDeclaration& port, const octave_value& value,
                  const std::string& what, uint8_t* out);

// The port's kind as the n-functions see it in info: "std_logic", "verilog_logic",
// "character", "enum", "integer", "real" or "time".
const char* portKindId(uint8_t kind);

// What info.ports tells about a port: kind, dims, index, direction and the kind's details
// (literals, characters, range, resolution).
octave_scalar_map portDescription(const peer::PortDeclaration& port, const char* direction);

// A struct field name for a port name: invalid characters become '_', and a name that does not
// start with a letter gets an 'x' in front.
std::string fieldName(const std::string& portName);

}  // namespace cosim_octave
