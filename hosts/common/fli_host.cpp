// The FLI start and registration subset over the embedded Tcl interpreter.
#include "fli_host.h"

#include <atomic>
#include <cstdarg>
#include <string>
#include <vector>

#include "callback_guard.h"
#include "common/compiler.h"
#include "hdl/host_services.h"
#include "sim_vpi.h"

namespace numeko {

namespace {

Tcl_Interp* interp = nullptr;
bool firstInit = true;
std::vector<FliCallback> quitCallbacks;
// Marks from server threads can merge: the doorbell only says "look", Tcl knows which handlers.
std::atomic<bool> doorbell{false};

// The one region the entry asks about: the design's top, of the Verilog module kind.
char topRegion;

void initializeFli(int) {}

int isFirstInit() {
    bool first = firstInit;
    firstInit = false;
    return first ? 1 : 0;
}

void keepLoaded() {}

struct Command {
    FliCommandHandler handler;
};

int runCommand(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    auto* command = static_cast<Command*>(data);
    try {
        // The handler gets its command line: the words joined by single blanks.
        std::string line;
        for (int i = 0; i < objc; ++i) {
            if (i > 0) {
                line += ' ';
            }
            line += Tcl_GetString(objv[i]);
        }
        BusyScope busy;
        command->handler(&line[0]);
    } catch (...) {
        // Tcl called us: nothing may escape into it.
    }
    return TCL_OK;
}

void deleteCommand(ClientData data) {
    delete static_cast<Command*>(data);
}

void addCommand(const char* name, FliCommandHandler handler) {
    Tcl_Interp* tcl = hostInterp();
    if (!tcl || !name || !handler) {
        return;
    }
    Tcl_CreateObjCommand(tcl, name, runCommand, new Command{handler}, deleteCommand);
}

void addRestartCallback(FliCallback, void*) {
    // The simulator never restarts a run: there is nothing to call.
}

void addQuitCallback(FliCallback routine, void*) {
    if (routine) {
        quitCallbacks.push_back(routine);
    }
}

FliRegionId getTopRegion() {
    return reinterpret_cast<FliRegionId>(&topRegion);
}

int getRegionKind(FliRegionId region) {
    return region == getTopRegion() ? kFliRegionVerilogModule : 0;
}

FliRegionId firstLowerRegion(FliRegionId) {
    return nullptr;
}

NUMEKO_PRINTF_FORMAT(1, 2) void printFormatted(const char* format, ...) {
    if (!format) {
        return;
    }
    va_list args;
    va_start(args, format);
    simPrintFormatted(format, args);
    va_end(args);
}

void* getInterp() {
    return hostInterp();
}

int runCmd(const char* command) {
    Tcl_Interp* tcl = hostInterp();
    if (!tcl || !command) {
        return TCL_ERROR;
    }
    return Tcl_EvalEx(tcl, command, -1, TCL_EVAL_GLOBAL);
}

void resetResult(void* tcl) {
    Tcl_ResetResult(static_cast<Tcl_Interp*>(tcl));
}

const char* stringResult(void* tcl) {
    return Tcl_GetStringResult(static_cast<Tcl_Interp*>(tcl));
}

TclAsyncToken asyncCreate(TclAsyncProc proc, void* clientData) {
    return Tcl_AsyncCreate(reinterpret_cast<Tcl_AsyncProc*>(proc), clientData);
}

void asyncMark(TclAsyncToken token) {
    Tcl_AsyncMark(static_cast<Tcl_AsyncHandler>(token));
    doorbell.store(true, std::memory_order_release);
}

void asyncDelete(TclAsyncToken token) {
    Tcl_AsyncDelete(static_cast<Tcl_AsyncHandler>(token));
}

}  // namespace

Tcl_Interp* hostInterp() {
    if (!interp) {
        interp = Tcl_CreateInterp();
        if (interp && Tcl_Init(interp) != TCL_OK) {
            // Without the script library the interpreter still runs commands.
            Tcl_ResetResult(interp);
        }
        if (interp) {
            // Lines written by Tcl then reach the output in order with the simulator's.
            Tcl_Eval(interp, "fconfigure stdout -buffering line");
            Tcl_ResetResult(interp);
        }
    }
    return interp;
}

void installFliSubset(HostServices& host) {
    host.mti_initialize_fli = initializeFli;
    host.mti_IsFirstInit = isFirstInit;
    host.mti_KeepLoaded = keepLoaded;
    host.mti_AddCommand = addCommand;
    host.mti_AddRestartCB = addRestartCallback;
    host.mti_AddQuitCB = addQuitCallback;
    host.mti_GetTopRegion = getTopRegion;
    host.mti_GetRegionKind = getRegionKind;
    host.mti_FirstLowerRegion = firstLowerRegion;
    host.mti_PrintFormatted = printFormatted;
    host.mti_Interp = getInterp;
    host.mti_Cmd = runCmd;
    host.Tcl_ResetResult = resetResult;
    host.Tcl_GetStringResult = stringResult;
    host.Tcl_AsyncCreate = asyncCreate;
    host.Tcl_AsyncMark = asyncMark;
    host.Tcl_AsyncDelete = asyncDelete;
}

void runQuitCallbacks() {
    std::vector<FliCallback> callbacks;
    callbacks.swap(quitCallbacks);
    for (FliCallback callback : callbacks) {
        BusyScope busy;
        callback(nullptr);
    }
}

void serveAsyncEvents() {
    if (!doorbell.exchange(false, std::memory_order_acq_rel) && !Tcl_AsyncReady()) {
        return;
    }
    Tcl_Interp* tcl = hostInterp();
    if (tcl) {
        simFlush();
        BusyScope busy;
        Tcl_AsyncInvoke(tcl, TCL_OK);
    }
}

bool evalUserText(const char* text, const char* what, std::string* error) {
    Tcl_Interp* tcl = hostInterp();
    if (!tcl || !text) {
        return true;
    }
    int code;
    simFlush();
    {
        BusyScope busy;
        code = Tcl_EvalEx(tcl, text, -1, TCL_EVAL_GLOBAL);
    }
    if (code == TCL_ERROR) {
        const std::string result = Tcl_GetStringResult(tcl);
        std::string message = std::string(what) + ": " + result + "\n";
        simPrint(message.c_str());
        if (error) {
            *error = result;
        }
    }
    Tcl_ResetResult(tcl);
    return code != TCL_ERROR;
}

bool sourceUserFile(const char* path, const char* what, std::string* error) {
    if (!path) {
        return true;
    }
    // Quoted as one list element: the name is data, never script.
    const char* words[] = {"source", path};
    char* command = Tcl_Merge(2, words);
    const bool ran = evalUserText(command, what, error);
    Tcl_Free(command);
    return ran;
}

}  // namespace numeko
