// The ports of an HDL instance registered on a channel record and sorted into the n-function's
// sent and driven lists.
#pragma once

#include <cstdint>
#include <vector>

#include "hdl/hdl_api.h"

namespace numeko {

class ChannelRecord;

struct PortLists {
    std::vector<uint32_t> sent;    // read from the design and sent with every call
    std::vector<uint32_t> driven;  // driven from the server's replies
};

// Test-bench mode (componentMode false): the n-function drives in ports and reads out ports;
// component mode the reverse. Inout ports are in both lists. Unsupported ports are left out with a
// warning; signals that are not ports are skipped.
PortLists registerInstancePorts(ChannelRecord& record, RegionHandle instance, bool componentMode);

}  // namespace numeko
