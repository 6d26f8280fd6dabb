// The simulator: foreign libraries, callbacks, restart and quit, output and async events.
#include "simulator.h"

#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "common/text_exception.h"
#include "foreign_library.h"

using numeko::TextException;

namespace minisim {

namespace {

using EntryFunction = void (*)(FliRegionId region, char* parameter, void* generics, void* ports);

struct ForeignCommand {
    FliCommandHandler handler;
};

int foreignCommandProc(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    std::string line;
    for (int i = 0; i < objc; ++i) {
        if (i > 0) {
            line += ' ';
        }
        line += Tcl_GetString(objv[i]);
    }
    Tcl_ResetResult(interp);
    static_cast<ForeignCommand*>(data)->handler(line.data());
    Tcl_ResetResult(interp);
    return TCL_OK;
}

void deleteForeignCommand(ClientData data) {
    delete static_cast<ForeignCommand*>(data);
}

// The event loop runs pending async handlers only when it starts looking for an event: a mark
// from another thread that lands while it sleeps wakes it without running them, and a handler
// run outside an event would not end a vwait. Each wake-up with handlers pending queues an
// event that runs them.
bool asyncEventQueued = false;

int asyncEvent(Tcl_Event*, int) {
    asyncEventQueued = false;
    Simulator::instance().serveAsync();
    return 1;
}

void asyncSetup(ClientData, int) {
    if (Tcl_AsyncReady()) {
        Tcl_Time now{0, 0};
        Tcl_SetMaxBlockTime(&now);
    }
}

void asyncCheck(ClientData, int) {
    if (Tcl_AsyncReady() && !asyncEventQueued) {
        auto* event = reinterpret_cast<Tcl_Event*>(ckalloc(sizeof(Tcl_Event)));
        event->proc = asyncEvent;
        asyncEventQueued = true;
        Tcl_QueueEvent(event, TCL_QUEUE_TAIL);
    }
}

}  // namespace

Simulator& Simulator::instance() {
    static Simulator* simulator = new Simulator();
    return *simulator;
}

void Simulator::start() {
    mainThread_ = std::this_thread::get_id();
    interp_ = Tcl_CreateInterp();
    if (Tcl_Init(interp_) != TCL_OK) {
        std::fprintf(stderr, "minisim: warning: %s\n", Tcl_GetStringResult(interp_));
    }
    Tcl_CreateEventSource(asyncSetup, asyncCheck, nullptr);
    registerCommands(*this);
}

void Simulator::setResolution(int exponent) {
    if (!design_.empty()) {
        throw TextException("the resolution must be set before the first region");
    }
    if (exponent < -15 || exponent > 2) {
        throw TextException("resolution " + std::to_string(exponent) + " is not between -15 and 2");
    }
    resolution_ = exponent;
}

void Simulator::print(const char* text, size_t length) {
    // The interpreter's stdout channel belongs to the main thread; others write straight out.
    if (interp_ && std::this_thread::get_id() == mainThread_) {
        Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
        if (out) {
            Tcl_Flush(out);
        }
    }
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

void Simulator::callEntry(const Library& library, bool first) {
    static char noParameter[] = "";
    firstInit_ = first;
    reinterpret_cast<EntryFunction>(library.entry)(reinterpret_cast<FliRegionId>(design_.top()),
                                                   noParameter, nullptr, nullptr);
    firstInit_ = false;
}

void Simulator::load(const std::string& path, const std::string& entry) {
    std::string why;
    void* handle = openForeignLibrary(path, why);
    if (!handle) {
        throw TextException("cannot load \"" + path + "\": " + why);
    }
    void* function = foreignFunction(handle, entry);
    if (!function) {
        throw TextException("no function \"" + entry + "\" in \"" + path + "\"");
    }
    bool first = true;
    for (const Library& library : libraries_) {
        first = first && library.handle != handle;
    }
    // The library stays loaded for the life of the process.
    libraries_.push_back(Library{path, handle, function});
    callEntry(libraries_.back(), first);
}

void Simulator::addQuitCallback(FliCallback routine, void* parameter) {
    if (routine) {
        quitCallbacks_.emplace_back(routine, parameter);
    }
}

void Simulator::addRestartCallback(FliCallback routine, void* parameter) {
    if (routine) {
        restartCallbacks_.emplace_back(routine, parameter);
    }
}

void Simulator::addForeignCommand(const char* name, FliCommandHandler handler) {
    if (!name || !handler || !interp_) {
        return;
    }
    Tcl_CreateObjCommand(interp_, name, foreignCommandProc, new ForeignCommand{handler},
                         deleteForeignCommand);
}

void Simulator::restart() {
    if (restarting_) {
        throw TextException("a restart is already under way");
    }
    restarting_ = true;
    // Callbacks registered while these run belong to the old run and are forgotten with it.
    std::vector<std::pair<FliCallback, void*>> callbacks = restartCallbacks_;
    for (const auto& [routine, parameter] : callbacks) {
        routine(parameter);
    }
    quitCallbacks_.clear();
    restartCallbacks_.clear();
    kernel_.reset();
    design_.resetValues();
    iterationRegion_ = nullptr;
    std::vector<Library> libraries = libraries_;
    for (const Library& library : libraries) {
        callEntry(library, false);
    }
    restarting_ = false;
}

void Simulator::callQuitCallbacks() {
    if (quitting_) {
        return;
    }
    quitting_ = true;
    std::vector<std::pair<FliCallback, void*>> callbacks = quitCallbacks_;
    for (const auto& [routine, parameter] : callbacks) {
        routine(parameter);
    }
}

void Simulator::quit(int status) {
    callQuitCallbacks();
    if (interp_) {
        Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
        if (out) {
            Tcl_Flush(out);
        }
    }
    std::fflush(stdout);
    std::exit(status);
}

void Simulator::serveAsync() {
    if (!Tcl_AsyncReady()) {
        return;
    }
    // The handlers may run commands; the result of the command under way is kept.
    Tcl_InterpState state = Tcl_SaveInterpState(interp_, TCL_OK);
    Tcl_AsyncInvoke(interp_, TCL_OK);
    Tcl_RestoreInterpState(interp_, state);
}

Signal* Simulator::firstSignal(Region* region) {
    iterationRegion_ = region;
    iterationIndex_ = 0;
    return nextSignal();
}

Signal* Simulator::nextSignal() {
    if (!iterationRegion_ || iterationIndex_ >= iterationRegion_->signals.size()) {
        iterationRegion_ = nullptr;
        return nullptr;
    }
    return iterationRegion_->signals[iterationIndex_++].get();
}

}  // namespace minisim
