// The library-wide state of the link commands and its teardown at unload.
#include "host/link_table.h"

#include "channel/registry.h"
#include "cosim/link_instance.h"
#include "hdl/hdl_api.h"
#include "record/trace_writer.h"

namespace numeko {

bool simulationActive = false;
std::map<std::string, std::shared_ptr<LinkInstance>> linkTable;

void endLinksAndChannels() noexcept {
    // Each step on its own: a failure in one must not keep the later ones from running.
    try {
        // Swapped out first, so that a destructor that reaches the table sees it already empty.
        std::map<std::string, std::shared_ptr<LinkInstance>> ending;
        ending.swap(linkTable);
        ending.clear();
    } catch (...) {
    }
    try {
        closeAllChannels();
    } catch (...) {
    }
}

void tearDownLibrary() noexcept {
    {
        const EndCauseScope cause(EndCause::Unloaded);
        endLinksAndChannels();
    }
    try {
        if (TraceWriter* trace = traceWriter) {
            trace->runEnded(-1, EndCause::Unloaded);
        }
    } catch (...) {
    }
    closeTrace();
    try {
        hdlApi.reset();
    } catch (...) {
    }
}

}  // namespace numeko
