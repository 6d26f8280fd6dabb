// The end of a run with failures: its summary and the simulator's exit status.
#include "run_status.h"

#include <tcl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cosim/run_outcome.h"
#include "hdl/host_functions.h"
#include "sim_vpi.h"

namespace numeko {

namespace {

bool summaryPrinted = false;
bool statusSet = false;

// Everything printed so far, Tcl's buffered channels included, reaches its file before _exit.
void flushOutput() {
    simFlush();
    for (int which : {TCL_STDOUT, TCL_STDERR}) {
        if (Tcl_Channel channel = Tcl_GetStdChannel(which)) {
            Tcl_Flush(channel);
        }
    }
    std::fflush(nullptr);
}

// Runs as the process exits, after the simulator's own end: its files are written, only the status
// is left to choose. A failure status of the simulator's own stays.
void exitWithFailureStatus(int status, void*) {
    flushOutput();
    _exit(status != 0 ? status : kFailureExitStatus);
}

void setFailureStatus(HostSimulator simulator) {
    if (statusSet) {
        return;
    }
    statusSet = true;
    if (simulator == HostSimulator::kIcarus) {
        void (*setReturnValue)(int) = nullptr;
        lookUpHostFunction(setReturnValue, "vpip_set_return_value");
        if (setReturnValue) {
            setReturnValue(kFailureExitStatus);
            return;
        }
    }
    // No way to tell the simulator: the status is chosen as the process leaves.
    on_exit(exitWithFailureStatus, nullptr);
}

}  // namespace

bool failuresKeepExitStatus() {
    const char* value = std::getenv("NUMEKO_FAILURES_EXIT_ZERO");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

void printRunSummary() {
    const RunOutcome& outcome = runOutcome();
    if (summaryPrinted || outcome.count() == 0) {
        return;
    }
    summaryPrinted = true;
    const std::size_t count = outcome.count();
    std::string text =
        "numeko: " + std::to_string(count) + (count == 1 ? " failure" : " failures") +
        " in this run" +
        (failuresKeepExitStatus()
             ? "; NUMEKO_FAILURES_EXIT_ZERO is set, so the exit status is left alone:\n"
             : ", so the run ends with a failure status:\n");
    for (const std::string& line : outcome.lines()) {
        text += "numeko:   " + line + "\n";
    }
    if (count > outcome.lines().size()) {
        text += "numeko:   and " + std::to_string(count - outcome.lines().size()) + " more\n";
    }
    simPrint(text.c_str());
}

int finalExitStatus(int status) {
    if (status != 0 || runOutcome().count() == 0 || failuresKeepExitStatus()) {
        return status;
    }
    return kFailureExitStatus;
}

void finishRun(HostSimulator simulator) {
    printRunSummary();
    if (finalExitStatus(0) != 0) {
        setFailureStatus(simulator);
    }
}

void endRunAtOnce(HostSimulator simulator) {
    simPrint("numeko: the start script failed, so the run ends before it starts\n");
    if (simulator == HostSimulator::kIcarus) {
        // The end of the simulation follows at once, and finishRun with it.
        setFailureStatus(simulator);
        simVpi().vpi_control(vpiFinish, 0);
        return;
    }
    endSimulation();
    printRunSummary();
    flushOutput();
    _exit(kFailureExitStatus);
}

}  // namespace numeko
