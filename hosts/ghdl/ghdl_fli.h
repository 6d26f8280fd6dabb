// The FLI functions that the library's binding for VHDL designs uses, answered from GHDL's VPI:
// the design's regions, signals and types, values, processes and time.
#pragma once

#include <string>
#include <vector>

namespace numeko {

struct HostServices;

// Fills the design, value, process and time entries of the table; the start, command and Tcl
// entries come from installFliSubset, whose region entries these replace.
void installGhdlFli(HostServices& host);

// One line for each signal that a link wrote while a trigger of that link followed it ever since:
// GHDL then holds it for good, the design's own driver no longer acts, and a clock so held ends
// the run early. Each is a failure of the run.
std::vector<std::string> heldSignalConflicts();

// The simulation is over: processes run no more, and each held-signal conflict is printed.
void stopGhdlProcesses();

}  // namespace numeko
