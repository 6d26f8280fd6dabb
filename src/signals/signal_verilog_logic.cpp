// signalVerilogLogic: declaration, send and receive of a Verilog port's bit-per-byte value.
#include "signals/signal_verilog_logic.h"

#include <utility>

#include "channel/hdl_channel.h"

namespace numeko {

signalVerilogLogic::signalVerilogLogic(SignalHandle signal, HdlChannel& channel,
                                       std::vector<uint32_t> dimensions)
    : signalBaseC(kKindVerilogLogic, signal, channel, std::move(dimensions)) {
    allocateValue(1);
    if (hdlApi) {
        hdlApi->prepareValueAccess(*this);
    }
}

signalVerilogLogic::~signalVerilogLogic() {
    // HdlApi operations never throw, so nothing leaves this destructor.
    if (hdlApi) {
        hdlApi->releaseValueAccess(*this);
    }
}

void signalVerilogLogic::declarePort(uint32_t index) {
    index_ = index;
    appendDeclarationHead(index);
    channel().appendString32Ref(name());
    channel().appendUint32List(dimensions());
}

void signalVerilogLogic::sendValue() {
    hdlApi->readValue(*this);
    channel().appendValue(valueBuffer(), valueBytes());
}

void signalVerilogLogic::receiveValue() {
    channel().readBytes(valueBuffer(), static_cast<int32_t>(valueBytes()));
    hdlApi->writeVector(*this);
}

}  // namespace numeko
