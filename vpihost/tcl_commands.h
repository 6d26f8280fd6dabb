// The adapter's own Tcl commands, for users and for out-of-band commands from the server:
// `now`, `examine PATH`, `stop`, `finish`.
#pragma once

#include <tcl.h>

void addAdapterCommands(Tcl_Interp* interp);
