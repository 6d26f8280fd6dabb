// Start, start script, out-of-band poll and end, shared by the simulator modules.
#include "module_life.h"

#include <tcl.h>

#include <cstdint>
#include <string>

#include "callback_guard.h"
#include "cosim/run_outcome.h"
#include "fli_host.h"
#include "hdl/host_services.h"
#include "library_start.h"
#include "run_status.h"
#include "sim_vpi.h"
#include "tcl_commands.h"

namespace numeko {

namespace {

bool started = false;
HostSimulator host = HostSimulator::kIcarus;
EndHook endHook = nullptr;
const char kScriptPlusarg[] = "+numeko+script=";

// Tcl's exit leaves the process from inside a callback, without the simulator's end: the links
// must end first, not in the static clean-up of a process whose simulator is gone.
void onTclExit(ClientData) {
    endSimulation();
}

// Tcl's exit, before its own handling: the links end and the summary comes while the simulator
// still prints, and a run with failures leaves with a failure status.
void exitFromTcl(ClientData status) {
    endSimulation();
    printRunSummary();
    Tcl_SetExitProc(nullptr);
    Tcl_Exit(finalExitStatus(int(reinterpret_cast<intptr_t>(status))));
}

// A callback of the module's own, straight with the simulator. One-shot handles are not freed:
// the simulator frees them when they fire.
void registerOwn(PLI_INT32 reason, PLI_INT32 (*routine)(t_cb_data*)) {
    registerSimTimeCallback(reason, routine, nullptr);
}

// The poll: cbNextSimTime serves marked Tcl asynchronous events, then arms the next one. In
// Icarus it hands over to a cbReadOnlySynch of that time, which arms the next cbNextSimTime
// (arming it from itself would never let time advance); in GHDL that pair fires forever at one
// time, and a cbNextSimTime armed from itself is the one that waits for the next time.
PLI_INT32 onReadOnlySynch(t_cb_data*);

PLI_INT32 onNextSimTime(t_cb_data*) {
    if (CallbackGuard::instance().stopped()) {
        return 0;
    }
    try {
        serveAsyncEvents();
    } catch (...) {
    }
    if (host == HostSimulator::kIcarus) {
        registerOwn(cbReadOnlySynch, onReadOnlySynch);
    } else {
        registerOwn(cbNextSimTime, onNextSimTime);
    }
    return 0;
}

PLI_INT32 onReadOnlySynch(t_cb_data*) {
    if (!CallbackGuard::instance().stopped()) {
        registerOwn(cbNextSimTime, onNextSimTime);
    }
    return 0;
}

}  // namespace

void ensureStarted(HostSimulator simulator, ServicesInstaller install, EndHook atEnd) {
    if (started) {
        return;
    }
    started = true;
    host = simulator;
    endHook = atEnd;
    HostServices& services = hostServices();
    services = HostServices{};
    install(services);
    if (Tcl_Interp* interp = hostInterp()) {
        if (simulator == HostSimulator::kNvc) {
            addFailuresCommand(interp);
        } else {
            addAdapterCommands(interp, simulator == HostSimulator::kIcarus
                                           ? ControlTiming::kNow
                                           : ControlTiming::kAfterDelay);
        }
        Tcl_CreateExitHandler(onTclExit, nullptr);
        Tcl_SetExitProc(exitFromTcl);
    }
    BusyScope busy;
    startLibrary();
}

bool simulatorUsable() {
    const SimVpi& sim = simVpi();
    if (!sim.complete()) {
        if (sim.vpi_printf) {
            simPrint("numeko: the simulator lacks VPI functions the module needs; not loaded\n");
        }
        return false;
    }
    return true;
}

void registerSimulationCallbacks(PLI_INT32 (*onStart)(t_cb_data*), PLI_INT32 (*onEnd)(t_cb_data*)) {
    t_cb_data data{};
    data.reason = cbStartOfSimulation;
    data.cb_rtn = onStart;
    simVpi().vpi_register_cb(&data);
    data.reason = cbEndOfSimulation;
    data.cb_rtn = onEnd;
    simVpi().vpi_register_cb(&data);
}

void beginSimulation(HostSimulator simulator, ServicesInstaller install, EndHook atEnd) {
    try {
        ensureStarted(simulator, install, atEnd);
        if (!runStartScripts() && !failuresKeepExitStatus()) {
            // A run set up halfway would check only part of what it should.
            endRunAtOnce(simulator);
            return;
        }
        startPolling();
    } catch (...) {
    }
}

bool runStartScripts() {
    std::vector<std::string> arguments;
    t_vpi_vlog_info info{};
    if (simVpi().vpi_get_vlog_info(&info)) {
        for (PLI_INT32 i = 0; i < info.argc; ++i) {
            if (info.argv[i]) {
                arguments.emplace_back(info.argv[i]);
            }
        }
    }
    return runStartScripts(arguments);
}

bool runStartScripts(const std::vector<std::string>& arguments) {
    for (const std::string& arg : arguments) {
        if (arg.compare(0, sizeof kScriptPlusarg - 1, kScriptPlusarg) == 0) {
            std::string error;
            if (!sourceUserFile(arg.c_str() + sizeof kScriptPlusarg - 1, "numeko script", &error)) {
                recordCommandFailure(arg, error);
                return false;
            }
        }
    }
    return true;
}

void startPolling() {
    if (host == HostSimulator::kIcarus) {
        registerOwn(cbReadOnlySynch, onReadOnlySynch);
    } else {
        registerOwn(cbNextSimTime, onNextSimTime);
    }
}

void endSimulation() {
    if (!CallbackGuard::instance().stopped()) {
        try {
            runQuitCallbacks();
        } catch (...) {
        }
        CallbackGuard::instance().stop();
    }
    if (EndHook hook = endHook) {
        endHook = nullptr;  // once, on whichever way out comes first
        try {
            hook();
        } catch (...) {
        }
    }
}

}  // namespace numeko
