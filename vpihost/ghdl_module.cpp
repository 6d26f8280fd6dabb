// The GHDL module: loaded with `ghdl -r top --vpi=numeko_ghdl.vpi`, it presents the VHDL design to
// the library as an FLI simulator would. GHDL has no user system tasks: the start script comes
// from +numeko+script=FILE, and commands from the server out of band.
#include "fli_host.h"
#include "ghdl_fli.h"
#include "hdl/host_services.h"
#include "module_life.h"
#include "sim_vpi.h"

namespace {

void installGhdlServices(HostServices& host) {
    installFliSubset(host);
    installGhdlFli(host);
}

PLI_INT32 onStartOfSimulation(t_cb_data*) {
    try {
        ensureStarted(HostSimulator::kGhdl, installGhdlServices);
        runStartScripts();
        startPolling();
    } catch (...) {
    }
    return 0;
}

PLI_INT32 onEndOfSimulation(t_cb_data*) {
    try {
        ensureStarted(HostSimulator::kGhdl, installGhdlServices);
        endSimulation();
        stopGhdlProcesses();
    } catch (...) {
    }
    return 0;
}

void registerModule() {
    const SimVpi& sim = simVpi();
    if (!sim.complete()) {
        if (sim.vpi_printf) {
            simPrint("numeko: the simulator lacks VPI functions the module needs; not loaded\n");
        }
        return;
    }
    t_cb_data data{};
    data.reason = cbStartOfSimulation;
    data.cb_rtn = onStartOfSimulation;
    sim.vpi_register_cb(&data);
    data.reason = cbEndOfSimulation;
    data.cb_rtn = onEndOfSimulation;
    sim.vpi_register_cb(&data);
}

}  // namespace

// GHDL calls each routine of this list when it loads the module.
extern "C" {
__attribute__((visibility("default"))) void (*vlog_startup_routines[])() = {registerModule,
                                                                            nullptr};
}
