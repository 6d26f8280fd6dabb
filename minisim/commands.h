// The Tcl commands of minisim: design definition, load, stimulus, run, examine, restart, quit.
#pragma once

namespace minisim {

class Simulator;

void registerCommands(Simulator& simulator);

}  // namespace minisim
