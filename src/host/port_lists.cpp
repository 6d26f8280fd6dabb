// Registration of an instance's ports for a link or an immediate call.
#include "host/port_lists.h"

#include "cosim/channel_record.h"

namespace numeko {

PortLists registerInstancePorts(ChannelRecord& record, RegionHandle instance, bool componentMode) {
    PortLists lists;
    // Where the instance's in and out ports go: a test bench drives the inputs, a component them.
    std::vector<uint32_t>& inPorts = componentMode ? lists.sent : lists.driven;
    std::vector<uint32_t>& outPorts = componentMode ? lists.driven : lists.sent;
    for (SignalHandle signal = hdlApi->firstSignal(instance); signal != nullptr;
         signal = hdlApi->nextSignal()) {
        int32_t direction = hdlApi->signalDirection(signal);
        if (direction != kDirIn && direction != kDirOut && direction != kDirInout) {
            hdlApi->releaseHandle(signal);
            continue;
        }
        uint32_t index = record.registerPort(signal);
        if (index == kUnsupportedPort) {
            hdlApi->print("NKWarn - Port '%s' is an unsupported type. It will be ignored\n",
                          hdlApi->signalName(signal).c_str());
            hdlApi->releaseHandle(signal);  // no port value object took it over
            continue;
        }
        if (direction == kDirIn) {
            inPorts.push_back(index);
        } else if (direction == kDirOut) {
            outPorts.push_back(index);
        } else {
            inPorts.push_back(index);
            outPorts.push_back(index);
        }
    }
    return lists;
}

}  // namespace numeko
