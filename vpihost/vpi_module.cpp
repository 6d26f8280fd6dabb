// The Icarus Verilog module: its startup routine, the $numeko system task, the +numeko+script=
// plusarg, the poll that serves out-of-band commands, and the end of the simulation.
#include <tcl.h>

#include <cstring>
#include <string>

#include "callback_guard.h"
#include "fli_host.h"
#include "hdl/host_services.h"
#include "library_start.h"
#include "safe_vpi.h"
#include "sim_vpi.h"
#include "tcl_commands.h"

namespace {

bool started = false;
const char kScriptPlusarg[] = "+numeko+script=";

// The end of the simulation for the library: its links end while the simulator still runs.
void endSimulation() {
    if (CallbackGuard::instance().stopped()) {
        return;
    }
    try {
        runQuitCallbacks();
    } catch (...) {
    }
    CallbackGuard::instance().stop();
}

// Tcl's exit leaves the process from inside a callback, without the simulator's end: the links
// must end first, not in the static clean-up of a process whose simulator is gone.
void onTclExit(ClientData) {
    endSimulation();
}

void ensureStarted() {
    if (started) {
        return;
    }
    started = true;
    HostServices& host = hostServices();
    host = HostServices{};
    installFliSubset(host);
    installSafeVpi(host);
    if (Tcl_Interp* interp = hostInterp()) {
        addAdapterCommands(interp);
        Tcl_CreateExitHandler(onTclExit, nullptr);
    }
    BusyScope busy;
    startLibrary();
}

// A callback of the adapter's own, straight with the simulator. One-shot handles are not freed:
// the simulator frees them when they fire.
void registerOwn(PLI_INT32 reason, PLI_INT32 (*routine)(t_cb_data*)) {
    t_vpi_time time{};
    time.type = vpiSimTime;
    t_cb_data data{};
    data.reason = reason;
    data.cb_rtn = routine;
    data.time = &time;
    simVpi().vpi_register_cb(&data);
}

// The poll: cbNextSimTime serves marked Tcl asynchronous events, then hands over to a
// cbReadOnlySynch of that time, which arms the next cbNextSimTime (arming it from itself would
// never let time advance).
PLI_INT32 onReadOnlySynch(t_cb_data*);

PLI_INT32 onNextSimTime(t_cb_data*) {
    if (CallbackGuard::instance().stopped()) {
        return 0;
    }
    try {
        serveAsyncEvents();
    } catch (...) {
    }
    registerOwn(cbReadOnlySynch, onReadOnlySynch);
    return 0;
}

PLI_INT32 onReadOnlySynch(t_cb_data*) {
    if (!CallbackGuard::instance().stopped()) {
        registerOwn(cbNextSimTime, onNextSimTime);
    }
    return 0;
}

PLI_INT32 onStartOfSimulation(t_cb_data*) {
    try {
        ensureStarted();
        t_vpi_vlog_info info{};
        if (simVpi().vpi_get_vlog_info(&info)) {
            for (PLI_INT32 i = 0; i < info.argc; ++i) {
                const char* arg = info.argv[i];
                if (arg && std::strncmp(arg, kScriptPlusarg, sizeof kScriptPlusarg - 1) == 0) {
                    sourceUserFile(arg + sizeof kScriptPlusarg - 1, "numeko script");
                }
            }
        }
        registerOwn(cbReadOnlySynch, onReadOnlySynch);
    } catch (...) {
    }
    return 0;
}

PLI_INT32 onEndOfSimulation(t_cb_data*) {
    try {
        ensureStarted();
    } catch (...) {
    }
    endSimulation();
    return 0;
}

// $numeko("tcl text"): runs the text in the adapter's interpreter.
PLI_INT32 numekoTask(PLI_BYTE8*) {
    try {
        ensureStarted();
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
    const SimVpi& sim = simVpi();
    if (!sim.complete()) {
        if (sim.vpi_printf) {
            simPrint("numeko: the simulator lacks VPI functions the module needs; not loaded\n");
        }
        return;
    }
    t_vpi_systf_data task{};
    task.type = vpiSysTask;
    task.tfname = "$numeko";
    task.calltf = numekoTask;
    sim.vpi_register_systf(&task);

    t_cb_data data{};
    data.reason = cbStartOfSimulation;
    data.cb_rtn = onStartOfSimulation;
    sim.vpi_register_cb(&data);
    data.reason = cbEndOfSimulation;
    data.cb_rtn = onEndOfSimulation;
    sim.vpi_register_cb(&data);
}

}  // namespace

// The simulator calls each routine of this list when it loads the module.
extern "C" {
__attribute__((visibility("default"))) void (*vlog_startup_routines[])() = {registerModule,
                                                                            nullptr};
}
