// The plugin's own Tcl commands, for the start script and out-of-band commands from the server:
// `now` (femtoseconds), `examine PATH`, `force PATH VALUE`, `run TIME` (the simulation ends that
// long from now), `stop` and `finish`.
#pragma once

#include <tcl.h>

namespace numeko {

void addNvcCommands(Tcl_Interp* interp);

}  // namespace numeko
