// Declarations, value reads and drives of the VHDL port value kinds.
#include "signals/vhdl_value_kinds.h"

#include <utility>

#include "channel/hdl_channel.h"

namespace {

// Reads the current value and appends it in place: the buffer must stay untouched until the
// exchange has sent the message.
void sendBuffer(signalBaseC& port) {
    if (hdlApi) {
        hdlApi->readValue(port);
    }
    port.channel().appendBlockRef(port.valueBuffer(), port.valueBytes());
}

void receiveBuffer(signalBaseC& port) {
    port.channel().receive(port.valueBuffer(), int32_t(port.valueBytes()));
}

// Kinds with 1- or 4-byte elements drive a scalar with its one element.
void driveScalarOrVector(signalBaseC& port) {
    if (!hdlApi) {
        return;
    }
    if (port.isVector()) {
        hdlApi->writeVector(port);
    } else {
        hdlApi->writeScalar(port);
    }
}

void driveVector(signalBaseC& port) {
    if (hdlApi) {
        hdlApi->writeVector(port);
    }
}

TypeHandle elementTypeOf(const signalBaseC& port) {
    return hdlApi ? hdlApi->elementType(port.signalHandle()) : nullptr;
}

std::vector<std::string> literalsOf(TypeHandle type) {
    return hdlApi ? hdlApi->enumLiterals(type) : std::vector<std::string>{};
}

}  // namespace

signalEnum8C::signalEnum8C(SignalHandle signal, HdlChannel& channel,
                           std::vector<uint32_t> dimensions, bool arrayType)
    : signalBaseC(kKindEnum8, signal, channel, std::move(dimensions)) {
    if (hdlApi) {
        hdlApi->prepareValueAccess(*this);
    }
    allocateValue(1);
    if (arrayType) {
        setVector(true);
    }
}

signalEnum8C::~signalEnum8C() {
    if (hdlApi) {
        hdlApi->releaseValueAccess(*this);
    }
}

void signalEnum8C::declarePort(uint32_t index) {
    appendDeclarationHead(index);
    HdlChannel& out = channel();
    out.appendString32Ref(name());
    TypeHandle type = elementTypeOf(*this);
    // One byte each: a type of 256 literals sends the length as 0.
    out.appendUint8(uint32_t(hdlApi ? hdlApi->typeLow(type) : 0));
    out.appendUint8(uint32_t(hdlApi ? hdlApi->typeHigh(type) : 0));
    out.appendUint8(uint32_t(hdlApi ? hdlApi->typeLength(type) : 0));
    for (const std::string& literal : literalsOf(type)) {
        out.appendString16(literal);
    }
    out.appendUint32List(dimensions());
}

void signalEnum8C::sendValue() {
    sendBuffer(*this);
}

void signalEnum8C::receiveValue() {
    receiveBuffer(*this);
    driveScalarOrVector(*this);
}

signalEnum32C::signalEnum32C(SignalHandle signal, HdlChannel& channel,
                             std::vector<uint32_t> dimensions, bool arrayType)
    : signalBaseC(kKindEnum32, signal, channel, std::move(dimensions)) {
    allocateValue(4);
    if (arrayType) {
        setVector(true);
    }
}

void signalEnum32C::declarePort(uint32_t index) {
    appendDeclarationHead(index);
    HdlChannel& out = channel();
    out.appendString32Ref(name());
    TypeHandle type = elementTypeOf(*this);
    out.appendUint32(uint32_t(hdlApi ? hdlApi->typeLow(type) : 0));
    out.appendUint32(uint32_t(hdlApi ? hdlApi->typeHigh(type) : 0));
    out.appendUint32(uint32_t(hdlApi ? hdlApi->typeLength(type) : 0));
    for (const std::string& literal : literalsOf(type)) {
        out.appendString16(literal);
    }
    out.appendUint32List(dimensions());
}

void signalEnum32C::sendValue() {
    sendBuffer(*this);
}

void signalEnum32C::receiveValue() {
    receiveBuffer(*this);
    driveScalarOrVector(*this);
}

signalRealC::signalRealC(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                         bool arrayType)
    : signalBaseC(kKindReal, signal, channel, std::move(dimensions)) {
    allocateValue(8);
    if (arrayType) {
        setVector(true);
    }
}

void signalRealC::declarePort(uint32_t index) {
    appendDeclarationHead(index);
    channel().appendString32Ref(name());
    channel().appendUint32List(dimensions());
}

void signalRealC::sendValue() {
    sendBuffer(*this);
}

void signalRealC::receiveValue() {
    receiveBuffer(*this);
    driveVector(*this);
}

signalIntegerC::signalIntegerC(SignalHandle signal, HdlChannel& channel,
                               std::vector<uint32_t> dimensions, bool arrayType)
    : signalBaseC(kKindInteger, signal, channel, std::move(dimensions)) {
    allocateValue(4);
    if (arrayType) {
        setVector(true);
    }
}

void signalIntegerC::declarePort(uint32_t index) {
    appendDeclarationHead(index);
    HdlChannel& out = channel();
    out.appendString32Ref(name());
    TypeHandle type = elementTypeOf(*this);
    out.appendUint32(uint32_t(hdlApi ? hdlApi->typeLeft(type) : 0));
    out.appendUint32(uint32_t(hdlApi ? hdlApi->typeRight(type) : 0));
    out.appendUint32List(dimensions());
}

void signalIntegerC::sendValue() {
    sendBuffer(*this);
}

void signalIntegerC::receiveValue() {
    receiveBuffer(*this);
    driveScalarOrVector(*this);
}

signalTimeC::signalTimeC(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                         bool arrayType)
    : signalBaseC(kKindTime, signal, channel, std::move(dimensions)) {
    if (hdlApi) {
        hdlApi->prepareValueAccess(*this);
    }
    allocateValue(8);
    if (arrayType) {
        setVector(true);
    }
}

signalTimeC::~signalTimeC() {
    if (hdlApi) {
        hdlApi->releaseValueAccess(*this);
    }
}

void signalTimeC::declarePort(uint32_t index) {
    appendDeclarationHead(index);
    HdlChannel& out = channel();
    // The server needs the tick to read the plain tick counts that follow.
    out.appendUint8(uint32_t(hdlApi ? hdlApi->resolutionLimit() : 0));
    out.appendString32Ref(name());
    out.appendUint32List(dimensions());
}

void signalTimeC::sendValue() {
    sendBuffer(*this);
}

void signalTimeC::receiveValue() {
    receiveBuffer(*this);
    driveVector(*this);
}

signalStdLogic::signalStdLogic(SignalHandle signal, HdlChannel& channel,
                               std::vector<uint32_t> dimensions, bool arrayType)
    : signalBaseC(kKindStdLogic, signal, channel, std::move(dimensions)) {
    allocateValue(1);
    if (arrayType) {
        setVector(true);
    }
}

void signalStdLogic::declarePort(uint32_t index) {
    appendDeclarationHead(index);
    channel().appendString32Ref(name());
    channel().appendUint32List(dimensions());
}

void signalStdLogic::sendValue() {
    sendBuffer(*this);
}

void signalStdLogic::receiveValue() {
    receiveBuffer(*this);
    driveScalarOrVector(*this);
}

signalCharLiteral::signalCharLiteral(SignalHandle signal, HdlChannel& channel,
                                     std::vector<uint32_t> dimensions, bool arrayType)
    : signalBaseC(kKindCharLiteral, signal, channel, std::move(dimensions)) {
    allocateValue(1);
    if (arrayType) {
        setVector(true);
    }
    for (const std::string& image : literalsOf(elementTypeOf(*this))) {
        // The character between the quotes; the binding picks this kind only for such images.
        literals_.push_back(image.size() >= 2 ? uint8_t(image[1]) : uint8_t(0));
    }
}

void signalCharLiteral::declarePort(uint32_t index) {
    appendDeclarationHead(index);
    HdlChannel& out = channel();
    out.appendString32Ref(name());
    TypeHandle type = elementTypeOf(*this);
    out.appendUint8(uint32_t(hdlApi ? hdlApi->typeLow(type) : 0));
    out.appendUint8(uint32_t(hdlApi ? hdlApi->typeHigh(type) : 0));
    out.appendUint8(uint32_t(literals_.size()));
    for (uint8_t character : literals_) {
        out.appendUint8(character);
    }
    out.appendUint32List(dimensions());
}

void signalCharLiteral::sendValue() {
    sendBuffer(*this);
}

void signalCharLiteral::receiveValue() {
    receiveBuffer(*this);
    driveScalarOrVector(*this);
}
