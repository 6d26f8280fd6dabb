// The types of the design model and the predefined types.
#include "sim_type.h"

#include <cstring>
#include <limits>

#include "common/text_exception.h"
#include "hdl/fli.h"

using numeko::TextException;

namespace minisim {

namespace {

// An image counts as a character literal only when it is exactly three characters in quotes, so
// names such as NUL or C128 do not match.
bool isCharacterLiteral(const std::string& image) {
    return image.size() == 3 && image[0] == '\'' && image[2] == '\'';
}

// VHDL's CHARACTER: control names, printable characters and the upper half of Latin-1.
std::vector<std::string> characterImages() {
    // The 32 control names take positions 0 to 31 and the loop adds 32 to 255. That makes 256
    // literals, still small enough for one-byte values.
    static const char* const kControl[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                           "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                           "CAN", "EM",  "SUB", "ESC", "FSP", "GSP", "RSP", "USP"};
    std::vector<std::string> images;
    for (const char* name : kControl) {
        images.emplace_back(name);
    }
    for (int c = 32; c < 256; ++c) {
        if (c == 127) {
            images.emplace_back("DEL");
        } else if (c >= 128 && c < 160) {
            // Positions 128 to 159 get the images C128 to C159.
            images.push_back("C" + std::to_string(c));
        } else {
            images.push_back(std::string{'\'', static_cast<char>(c), '\''});
        }
    }
    return images;
}

}  // namespace

std::unique_ptr<SimType> SimType::enumeration(std::string name, std::vector<std::string> images) {
    std::unique_ptr<SimType> type(new SimType(std::move(name), kFliEnum));
    type->literals_ = std::move(images);
    for (std::string& image : type->literals_) {
        // The pointers point into the strings this type owns. literals_ is not changed afterwards,
        // so they stay valid, and the trailing null ends the array for foreign code.
        type->literalPointers_.push_back(image.data());
    }
    type->literalPointers_.push_back(nullptr);
    type->left_ = 0;
    // An empty image list gives right -1, while length() still reports 0 from the literal count.
    type->right_ = static_cast<int32_t>(type->literals_.size()) - 1;
    return type;
}

std::unique_ptr<SimType> SimType::integer(std::string name, int32_t left, int32_t right) {
    std::unique_ptr<SimType> type(new SimType(std::move(name), kFliInteger));
    type->left_ = left;
    type->right_ = right;
    return type;
}

std::unique_ptr<SimType> SimType::array(std::string name, const SimType* element, int32_t left,
                                        int32_t right) {
    std::unique_ptr<SimType> type(new SimType(std::move(name), kFliArray));
    type->element_ = element;
    type->left_ = left;
    type->right_ = right;
    return type;
}

std::unique_ptr<SimType> SimType::plain(std::string name, int kind) {
    return std::unique_ptr<SimType>(new SimType(std::move(name), kind));
}

int32_t SimType::length() const {
    switch (kind_) {
        case kFliEnum:
            return static_cast<int32_t>(literals_.size());
        case kFliInteger:
        case kFliArray: {
            // Widening to int64 keeps the full int32 range from overflowing. The predefined
            // integer type counts 2^32 values and is clamped to INT32_MAX.
            int64_t count = static_cast<int64_t>(high()) - low() + 1;
            return count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                               : static_cast<int32_t>(count);
        }
        default:
            return 0;
    }
}

bool SimType::isArray() const {
    return kind_ == kFliArray;
}

bool SimType::hasValue() const {
    const SimType& scalar = scalarType();
    int k = scalar.kind();
    return k == kFliEnum || k == kFliInteger || k == kFliReal || k == kFliTime;
}

size_t SimType::scalarSize() const {
    switch (kind_) {
        case kFliEnum:
            // Up to 256 literals have positions 0 to 255, which fit one byte.
            return literals_.size() <= 256 ? 1 : 4;
        case kFliInteger:
            return 4;
        case kFliReal:
        case kFliTime:
            return 8;
        default:
            return 0;
    }
}

size_t SimType::valueSize() const {
    if (isArray()) {
        // Nested arrays multiply their lengths. For example, 4 elements of an 8-element bit array
        // take 4 × 8 × 1 = 32 bytes.
        return static_cast<size_t>(length()) * element_->valueSize();
    }
    return scalarSize();
}

const SimType& SimType::scalarType() const {
    const SimType* type = this;
    while (type->isArray()) {
        type = type->element_;
    }
    return *type;
}

std::vector<uint8_t> SimType::leftmostValue() const {
    std::vector<uint8_t> value(valueSize(), 0);
    const SimType& scalar = scalarType();
    // Zero bytes already give an enumeration position 0, its left literal, and real and time 0.
    // Integers must be filled with the left bound, which is INT32_MIN for the predefined integer.
    if (scalar.kind() == kFliInteger) {
        // Every element starts at the element type's left bound.
        int32_t left = scalar.left();
        // The loop steps by 4 bytes because integer scalars take 4 bytes each, whatever the array
        // nesting.
        for (size_t at = 0; at + 4 <= value.size(); at += 4) {
            std::memcpy(&value[at], &left, 4);
        }
    }
    return value;
}

int32_t SimType::characterPosition(char c) const {
    for (size_t i = 0; i < literals_.size(); ++i) {
        // A linear scan that returns the first character literal matching c.
        if (isCharacterLiteral(literals_[i]) && literals_[i][1] == c) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

TypeTable::TypeTable() {
    // The order of the images fixes the positions: in std_logic, '0' is position 2 and '1'
    // position 3.
    add(SimType::enumeration("std_logic",
                             {"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"}));
    add(SimType::enumeration("bit", {"'0'", "'1'"}));
    add(SimType::enumeration("boolean", {"false", "true"}));
    add(SimType::enumeration("character", characterImages()));
    add(SimType::integer("integer", std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max()));
    add(SimType::plain("real", kFliReal));
    add(SimType::plain("time", kFliTime));
}

SimType* TypeTable::find(const std::string& name) const {
    auto found = types_.find(name);
    return found == types_.end() ? nullptr : found->second.get();
}

SimType* TypeTable::add(std::unique_ptr<SimType> type) {
    std::string name = type->name();
    // The duplicate check comes first because emplace would quietly keep the old type and destroy
    // the new one.
    if (types_.count(name)) {
        throw TextException("type \"" + name + "\" already exists");
    }
    SimType* raw = type.get();
    // The returned pointer stays valid, because the map owns the type through its unique_ptr and
    // moving the unique_ptr does not move the object.
    types_.emplace(name, std::move(type));
    return raw;
}

}  // namespace minisim
