// The Icarus Verilog module: its startup routine, the $numeko system task, and the start and end
// of the simulation.
#include <string>

#include "fli_host.h"
#include "hdl/host_services.h"
#include "module_life.h"
#include "run_status.h"
#include "safe_vpi.h"
#include "sim_vpi.h"

namespace numeko {

namespace {

// The design is Verilog: the library gets the FLI start subset and the wrapped VPI.
void installIcarusServices(HostServices& host) {
    installFliSubset(host);
    installSafeVpi(host);
}

PLI_INT32 onStartOfSimulation(t_cb_data*) {
    beginSimulation(HostSimulator::kIcarus, installIcarusServices);
    return 0;
}

PLI_INT32 onEndOfSimulation(t_cb_data*) {
    try {
        ensureStarted(HostSimulator::kIcarus, installIcarusServices);
    } catch (...) {
    }
    endSimulation();
    try {
        finishRun(HostSimulator::kIcarus);
    } catch (...) {
    }
    return 0;
}

// $numeko("tcl text"): runs the text in the adapter's interpreter.
PLI_INT32 numekoTask(PLI_BYTE8*) {
    try {
        ensureStarted(HostSimulator::kIcarus, installIcarusServices);
        const SimVpi& sim = simVpi();
        vpiHandle call = sim.vpi_handle(vpiSysTfCall, nullptr);
        vpiHandle args = call ? sim.vpi_iterate(vpiArgument, call) : nullptr;
        vpiHandle text = args ? sim.vpi_scan(args) : nullptr;
        if (!text) {
            simPrint("$numeko: needs one argument, the Tcl text to run\n");
            return 0;
        }
        if (sim.vpi_scan(args)) {
            sim.vpi_free_object(args);
            simPrint("$numeko: takes one argument, the Tcl text to run\n");
            return 0;
        }
        t_vpi_value value{};
        value.format = vpiStringVal;
        sim.vpi_get_value(text, &value);
        std::string script = value.value.str ? value.value.str : "";
        evalUserText(script.c_str(), "$numeko");
    } catch (...) {
    }
    return 0;
}

void registerModule() {
    if (!simulatorUsable()) {
        return;
    }
    t_vpi_systf_data task{};
    task.type = vpiSysTask;
    task.tfname = "$numeko";
    task.calltf = numekoTask;
    simVpi().vpi_register_systf(&task);
    registerSimulationCallbacks(onStartOfSimulation, onEndOfSimulation);
}

}  // namespace

}  // namespace numeko

// The simulator calls each routine of this list when it loads the module.
extern "C" {
__attribute__((visibility("default"))) void (*vlog_startup_routines[])() = {numeko::registerModule,
                                                                            nullptr};
}
