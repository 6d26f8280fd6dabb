// The choice of the VHDL port value kind from a port's type, shared by the VHDL binding and its
// test doubles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hdl/hdl_api.h"
#include "signals/signal_base.h"

namespace numeko {

// What decides a VHDL port's value kind. The caller peels the array levels off the signal's type.
struct VhdlPortType {
    std::vector<uint32_t> dimensions;  // array lengths, outermost first; empty for a scalar
    int elementKind = -1;              // type kind code of the element type
    int32_t low = 0;                   // bounds and literal count of the element type
    int32_t high = 0;
    int32_t length = 0;
    std::vector<std::string> literals;  // images by position, for enumerations only
};

// Whether an image is a character literal: a character between two quotes.
bool isCharacterLiteral(const std::string& image);

// A new port value object for the type, or null after the warning of an unsupported type kind
// (printed through api, naming the port by simpleName).
std::unique_ptr<signalBaseC> newVhdlPortValue(const VhdlPortType& type, SignalHandle signal,
                                              HdlChannel& channel, const std::string& simpleName,
                                              HdlApi& api);

}  // namespace numeko
