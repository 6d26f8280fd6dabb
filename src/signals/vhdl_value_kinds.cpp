// Declarations, value reads and drives of the VHDL port value kinds.
#include "signals/vhdl_value_kinds.h"

#include <cstring>
#include <string>
#include <utility>

#include "channel/hdl_channel.h"

namespace numeko {

namespace {

TypeHandle elementTypeOf(const signalBaseC& port) {
    // Null when no HdlApi is installed; the declaring methods then send zeros in place of type
    // data.
    return hdlApi ? hdlApi->elementType(port.signalHandle()) : nullptr;
}

std::vector<std::string> literalsOf(TypeHandle type) {
    return hdlApi ? hdlApi->enumLiterals(type) : std::vector<std::string>{};
}

// Low, high and literal count of an enumeration type, each as appendNumber writes it, then the
// literal images.
void appendEnumType(HdlChannel& out, TypeHandle type, void (HdlChannel::*appendNumber)(uint32_t)) {
    (out.*appendNumber)(uint32_t(hdlApi ? hdlApi->typeLow(type) : 0));
    (out.*appendNumber)(uint32_t(hdlApi ? hdlApi->typeHigh(type) : 0));
    (out.*appendNumber)(uint32_t(hdlApi ? hdlApi->typeLength(type) : 0));
    // Literal images always go as 16-bit strings, whatever width appendNumber gives the numbers.
    // Without an HdlApi, no images are sent.
    for (const std::string& literal : literalsOf(type)) {
        out.appendString16(literal);
    }
}

}  // namespace

signalVhdlValueC::signalVhdlValueC(uint8_t kind, SignalHandle signal, HdlChannel& channel,
                                   std::vector<uint32_t> dimensions, bool arrayType,
                                   uint32_t elementSize, Drive drive, ValueAccess access)
    : signalBaseC(kind, signal, channel, std::move(dimensions)), drive_(drive), access_(access) {
    // Before access is prepared: a failing constructor never runs the destructor that releases it.
    requireValueFits(elementSize);
    // Only kinds built with kPrepared (enum8 and time here) ask for value access, and only they
    // release it in the destructor.
    if (access_ == ValueAccess::kPrepared && hdlApi) {
        hdlApi->prepareValueAccess(*this);
    }
    // allocateValue repeats the fit check and zero-fills elementCount times elementSize bytes.
    allocateValue(elementSize);
    // Overrides the base's dimension rule, so a one-element array still drives through
    // writeVector.
    if (arrayType) {
        setVector(true);
    }
}

signalVhdlValueC::~signalVhdlValueC() {
    if (access_ == ValueAccess::kPrepared && hdlApi) {
        hdlApi->releaseValueAccess(*this);
    }
}

// Reads the current value and appends it; a large one is sent in place, so the buffer must stay
// untouched until the exchange has sent the message.
void signalVhdlValueC::sendValue() {
    if (hdlApi) {
        hdlApi->readValue(*this);
    }
    // valueBytes is elementCount times elementSize; for example, 16 real elements take 128 bytes.
    channel().appendValue(valueBuffer(), valueBytes());
}

void signalVhdlValueC::receiveValue() {
    // The bytes are always consumed, even when the value is then not driven, so the next read
    // starts at the following field.
    channel().readBytes(valueBuffer(), int32_t(valueBytes()));
    if (!hdlApi) {
        return;
    }
    // A simulator that does not check itself would hold an impossible value and index its own
    // tables with it.
    uint32_t element = 0;
    int64_t value = 0;
    // One bad element blocks the whole value, and the signal keeps its previous value.
    if (findOutOfRange(element, value)) {
        warnOutOfRange(element, value);
        return;
    }
    // The real and time kinds use kVector and so always go through writeVector, even as scalars.
    if (drive_ == Drive::kScalarOrVector && !isVector()) {
        hdlApi->writeScalar(*this);
    } else {
        hdlApi->writeVector(*this);
    }
}

void signalVhdlValueC::checkElements(int64_t low, int64_t high) {
    // Kinds that never call this, such as real and time, skip the range check entirely.
    checked_ = true;
    low_ = low;
    high_ = high;
}

void signalVhdlValueC::checkElementsAgainstType() {
    if (!hdlApi) {
        return;
    }
    TypeHandle type = elementTypeOf(*this);
    // The element type's low and high bounds give the allowed range, for example 0 to 99 for an
    // integer subtype.
    checkElements(hdlApi->typeLow(type), hdlApi->typeHigh(type));
}

bool signalVhdlValueC::findOutOfRange(uint32_t& element, int64_t& value) const {
    if (!checked_) {
        return false;
    }
    const unsigned char* bytes = valueBuffer();
    const bool isSigned = kind() == kKindInteger;
    for (uint32_t i = 0; i < elementCount(); ++i) {
        int64_t v = 0;
        // One-byte kinds read each element as 0 to 255.
        if (elementSize() == 1) {
            v = bytes[i];
        } else {
            uint32_t word = 0;
            // Four-byte elements are read in host byte order. Only the integer kind treats them as
            // signed, so 0xFFFFFFF5 is -11 there but 4294967285 for enum32.
            std::memcpy(&word, bytes + size_t(i) * 4, 4);
            v = isSigned ? int64_t(int32_t(word)) : int64_t(word);
        }
        // The first element out of range is reported; for example, a std_logic byte 9 at index 3
        // fails against 0 to 8.
        if (v < low_ || v > high_) {
            element = i;
            value = v;
            return true;
        }
    }
    return false;
}

void signalVhdlValueC::warnOutOfRange(uint32_t element, int64_t value) {
    // Warns once per port object; later out-of-range values are dropped without a message.
    if (warned_) {
        return;
    }
    warned_ = true;
    // Numbers as text: the print format stays the same on every target's printf.
    const std::string which = isVector()
                                  ? std::to_string(value) + " of element " + std::to_string(element)
                                  : std::to_string(value);
    hdlApi->print("NKwarn - Port '%s' not driven: value %s is outside its type's range %s to %s\n",
                  name().c_str(), which.c_str(), std::to_string(low_).c_str(),
                  std::to_string(high_).c_str());
}

void signalVhdlValueC::appendNamedHead(uint32_t index) {
    // Kind code, index, then the name. The time kind writes its resolution between index and name
    // instead.
    appendDeclarationHead(index);
    channel().appendString32Ref(name());
}

signalEnum8C::signalEnum8C(SignalHandle signal, HdlChannel& channel,
                           std::vector<uint32_t> dimensions, bool arrayType)
    : signalVhdlValueC(kKindEnum8, signal, channel, std::move(dimensions), arrayType, 1,
                       Drive::kScalarOrVector, ValueAccess::kPrepared) {
    // The range comes from the element type's bounds, so positions past high are refused.
    checkElementsAgainstType();
}

void signalEnum8C::declarePort(uint32_t index) {
    appendNamedHead(index);
    // One byte each: a type of 256 literals sends the length as 0.
    appendEnumType(channel(), elementTypeOf(*this), &HdlChannel::appendUint8);
    channel().appendUint32List(dimensions());
}

signalEnum32C::signalEnum32C(SignalHandle signal, HdlChannel& channel,
                             std::vector<uint32_t> dimensions, bool arrayType)
    : signalVhdlValueC(kKindEnum32, signal, channel, std::move(dimensions), arrayType, 4,
                       Drive::kScalarOrVector) {
    // Four-byte unsigned elements for types of more than 256 positions.
    checkElementsAgainstType();
}

void signalEnum32C::declarePort(uint32_t index) {
    appendNamedHead(index);
    appendEnumType(channel(), elementTypeOf(*this), &HdlChannel::appendUint32);
    channel().appendUint32List(dimensions());
}

// No range check and no prepared access; values move as 8 bytes per element through writeVector.
signalRealC::signalRealC(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                         bool arrayType)
    : signalVhdlValueC(kKindReal, signal, channel, std::move(dimensions), arrayType, 8,
                       Drive::kVector) {}

void signalRealC::declarePort(uint32_t index) {
    appendNamedHead(index);
    channel().appendUint32List(dimensions());
}

signalIntegerC::signalIntegerC(SignalHandle signal, HdlChannel& channel,
                               std::vector<uint32_t> dimensions, bool arrayType)
    : signalVhdlValueC(kKindInteger, signal, channel, std::move(dimensions), arrayType, 4,
                       Drive::kScalarOrVector) {
    // A signed check against the subtype's bounds.
    checkElementsAgainstType();
}

void signalIntegerC::declarePort(uint32_t index) {
    appendNamedHead(index);
    HdlChannel& out = channel();
    TypeHandle type = elementTypeOf(*this);
    // Sends left and right rather than low and high, so a descending range keeps its direction.
    // Negative bounds go as their 32-bit two's-complement bits.
    out.appendUint32(uint32_t(hdlApi ? hdlApi->typeLeft(type) : 0));
    out.appendUint32(uint32_t(hdlApi ? hdlApi->typeRight(type) : 0));
    out.appendUint32List(dimensions());
}

signalTimeC::signalTimeC(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                         bool arrayType)
    : signalVhdlValueC(kKindTime, signal, channel, std::move(dimensions), arrayType, 8,
                       Drive::kVector, ValueAccess::kPrepared) {}

void signalTimeC::declarePort(uint32_t index) {
    // A head without the name, because the resolution must come between index and name.
    appendDeclarationHead(index);
    HdlChannel& out = channel();
    // The server needs the tick to read the plain tick counts that follow.
    out.appendUint8(uint32_t(hdlApi ? hdlApi->resolutionLimit() : 0));
    out.appendString32Ref(name());
    out.appendUint32List(dimensions());
}

signalStdLogic::signalStdLogic(SignalHandle signal, HdlChannel& channel,
                               std::vector<uint32_t> dimensions, bool arrayType)
    : signalVhdlValueC(kKindStdLogic, signal, channel, std::move(dimensions), arrayType, 1,
                       Drive::kScalarOrVector) {
    // 'U' to '-'.
    checkElements(0, 8);
}

void signalStdLogic::declarePort(uint32_t index) {
    appendNamedHead(index);
    channel().appendUint32List(dimensions());
}

signalCharLiteral::signalCharLiteral(SignalHandle signal, HdlChannel& channel,
                                     std::vector<uint32_t> dimensions, bool arrayType)
    : signalVhdlValueC(kKindCharLiteral, signal, channel, std::move(dimensions), arrayType, 1,
                       Drive::kScalarOrVector) {
    checkElementsAgainstType();
    // Keeps each image's middle character; an image shorter than two bytes gives 0.
    for (const std::string& image : literalsOf(elementTypeOf(*this))) {
        // The character between the quotes; the binding picks this kind only for such images.
        literals_.push_back(image.size() >= 2 ? uint8_t(image[1]) : uint8_t(0));
    }
}

void signalCharLiteral::declarePort(uint32_t index) {
    appendNamedHead(index);
    HdlChannel& out = channel();
    TypeHandle type = elementTypeOf(*this);
    out.appendUint8(uint32_t(hdlApi ? hdlApi->typeLow(type) : 0));
    out.appendUint8(uint32_t(hdlApi ? hdlApi->typeHigh(type) : 0));
    // One byte suffices for the count because this kind is chosen only for at most 128 literals.
    out.appendUint8(uint32_t(literals_.size()));
    for (uint8_t character : literals_) {
        out.appendUint8(character);
    }
    out.appendUint32List(dimensions());
}

}  // namespace numeko
