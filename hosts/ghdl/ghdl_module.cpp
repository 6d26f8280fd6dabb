// The GHDL module: loaded with `ghdl -r top --vpi=numeko_ghdl.vpi`, it presents the VHDL design to
// the library as an FLI simulator would. GHDL has no user system tasks: the start script comes
// from +numeko+script=FILE, and commands from the server out of band.
#include "fli_host.h"
#include "ghdl_fli.h"
#include "hdl/host_services.h"
#include "module_life.h"
#include "run_status.h"
#include "sim_vpi.h"

namespace numeko {

namespace {

void installGhdlServices(HostServices& host) {
    installFliSubset(host);
    installGhdlFli(host);
}

PLI_INT32 onStartOfSimulation(t_cb_data*) {
    beginSimulation(HostSimulator::kGhdl, installGhdlServices, stopGhdlProcesses);
    return 0;
}

PLI_INT32 onEndOfSimulation(t_cb_data*) {
    try {
        ensureStarted(HostSimulator::kGhdl, installGhdlServices, stopGhdlProcesses);
        endSimulation();
        finishRun(HostSimulator::kGhdl);
    } catch (...) {
    }
    return 0;
}

void registerModule() {
    if (simulatorUsable()) {
        registerSimulationCallbacks(onStartOfSimulation, onEndOfSimulation);
    }
}

}  // namespace

}  // namespace numeko

// GHDL calls each routine of this list when it loads the module.
extern "C" {
__attribute__((visibility("default"))) void (*vlog_startup_routines[])() = {numeko::registerModule,
                                                                            nullptr};
}
