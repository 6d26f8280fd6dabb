// Ending links: nonumekotb, and the quit and restart callback.
#include "channel/registry.h"
#include "cosim/link_instance.h"
#include "hdl/hdl_api.h"
#include "host/link_table.h"
#include "record/trace_writer.h"

namespace numeko {

void unlinkAllCommand() {
    if (!simulationActive) {
        hdlApi->print("Command NONUMEKOTB is only available during simulation");
        return;
    }
    const EndCauseScope cause(EndCause::Unlinked);
    // Swapped out first, so that a destructor that reaches the table sees it already empty.
    std::map<std::string, std::shared_ptr<LinkInstance>> ending;
    ending.swap(linkTable);
    ending.clear();
}

void shutdownLinks(void* /*userData*/) {
    // Called by the simulator: nothing may escape.
    const EndCauseScope cause(EndCause::QuitOrRestart);
    try {
        if (hdlApi != nullptr) {
            unlinkAllCommand();
        } else {
            linkTable.clear();
        }
    } catch (...) {
    }
    simulationActive = false;
    try {
        closeAllChannels();
    } catch (...) {
    }
    try {
        if (TraceWriter* trace = traceWriter) {
            trace->runEnded(hdlApi != nullptr ? hdlApi->now() : -1, EndCause::QuitOrRestart);
        }
    } catch (...) {
    }
}

}  // namespace numeko
