// The FLI functions that the library's binding for VHDL designs uses, answered from NVC's VHPI:
// the design's regions, signals and types, values, processes and time.
#pragma once

namespace numeko {

struct HostServices;

// Fills the design, value, process and time entries of the table; the start, command and Tcl
// entries come from installFliSubset, whose region entries these replace.
void installNvcFli(HostServices& host);

// The simulation is over: processes run no more.
void stopNvcProcesses();

}  // namespace numeko
