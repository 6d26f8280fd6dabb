// The simulator side that the library's load entry expects of an FLI simulator, over an embedded
// Tcl 8.6 interpreter: start and registration (the top region is reported as a Verilog module, so
// the entry chooses the Verilog binding; the GHDL module replaces the region entries), commands,
// quit callbacks, the transcript, the interpreter and command execution, and Tcl's asynchronous
// events behind a doorbell.
//
// Threads: the simulator's thread, except the doorbell, which server threads ring.
#pragma once

#include <tcl.h>

#include <string>

namespace numeko {

struct HostServices;

// The adapter's interpreter, created on first use; null if Tcl could not start.
Tcl_Interp* hostInterp();

// Fills the FLI and Tcl entries of the table.
void installFliSubset(HostServices& host);

// Runs the quit callbacks the library registered (once; they are forgotten afterwards).
void runQuitCallbacks();

// Runs the Tcl asynchronous handlers that were marked, if any; cheap when none were.
void serveAsyncEvents();

// Evaluates Tcl text as the user's command; an error is printed with the given prefix, stored in
// error when given, and makes the result false.
bool evalUserText(const char* text, const char* what, std::string* error = nullptr);
// Sources the file of that name, whatever characters it holds, like evalUserText.
bool sourceUserFile(const char* path, const char* what, std::string* error = nullptr);

}  // namespace numeko
