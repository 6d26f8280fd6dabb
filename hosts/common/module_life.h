// What every simulator module does around the library: starting it once with the host services
// its simulator gets, the start script, the poll that serves out-of-band commands, and the end of
// the simulation. The VPI modules use all of it; the NVC plugin starts, sources and ends through
// it and polls on its own.
#pragma once

#include <string>
#include <vector>

#include "sim_vpi.h"

namespace numeko {

struct HostServices;

// Fills the host services table for one simulator.
using ServicesInstaller = void (*)(HostServices& host);

// The simulators differ in which callbacks wait for the next time step and where vpi_control acts.
// NVC has no VPI at all: its plugin adds its own commands (now, examine, force, run, stop, finish).
enum class HostSimulator { kIcarus, kGhdl, kNvc };

// What a module does at the end of the simulation, after the library's links ended and before the
// run's summary: null for nothing.
using EndHook = void (*)();

// Starts the library on first use with the services the installer gives; later calls do nothing.
// atEnd runs once at the end, however the run ends (the simulator's end or Tcl's exit).
void ensureStarted(HostSimulator simulator, ServicesInstaller install, EndHook atEnd = nullptr);

// True when the simulator offers every VPI function a module needs; says so on its output if not.
bool simulatorUsable();

// Registers the module's callbacks for the start and the end of the simulation.
void registerSimulationCallbacks(PLI_INT32 (*onStart)(t_cb_data*), PLI_INT32 (*onEnd)(t_cb_data*));

// The start of the simulation for a module: the library, the start scripts, then the poll.
// Nothing thrown leaves it: it runs inside a simulator callback.
void beginSimulation(HostSimulator simulator, ServicesInstaller install, EndHook atEnd = nullptr);

// Sources every +numeko+script=FILE of the simulator's arguments, in order, up to the first that
// fails with a Tcl error (unreadable, or an error its text does not catch): false then, and the
// failure is kept for the run's summary.
bool runStartScripts();
// The same over the simulator's arguments as the module got them.
bool runStartScripts(const std::vector<std::string>& arguments);

// Arms the poll: out-of-band commands run at each new time step.
void startPolling();

// The end of the simulation for the library: its links end while the simulator still runs; then
// the module's end hook.
void endSimulation();

}  // namespace numeko
