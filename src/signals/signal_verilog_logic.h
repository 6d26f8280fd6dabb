// signalVerilogLogic: the one port value kind of Verilog designs, one byte per bit in four-valued
// logic ("01ZX": 0, 1, 2, 3), most significant bit first, moved unchanged to and from the wire.
#pragma once

#include <cstdint>
#include <vector>

#include "signals/signal_base.h"

namespace numeko {

class signalVerilogLogic : public signalBaseC {
  public:
    // dimensions is [width in bits]. The binding attaches its value records here (through
    // hdlApi) once the buffer exists, and takes them back, with the signal handle, on destruction.
    signalVerilogLogic(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions);
    ~signalVerilogLogic() override;

    void declarePort(uint32_t index) override;
    void sendValue() override;
    void receiveValue() override;
};

}  // namespace numeko
