// The adapter's own Tcl commands, for users and for out-of-band commands from the server:
// `now`, `examine PATH`, `stop`, `finish`, and `numeko_failures` (how many link commands and links
// have failed so far).
#pragma once

#include <tcl.h>

namespace numeko {

// GHDL ignores vpi_control from the poll's callback: there stop and finish act from a cbAfterDelay
// of no delay instead.
enum class ControlTiming { kNow, kAfterDelay };

void addAdapterCommands(Tcl_Interp* interp, ControlTiming timing);

// numeko_failures alone, for a module whose other commands are its own.
void addFailuresCommand(Tcl_Interp* interp);

}  // namespace numeko
