// Processes of the FLI binding over GHDL's callbacks: a process runs when a signal it is sensitive
// to changes (cbValueChange) and when its wake-up comes (cbAfterDelay). GHDL cannot remove a
// pending cbAfterDelay, so a wake-up is cancelled by forgetting its number: when the callback fires
// it finds nothing and does nothing.
//
// Threads: the simulator's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "hdl/fli.h"
#include "hdl/vpi.h"

namespace numeko::ghdl {

struct Signal;

// The simulation time in ticks of the time precision.
int64_t simNow();

class Processes {
  public:
    static Processes& instance();

    FliProcessId create(FliProcessFunction function, void* parameter);
    void sensitize(FliProcessId process, Signal& signal);
    void desensitize(FliProcessId process);
    // delay in ticks of the time precision; a negative delay only cancels the pending wake-up.
    void scheduleWakeup(FliProcessId process, int64_t delay);
    // The simulation is over: nothing runs any more.
    void stop() { stopped_ = true; }
    // The parameter of the innermost process running (the library's link), null outside one.
    const void* runningLink() const { return links_.empty() ? nullptr : links_.back(); }
    // The type of signal was asked for. The library asks for a trigger's type right after
    // sensitizing a process to it only to watch its edges: that trigger is an edge trigger.
    void typeAsked(const Signal& signal);

  private:
    struct Process {
        FliProcessFunction function = nullptr;
        void* parameter = nullptr;
        std::vector<vpiHandle> valueCallbacks;
        uint64_t wakeup = 0;  // the pending wake-up's number, 0 for none
    };
    static PLI_INT32 onValueChange(t_cb_data* data);
    static PLI_INT32 onWakeup(t_cb_data* data);
    void run(Process& process);
    void removePending();
    Process* find(FliProcessId process) const;

    std::map<const Process*, std::unique_ptr<Process>> processes_;
    struct Trigger {
        Process* process = nullptr;
        const Signal* signal = nullptr;
    };
    // Callbacks carry a number, never a pointer that a later process could reuse.
    std::map<uint64_t, Trigger> valueTriggers_;
    std::map<uint64_t, Process*> wakeups_;
    // Value-change callbacks removed while one of ours runs: they go to vpi_remove_cb once it has
    // returned, never from inside the callback that may be the one removed.
    std::vector<vpiHandle> removals_;
    int running_ = 0;
    std::vector<const void*> links_;  // the parameters of the processes running, innermost last
    uint64_t nextNumber_ = 1;
    Trigger lastSensitized_;  // cleared by anything else the library asks of processes
    bool stopped_ = false;
};

}  // namespace numeko::ghdl
