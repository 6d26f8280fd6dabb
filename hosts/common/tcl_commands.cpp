// now, examine, stop and finish over the simulator's VPI, and the run's failure count.
#include "tcl_commands.h"

#include <string>

#include "cosim/run_outcome.h"
#include "safe_vpi.h"
#include "sim_vpi.h"

namespace numeko {

namespace {

// Tcl_WrongNumArgs with 1 quotes only objv[0], the command's name, before usage, and this always
// returns TCL_ERROR so that a command can return its result directly.
int wrongArgs(Tcl_Interp* interp, Tcl_Obj* const objv[], const char* usage) {
    Tcl_WrongNumArgs(interp, 1, objv, usage);
    return TCL_ERROR;
}

// The simulation time in ticks of the design's time precision.
int nowCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 1) {
        return wrongArgs(interp, objv, "");
    }
    t_vpi_time time{};
    time.type = vpiSimTime;
    simVpi().vpi_get_time(nullptr, &time);
    Tcl_SetObjResult(interp,
                     Tcl_NewWideIntObj(Tcl_WideInt((uint64_t(time.high) << 32) | time.low)));
    return TCL_OK;
}

// The value of a net, reg or variable as binary digits (0, 1, x, z), most significant first.
int examineCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 2) {
        return wrongArgs(interp, objv, "path");
    }
    const SimVpi& sim = simVpi();
    const char* path = Tcl_GetString(objv[1]);
    // The lookup takes the converted name, but every error message quotes the path as the user
    // typed it.
    std::string name = verilogPath(path);
    vpiHandle object = sim.vpi_handle_by_name(const_cast<PLI_BYTE8*>(name.c_str()), nullptr);
    if (!object) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("examine: no object named \"%s\"", path));
        return TCL_ERROR;
    }
    // A module has no value to read. Its handle is freed before the error return so that a
    // rejected path does not keep an object.
    PLI_INT32 type = sim.vpi_get(vpiType, object);
    if (type == vpiModule) {
        sim.vpi_free_object(object);
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("examine: \"%s\" is a module, not a value", path));
        return TCL_ERROR;
    }
    t_vpi_value value{};
    value.format = vpiBinStrVal;
    sim.vpi_get_value(object, &value);
    // The string is copied before vpi_free_object, because the simulator may reuse it. A null
    // string gives an empty result rather than an error.
    std::string text = value.value.str ? value.value.str : "";
    sim.vpi_free_object(object);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_OK;
}

// How many link commands and links have failed so far in this run.
int failuresCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 1) {
        return wrongArgs(interp, objv, "");
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(Tcl_WideInt(runOutcome().count())));
    return TCL_OK;
}

// This is a single file-scope setting, so the timing passed to the latest addAdapterCommands call
// applies to every interpreter's stop and finish.
ControlTiming controlTiming = ControlTiming::kNow;

// user_data carries the vpiStop or vpiFinish code that controlCommand packed into the pointer. The
// control is issued when the delayed callback fires.
PLI_INT32 controlAfterDelay(t_cb_data* data) {
    simVpi().vpi_control(PLI_INT32(reinterpret_cast<intptr_t>(data->user_data)), 0);
    return 0;
}

int controlCommand(ClientData operation, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 1) {
        return wrongArgs(interp, objv, "");
    }
    // The ClientData given at registration holds the control code, so one function serves both
    // stop and finish.
    const PLI_INT32 code = PLI_INT32(reinterpret_cast<intptr_t>(operation));
    if (controlTiming == ControlTiming::kNow) {
        simVpi().vpi_control(code, 0);
        return TCL_OK;
    }
    // With kAfterDelay the command only schedules a zero-delay callback and returns TCL_OK. The
    // simulator stops or finishes later, outside the poll's callback.
    registerSimTimeCallback(cbAfterDelay, controlAfterDelay,
                            reinterpret_cast<PLI_BYTE8*>(intptr_t(code)));
    return TCL_OK;
}

}  // namespace

// The timing is stored before any command exists, so no stop or finish can run under an older
// setting.
void addAdapterCommands(Tcl_Interp* interp, ControlTiming timing) {
    controlTiming = timing;
    Tcl_CreateObjCommand(interp, "now", nowCommand, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "examine", examineCommand, nullptr, nullptr);
    addFailuresCommand(interp);
    Tcl_CreateObjCommand(interp, "stop", controlCommand,
                         reinterpret_cast<ClientData>(intptr_t(vpiStop)), nullptr);
    Tcl_CreateObjCommand(interp, "finish", controlCommand,
                         reinterpret_cast<ClientData>(intptr_t(vpiFinish)), nullptr);
}

void addFailuresCommand(Tcl_Interp* interp) {
    Tcl_CreateObjCommand(interp, "numeko_failures", failuresCommand, nullptr, nullptr);
}

}  // namespace numeko
