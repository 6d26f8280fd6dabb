// The NVC plugin: loaded with `nvc -r --load=numeko_nvc.so top`, it presents the VHDL design to
// the library as an FLI simulator would. NVC has no command interpreter for plugins: the start
// script comes from +numeko+script=FILE, and commands from the server out of band.
#include <cstdio>
#include <string>
#include <vector>

#include "fli_host.h"
#include "hdl/host_services.h"
#include "host_output.h"
#include "module_life.h"
#include "nvc_commands.h"
#include "nvc_fli.h"
#include "run_status.h"
#include "vhpi.h"

namespace numeko {

namespace {

using nvc::vhpi;

// NVC decorates what VHPI prints as a note: the library's lines go to the output as they are.
void printPlain(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void flushPlain() {
    std::fflush(stdout);
}

void installNvcServices(HostServices& host) {
    installFliSubset(host);
    installNvcFli(host);
    if (Tcl_Interp* interp = hostInterp()) {
        addNvcCommands(interp);
    }
}

// The simulator's command line arguments, plusargs among them.
std::vector<std::string> toolArguments() {
    std::vector<std::string> arguments;
    const nvc::Vhpi& v = vhpi();
    nvc::VhpiHandle tool = v.vhpi_handle(nvc::kVhpiTool, nullptr);
    nvc::VhpiHandle list = tool ? v.vhpi_iterator(nvc::kVhpiArgvs, tool) : nullptr;
    if (list) {
        while (nvc::VhpiHandle argument = v.vhpi_scan(list)) {
            arguments.push_back(nvc::vhpiText(nvc::kVhpiStrValP, argument));
            v.vhpi_release_handle(argument);
        }
    }
    return arguments;
}

// The poll: out-of-band commands run at the start of each time step.
void onNextTimeStep(const nvc::VhpiCbData*) {
    try {
        serveAsyncEvents();
    } catch (...) {
    }
}

void onStartOfSimulation(const nvc::VhpiCbData*) {
    try {
        ensureStarted(HostSimulator::kNvc, installNvcServices, stopNvcProcesses);
        if (!runStartScripts(toolArguments()) && !failuresKeepExitStatus()) {
            // A run set up halfway would check only part of what it should.
            endRunAtOnce(HostSimulator::kNvc);
            return;
        }
        nvc::registerCallback(nvc::kVhpiCbRepNextTimeStep, onNextTimeStep, nullptr);
    } catch (...) {
    }
}

void onEndOfSimulation(const nvc::VhpiCbData*) {
    try {
        ensureStarted(HostSimulator::kNvc, installNvcServices, stopNvcProcesses);
        endSimulation();
        finishRun(HostSimulator::kNvc);
    } catch (...) {
    }
}

void registerPlugin() {
    setHostOutput({printPlain, flushPlain});
    if (!vhpi().complete()) {
        simPrint("numeko: the simulator lacks VHPI functions the plugin needs; not loaded\n");
        return;
    }
    // Nothing but these two here: an after-delay callback registered this early crashes NVC.
    nvc::registerCallback(nvc::kVhpiCbStartOfSimulation, onStartOfSimulation, nullptr);
    nvc::registerCallback(nvc::kVhpiCbEndOfSimulation, onEndOfSimulation, nullptr);
}

}  // namespace

}  // namespace numeko

// NVC calls each routine of this list when it loads the plugin.
extern "C" {
__attribute__((visibility("default"))) void (*vhpi_startup_routines[])() = {numeko::registerPlugin,
                                                                            nullptr};
}
