// Classification of VHDL element types into port value kinds.
#include "signals/vhdl_port_value.h"

#include <algorithm>

#include "common/text_exception.h"
#include "hdl/fli.h"
#include "signals/vhdl_value_kinds.h"

namespace numeko {

namespace {

// The images at positions 0 to 8 that mark std_logic; a type must match all nine, in this order.
const char* const kStdLogicImages[9] = {"'U'", "'X'", "'0'", "'1'", "'Z'",
                                        "'W'", "'L'", "'H'", "'-'"};

bool isStdLogic(const VhdlPortType& type) {
    // Bounds 0 to 8 and a count of nine literals are checked first, so most enumerations fail
    // before any string comparison.
    if (type.low != 0 || type.high != 8 || type.literals.size() != 9) {
        return false;
    }
    for (size_t position = 0; position < 9; ++position) {
        if (type.literals[position] != kStdLogicImages[position]) {
            return false;
        }
    }
    return true;
}

bool allCharacterLiterals(const std::vector<std::string>& images) {
    return std::all_of(images.begin(), images.end(), isCharacterLiteral);
}

template <typename Kind>
std::unique_ptr<signalBaseC> make(const VhdlPortType& type, SignalHandle signal,
                                  HdlChannel& channel) {
    // A scalar gets dimensions {1}, which the base treats as not a vector. An array type, even one
    // of length 1, passes arrayType true so its kind can still mark it a vector.
    bool arrayType = !type.dimensions.empty();
    std::vector<uint32_t> dimensions = arrayType ? type.dimensions : std::vector<uint32_t>{1};
    return std::unique_ptr<signalBaseC>(
        new Kind(signal, channel, std::move(dimensions), arrayType));
}

}  // namespace

bool isCharacterLiteral(const std::string& image) {
    return image.size() == 3 && image[0] == '\'' && image[2] == '\'';
}

namespace {

std::unique_ptr<signalBaseC> newPortValueOfKind(const VhdlPortType& type, SignalHandle signal,
                                                HdlChannel& channel, const char* name,
                                                HdlApi& api) {
    switch (type.elementKind) {
        case kFliInteger:
            return make<signalIntegerC>(type, signal, channel);
        case kFliEnum:
            // std_logic is tried first because its nine images are all character literals and
            // would otherwise become signalCharLiteral.
            if (isStdLogic(type)) {
                return make<signalStdLogic>(type, signal, channel);
            }
            // At most 128 literals, each a quoted character, are carried as the characters
            // themselves.
            if (type.length <= 128 && allCharacterLiterals(type.literals)) {
                return make<signalCharLiteral>(type, signal, channel);
            }
            // Up to 256 positions fit one byte per element; larger types take four bytes.
            if (type.length <= 256) {
                return make<signalEnum8C>(type, signal, channel);
            }
            return make<signalEnum32C>(type, signal, channel);
        case kFliReal:
            return make<signalRealC>(type, signal, channel);
        case kFliTime:
            return make<signalTimeC>(type, signal, channel);
        case kFliRecord:
            api.print("NKwarn - RECORD type is not supported. Port: '%s' ignored\n", name);
            return nullptr;
        case kFliPhysical:
            api.print("NKwarn - PHYSICAL  type is not supported. Port: '%s' ignored\n", name);
            return nullptr;
        case kFliAccess:
            api.print("NKwarn - ACCESS type is not supported. Port: '%s' ignored\n", name);
            return nullptr;
        case kFliFile:
            api.print("NKwarn - FILE type is not supported. Port: '%s' ignored\n", name);
            return nullptr;
        // Any other kind code gives null without a warning.
        default:
            return nullptr;
    }
}

}  // namespace

std::unique_ptr<signalBaseC> newVhdlPortValue(const VhdlPortType& type, SignalHandle signal,
                                              HdlChannel& channel, const std::string& simpleName,
                                              HdlApi& api) {
    // name points into simpleName, which outlives this call and the warnings below.
    const char* name = simpleName.c_str();
    try {
        // Only TextException is caught; a kind's constructor raises it from requireValueFits
        // before preparing access or allocating.
        return newPortValueOfKind(type, signal, channel, name, api);
    } catch (const TextException& e) {
        // A geometry whose value cannot be carried: the port is left out like an unsupported one.
        api.print("NKwarn - %s. Port: '%s' ignored\n", e.text().c_str(), name);
        return nullptr;
    }
}

}  // namespace numeko
