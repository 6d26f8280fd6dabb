// minisim: runs a script file given as its argument, or reads commands from standard input.
#include <tcl.h>

#include <cstdio>

#include "simulator.h"

namespace {

// Reads complete commands from stdin inside the event loop, so that asynchronous events are
// served while waiting for input; prints each result, and remembers whether one failed.
const char kStdinLoop[] = R"tcl(
namespace eval ::minisim {
    variable buffer ""
    variable done 0
    variable failed 0
    proc readLine {} {
        variable buffer
        if {[gets stdin line] < 0} {
            if {[eof stdin]} {
                fileevent stdin readable {}
                if {[string trim $buffer] ne ""} {
                    run_ $buffer
                }
                set ::minisim::done 1
            }
            return
        }
        append buffer $line \n
        if {![info complete $buffer]} {
            return
        }
        set command $buffer
        set buffer ""
        # A command that waits in the event loop must not read further input meanwhile.
        fileevent stdin readable {}
        run_ $command
        fileevent stdin readable ::minisim::readLine
    }
    proc run_ {command} {
        if {[catch {uplevel #0 $command} result]} {
            puts stderr $result
            set ::minisim::failed 1
        } elseif {$result ne ""} {
            puts $result
        }
    }
}
fconfigure stdin -blocking 0
fileevent stdin readable ::minisim::readLine
vwait ::minisim::done
set ::minisim::failed
)tcl";

// Sets argv, argc and argv0 as tclsh does: argv0 is the script and argv the arguments that follow
// it.
void setArguments(Tcl_Interp* interp, const char* script, int argc, char** argv) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < argc; ++i) {
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(argv[i], -1));
    }
    Tcl_SetVar2Ex(interp, "argv", nullptr, list, TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(interp, "argc", nullptr, Tcl_NewIntObj(argc), TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(interp, "argv0", nullptr, Tcl_NewStringObj(script, -1), TCL_GLOBAL_ONLY);
}

}  // namespace

int main(int argc, char** argv) {
    // Lets Tcl find its runtime files from the executable's path.
    Tcl_FindExecutable(argv[0]);
    minisim::Simulator& sim = minisim::Simulator::instance();
    sim.start();
    Tcl_Interp* interp = sim.interp();
    if (argc >= 2) {
        // argv[1] is the script, so only the arguments after it go into the Tcl argv.
        setArguments(interp, argv[1], argc - 2, argv + 2);
        if (Tcl_EvalFile(interp, argv[1]) != TCL_OK) {
            // errorInfo holds the Tcl stack trace of the failure. When it is unset, the bare
            // result is printed.
            const char* info = Tcl_GetVar(interp, "errorInfo", TCL_GLOBAL_ONLY);
            std::fprintf(stderr, "%s\n", info ? info : Tcl_GetStringResult(interp));
            sim.quit(1);
        }
        sim.quit(0);
    }
    setArguments(interp, "minisim", 0, nullptr);
    // The stdin loop returns after end of input. Its last command leaves the failed flag, "0" or
    // "1", as the interpreter result.
    if (Tcl_Eval(interp, kStdinLoop) != TCL_OK) {
        std::fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
        sim.quit(1);
    }
    // The exit status is 1 when any command read from standard input failed.
    sim.quit(std::string(Tcl_GetStringResult(interp)) == "1" ? 1 : 0);
}
