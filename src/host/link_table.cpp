// The library-wide state of the link commands and its teardown at unload.
#include "host/link_table.h"

#include "channel/registry.h"
#include "cosim/link_instance.h"
#include "hdl/hdl_api.h"

bool simulationActive = false;
std::map<std::string, std::shared_ptr<LinkInstance>> linkTable;

void tearDownLibrary() noexcept {
    // Each step on its own: a failure in one must not keep the later ones from running.
    try {
        linkTable.clear();
    } catch (...) {
    }
    try {
        closeAllChannels();
    } catch (...) {
    }
    try {
        hdlApi.reset();
    } catch (...) {
    }
}
