// now, examine, force, run, stop and finish over NVC's VHPI.
#include "nvc_commands.h"

#include <cstdint>
#include <string>

#include "common/text_exception.h"
#include "nvc_design.h"
#include "nvc_values.h"
#include "vhpi.h"

namespace numeko {

namespace {

using nvc::Design;
using nvc::Signal;

// Tcl_WrongNumArgs with 1 keeps only the command's own name from objv in front of the usage text.
int wrongArgs(Tcl_Interp* interp, Tcl_Obj* const objv[], const char* usage) {
    Tcl_WrongNumArgs(interp, 1, objv, usage);
    return TCL_ERROR;
}

// Sets text as the interpreter's result and returns TCL_ERROR, so a command can return this call
// directly.
int fail(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
}

int nowCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 1) {
        return wrongArgs(interp, objv, "");
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(Tcl_WideInt(nvc::vhpiNow())));
    return TCL_OK;
}

int examineCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 2) {
        return wrongArgs(interp, objv, "path");
    }
    const std::string path = Tcl_GetString(objv[1]);
    Signal* signal = Design::instance().findSignal(path);
    if (!signal) {
        return fail(interp, "examine: no signal named \"" + path + "\"");
    }
    try {
        // formatValue and parseValue report problems by throwing TextException; the command turns
        // that into a Tcl error prefixed with its name and the path.
        const std::string text = nvc::formatValue(*signal);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
        return TCL_OK;
    } catch (const TextException& e) {
        return fail(interp, "examine " + path + ": " + e.text());
    }
}

int forceCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3) {
        return wrongArgs(interp, objv, "path value");
    }
    const std::string path = Tcl_GetString(objv[1]);
    Signal* signal = Design::instance().findSignal(path);
    if (!signal) {
        return fail(interp, "force: no signal named \"" + path + "\"");
    }
    std::string error;
    try {
        // The text is parsed into the signal's byte layout, then written; an error returned by
        // writeBytes and one thrown while parsing end in the same message.
        std::vector<uint8_t> bytes = nvc::parseValue(*signal, Tcl_GetString(objv[2]));
        error = nvc::writeBytes(*signal, bytes.data());
    } catch (const TextException& e) {
        error = e.text();
    }
    if (!error.empty()) {
        return fail(interp, "force " + path + ": " + error);
    }
    return TCL_OK;
}

// The pending end of a run: its callback, and its number, which a later run makes stale.
nvc::VhpiHandle runEnd = nullptr;
// Each run gets a new number, passed to its callback as user data.
uint64_t runNumber = 0;

void onRunEnd(const nvc::VhpiCbData* data) {
    // Only the latest run's callback ends the simulation. Example: run 10 ns then run 20 ns leaves
    // runNumber 2, so a callback carrying 1 does nothing.
    if (data && uint64_t(uintptr_t(data->userData)) == runNumber) {
        runEnd = nullptr;
        nvc::vhpi().vhpi_control(nvc::kVhpiFinish);
    }
}

int runCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 2 || objc > 3) {
        return wrongArgs(interp, objv, "time ?unit?");
    }
    std::string text = Tcl_GetString(objv[1]);
    if (objc == 3) {
        // A unit given as a separate argument is joined to the number, so run 10 ns and run "10
        // ns" parse the same text.
        text += std::string(" ") + Tcl_GetString(objv[2]);
    }
    int64_t delay = 0;
    try {
        delay = nvc::parseTimeText(text);
    } catch (const TextException& e) {
        return fail(interp, "run: " + e.text());
    }
    if (delay < 0) {
        return fail(interp, "run: \"" + text + "\" is a negative time");
    }
    // A new run replaces any pending end: the old callback is removed before the new one is
    // registered, so this command keeps at most one pending.
    if (runEnd) {
        nvc::vhpi().vhpi_remove_cb(runEnd);
        runEnd = nullptr;
    }
    ++runNumber;
    runEnd =
        nvc::registerCallback(nvc::kVhpiCbAfterDelay, onRunEnd,
                              reinterpret_cast<void*>(uintptr_t(runNumber)), nullptr, &delay, true);
    return TCL_OK;
}

int finishCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 1) {
        return wrongArgs(interp, objv, "");
    }
    // NVC has one way to end: the run stops after the current cycle.
    nvc::vhpi().vhpi_control(nvc::kVhpiFinish);
    return TCL_OK;
}

}  // namespace

void addNvcCommands(Tcl_Interp* interp) {
    Tcl_CreateObjCommand(interp, "now", nowCommand, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "examine", examineCommand, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "force", forceCommand, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "run", runCommand, nullptr, nullptr);
    // stop is given the same handler as finish.
    Tcl_CreateObjCommand(interp, "stop", finishCommand, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "finish", finishCommand, nullptr, nullptr);
}

}  // namespace numeko
