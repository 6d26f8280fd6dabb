// Reads and writes of GHDL signal values through vpiBinStrVal and vpiIntVal.
#include "ghdl_values.h"

#include <cstring>

#include "hdl/fli.h"
#include "sim_vpi.h"

namespace numeko::ghdl {

namespace {

// Indexed by position: a byte read from the simulator is the index of its character here, and a
// byte driven is turned back into the character at that index, so positions run 0 to 8.
const char kLogicCharacters[] = "UX01ZWLH-";

// Every array counts as logic here, whatever its element type, so vectors are always read and
// driven as binary strings.
bool isLogic(const Signal& signal) {
    return signal.type->kind == kFliArray || signal.type == &stdLogicType();
}

uint8_t positionOf(char c) {
    // std::strchr also matches the terminator when c is '\0', so that case needs the extra check
    // or it would give position 9.
    const char* found = std::strchr(kLogicCharacters, c);
    // Lower-case letters and anything unknown read as 'X'.
    return found && c != '\0' ? uint8_t(found - kLogicCharacters) : uint8_t(1);
}

std::string binaryText(const Signal& signal) {
    t_vpi_value value{};
    value.format = vpiBinStrVal;
    simVpi().vpi_get_value(signal.handle, &value);
    // A null string gives an empty text, which readValue fills with 'U' and scalarValue reads as
    // 0.
    return value.value.str ? std::string(value.value.str) : std::string();
}

int32_t integerValue(const Signal& signal) {
    t_vpi_value value{};
    value.format = vpiIntVal;
    simVpi().vpi_get_value(signal.handle, &value);
    return value.value.integer;
}

void put(const Signal& signal, t_vpi_value& value) {
    simVpi().vpi_put_value(signal.handle, &value, nullptr, vpiNoDelay);
}

}  // namespace

size_t valueBytes(const Signal& signal) {
    if (signal.type->kind == kFliArray) {
        // One byte per element; a negative size gives 0 bytes and so nothing is read or driven.
        return size_t(signal.size > 0 ? signal.size : 0);
    }
    return signal.type == &integerType() ? 4 : 1;
}

void readValue(const Signal& signal, void* buffer) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (isLogic(signal)) {
        // Left to right, as GHDL writes the string; missing characters read as 'U'.
        std::string text = binaryText(signal);
        const size_t count = valueBytes(signal);
        for (size_t i = 0; i < count; ++i) {
            // Example: text "01" for a 4-element vector gives bytes 2, 3, 0, 0.
            bytes[i] = i < text.size() ? positionOf(text[i]) : uint8_t(0);
        }
    } else if (signal.type == &integerType()) {
        const int32_t word = integerValue(signal);
        std::memcpy(bytes, &word, sizeof word);
    } else {
        // Characters and any other scalar keep only the low byte of the integer.
        bytes[0] = uint8_t(integerValue(signal));
    }
}

int32_t scalarValue(const Signal& signal) {
    if (signal.type == &stdLogicType()) {
        std::string text = binaryText(signal);
        return text.empty() ? 0 : positionOf(text[0]);
    }
    if (signal.type == &characterType()) {
        // Masked so the result always lies in 0 to 255.
        return integerValue(signal) & 0xff;
    }
    return integerValue(signal);
}

std::string writeValue(const Signal& signal, intptr_t value) {
    t_vpi_value out{};
    if (isLogic(signal)) {
        std::string text;
        if (signal.type->kind == kFliArray) {
            if (value == 0) {
                return "no value to drive";
            }
            // For vectors the value is the address of valueBytes positions, one byte each; 0 means
            // no buffer.
            const auto* positions = reinterpret_cast<const uint8_t*>(value);
            text.assign(valueBytes(signal), ' ');
            for (size_t i = 0; i < text.size(); ++i) {
                // The first position out of range ends the call before anything is driven.
                if (positions[i] > 8) {
                    return "position " + std::to_string(positions[i]) + " is not a std_logic value";
                }
                text[i] = kLogicCharacters[positions[i]];
            }
        } else {
            if (value < 0 || value > 8) {
                return "position " + std::to_string(value) + " is not a std_logic value";
            }
            text.assign(1, kLogicCharacters[value]);
        }
        out.format = vpiBinStrVal;
        // text lives until put returns, so the pointer stays valid while the simulator reads the
        // string.
        out.value.str = &text[0];
        put(signal, out);
        return std::string();
    }
    if (signal.type == &characterType() && (value < 0 || value > 255)) {
        return std::to_string(value) + " is not a position of an 8-bit enumeration";
    }
    // Only characters and integers are driven through vpiIntVal; any other non-logic type is
    // refused.
    if (signal.type != &characterType() && signal.type != &integerType()) {
        return "the signal's type cannot be driven";
    }
    out.format = vpiIntVal;
    out.value.integer = PLI_INT32(value);
    put(signal, out);
    return std::string();
}

}  // namespace numeko::ghdl
