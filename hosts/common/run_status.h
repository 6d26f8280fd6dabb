// How a run that had failures ends: a summary naming each failed link command and each link that
// ended on a failure, and a failure status for the simulator's process.
#pragma once

#include "module_life.h"

namespace numeko {

// The status a process with failures exits with, when it would have exited with 0.
constexpr int kFailureExitStatus = 1;

// True when NUMEKO_FAILURES_EXIT_ZERO is set (to anything but "" or "0"): failures then leave the
// exit status alone, and a failing start script does not end the run.
bool failuresKeepExitStatus();

// Prints the summary of the failures so far, once per run; nothing when there were none.
void printRunSummary();

// The status for a process about to exit with status.
int finalExitStatus(int status);

// At the simulator's own end of the simulation, after the links ended: the summary, and the
// failure status when there were failures.
void finishRun(HostSimulator simulator);

// Ends the run before the design has run, with the failure status: Icarus through its own end of
// the simulation; GHDL, which ignores a finish asked at its start, by leaving the process.
void endRunAtOnce(HostSimulator simulator);

}  // namespace numeko
