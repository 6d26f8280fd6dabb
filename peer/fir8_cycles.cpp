// The cycle benchmark's C++ test bench of fir8.
#include "peer/fir8_cycles.h"

namespace peer {

void fir8Cycles(const Call& call, Reply& reply) {
    // Read as the Octave test benches read it, though nothing is checked.
    for (const PortValue& in : call.inputs) {
        uint64_t value = 0;
        portToUnsigned(in.port, in.bytes.data(), value);
    }
    // The clock is an input of the filter too, and is left alone.
    for (uint32_t index : call.instance.drivenPorts) {
        const PortDeclaration& port = *call.port(index);
        if (port.name != "x" && port.name != "rst") {
            continue;
        }
        const uint64_t value =
            port.name == "rst" ? uint64_t(call.callNumber <= 2) : (call.callNumber - 1) * 37;
        if (!unsignedToPort(port, value, reply.drive(index, port.valueBytes()))) {
            reply.fail("fir8_cycles: " + port.name + " is not a number");
            return;
        }
    }
    reply.done();
}

}  // namespace peer
