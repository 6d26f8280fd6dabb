// The load entry: binding choice, the commands and the quit/restart callback.
#include "host/load_entry.h"

#include <memory>

#include "hdl/fli.h"
#include "hdl/fli_api.h"
#include "hdl/host_services.h"
#include "hdl/vpi_api.h"
#include "host/link_table.h"
#include "record/trace_writer.h"

namespace numeko {

namespace {

// The commands' entry points from the simulator: nothing may escape into it.
void linkTestBench(void* parameter) {
    try {
        linkCommand(parameter, false);
    } catch (...) {
    }
}

void linkComponent(void* parameter) {
    try {
        linkCommand(parameter, true);
    } catch (...) {
    }
}

void unlinkAll(void* /*parameter*/) {
    try {
        unlinkAllCommand();
    } catch (...) {
    }
}

void callOnce(void* parameter) {
    try {
        immediateCallCommand(parameter);
    } catch (...) {
    }
}

void printTraceWarning(const std::string& line) {
    try {
        if (hdlApi) {
            hdlApi->printText(line.c_str());
        }
    } catch (...) {
    }
}

}  // namespace

Binding chooseBinding() {
    HostServices& host = hostServices();
    if (host.mti_GetTopRegion == nullptr || host.mti_GetRegionKind == nullptr) {
        return Binding::None;
    }
    FliRegionId region = host.mti_GetTopRegion();
    for (;;) {
        int kind = region != nullptr ? host.mti_GetRegionKind(region) : 0;
        switch (kind) {
            case kFliRegionVhdlArch:
            case kFliRegionVhdlOther:
                return Binding::Vhdl;
            case kFliRegionVerilogModule:
            case kFliRegionVerilogA:
            case kFliRegionVerilogB:
                return Binding::Verilog;
            case kFliRegionLookThrough:
                if (host.mti_FirstLowerRegion != nullptr) {
                    region = host.mti_FirstLowerRegion(region);
                    continue;
                }
                break;
            default:
                break;
        }
        if (host.mti_PrintFormatted != nullptr) {
            host.mti_PrintFormatted("UNKNOWN REGION/n");
        }
        return Binding::None;
    }
}

void loadEntry() noexcept {
    try {
        HostServices& host = hostServices();
        if (host.mti_initialize_fli != nullptr) {
            host.mti_initialize_fli(8361);
        }
        Binding binding = chooseBinding();
        if (binding == Binding::None) {
            return;
        }
        // An entry while links are still open (the library loaded again without a restart):
        // their processes, port values and out-of-band handlers belong to the object about to
        // go, so they end first, as a restart would have ended them.
        endLinksAndChannels();
        // The old object goes before the new one is stored.
        hdlApi.reset();
        if (binding == Binding::Vhdl) {
            hdlApi = std::make_unique<FliApi>();
        } else {
            hdlApi = std::make_unique<VpiApi>();
        }
        simulationActive = true;
        const std::string traceWarning = openTraceFromEnvironment(&printTraceWarning);
        if (!traceWarning.empty()) {
            hdlApi->printText(traceWarning.c_str());
        }
        if (host.mti_IsFirstInit != nullptr && host.mti_IsFirstInit() != 0 &&
            host.mti_KeepLoaded != nullptr) {
            host.mti_KeepLoaded();
        }
        if (host.mti_AddCommand != nullptr) {
            host.mti_AddCommand("numekotb", linkTestBench);
            host.mti_AddCommand("nonumekotb", unlinkAll);
            host.mti_AddCommand("numekotbeval", callOnce);
            host.mti_AddCommand("numekocp", linkComponent);
        }
        hdlApi->registerQuitRestart(&shutdownLinks);
    } catch (...) {
    }
}

}  // namespace numeko
