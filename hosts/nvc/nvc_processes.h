// Processes of the FLI binding over NVC's callbacks: a process runs when a signal it is sensitive
// to changes (value change) and when its wake-up comes (after delay). A wake-up is cancelled by
// removing its callback and forgetting its number, so that one already on its way does nothing.
//
// Threads: the simulator's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "hdl/fli.h"
#include "vhpi.h"

namespace numeko::nvc {

struct Signal;

class Processes {
  public:
    static Processes& instance();

    FliProcessId create(FliProcessFunction function, void* parameter);
    void sensitize(FliProcessId process, Signal& signal);
    void desensitize(FliProcessId process);
    // delay in femtoseconds; a negative delay only cancels the pending wake-up.
    void scheduleWakeup(FliProcessId process, int64_t delay);
    // The simulation is over: nothing runs any more.
    void stop() { stopped_ = true; }

  private:
    struct Process {
        FliProcessFunction function = nullptr;
        void* parameter = nullptr;
        std::vector<VhpiHandle> valueCallbacks;
        uint64_t wakeup = 0;  // the pending wake-up's number, 0 for none
        VhpiHandle wakeupCallback = nullptr;
    };
    static void onValueChange(const VhpiCbData* data);
    static void onWakeup(const VhpiCbData* data);
    void run(Process& process);
    void removePending();
    Process* find(FliProcessId process) const;

    std::map<const Process*, std::unique_ptr<Process>> processes_;
    // Callbacks carry a number, never a pointer that a later process could reuse.
    std::map<uint64_t, Process*> valueTriggers_;
    std::map<uint64_t, Process*> wakeups_;
    // Callbacks removed while one of ours runs: removed once it has returned, never from inside the
    // callback that may be the one removed.
    std::vector<VhpiHandle> removals_;
    int running_ = 0;
    uint64_t nextNumber_ = 1;
    bool stopped_ = false;
};

}  // namespace numeko::nvc
