// Processes: sensitivity, wake-ups and their cancellation over GHDL's VPI callbacks.
#include "ghdl_processes.h"

#include "callback_guard.h"
#include "ghdl_design.h"
#include "ghdl_held.h"
#include "sim_vpi.h"

namespace numeko::ghdl {

// The simulation time as one 64-bit tick count: high 0 and low 1000 give 1000.
int64_t simNow() {
    t_vpi_time now{};
    now.type = vpiSimTime;
    simVpi().vpi_get_time(nullptr, &now);
    return int64_t((uint64_t(now.high) << 32) | now.low);
}

Processes& Processes::instance() {
    // Never destroyed: callbacks may still fire during the simulator's own exit.
    static Processes* processes = new Processes;
    return *processes;
}

// A process id is the Process pointer itself. Looking it up in processes_ turns an unknown id into
// nullptr rather than letting it be dereferenced.
Processes::Process* Processes::find(FliProcessId process) const {
    auto found = processes_.find(reinterpret_cast<const Process*>(process));
    return found == processes_.end() ? nullptr : found->second.get();
}

// No process is made after stop() or without a function. Clearing lastSensitized_ keeps a later
// typeAsked from pairing a signal with an earlier process.
FliProcessId Processes::create(FliProcessFunction function, void* parameter) {
    if (!function || stopped_) {
        return nullptr;
    }
    lastSensitized_ = Trigger{};
    auto process = std::make_unique<Process>();
    process->function = function;
    process->parameter = parameter;
    Process* id = process.get();
    processes_[id] = std::move(process);
    return reinterpret_cast<FliProcessId>(id);
}

void Processes::sensitize(FliProcessId id, Signal& signal) {
    Process* process = find(id);
    if (!process || stopped_) {
        return;
    }
    // The callback gets a number rather than a pointer. After desensitize erases the number's
    // entry, a callback still pending finds nothing to run.
    const uint64_t number = nextNumber_++;
    // IEEE 1364 has the caller give both; GHDL fills neither.
    static t_vpi_time time{vpiSuppressTime, 0, 0, 0.0};
    static t_vpi_value value{};
    value.format = vpiSuppressVal;
    t_cb_data data{};
    data.reason = cbValueChange;
    data.cb_rtn = &Processes::onValueChange;
    data.obj = signal.handle;
    data.time = &time;
    data.value = &value;
    data.user_data = reinterpret_cast<PLI_BYTE8*>(uintptr_t(number));
    vpiHandle handle = simVpi().vpi_register_cb(&data);
    if (handle) {
        valueTriggers_[number] = Trigger{process, &signal};
        // This is remembered for typeAsked. If the binding next asks for this same signal's type,
        // the signal becomes an edge trigger of the process's link (its parameter).
        lastSensitized_ = Trigger{process, &signal};
        process->valueCallbacks.push_back(handle);
    }
}

// Only the call that directly follows sensitize counts. Any later call finds lastSensitized_
// cleared.
void Processes::typeAsked(const Signal& signal) {
    if (lastSensitized_.signal == &signal) {
        HeldSignals::instance().edgeTrigger(lastSensitized_.process->parameter, signal);
    }
    lastSensitized_ = Trigger{};
}

void Processes::desensitize(FliProcessId id) {
    lastSensitized_ = Trigger{};
    Process* process = find(id);
    if (!process) {
        return;
    }
    // Callbacks are only queued while a process runs, and are removed when the outermost run
    // returns and running_ drops to zero.
    removals_.insert(removals_.end(), process->valueCallbacks.begin(),
                     process->valueCallbacks.end());
    process->valueCallbacks.clear();
    if (running_ == 0) {
        removePending();
    }
    // The process's triggers are dropped, so a value change already under way runs nothing for it.
    for (auto it = valueTriggers_.begin(); it != valueTriggers_.end();) {
        it = it->second.process == process ? valueTriggers_.erase(it) : std::next(it);
    }
}

void Processes::scheduleWakeup(FliProcessId id, int64_t delay) {
    Process* process = find(id);
    if (!process) {
        return;
    }
    // One wake-up per process: a new one replaces the pending one.
    wakeups_.erase(process->wakeup);
    process->wakeup = 0;
    // A negative delay only cancels the pending wake-up.
    if (delay < 0 || stopped_) {
        return;
    }
    const uint64_t number = nextNumber_++;
    t_vpi_time time{};
    time.type = vpiSimTime;
    // The 64-bit delay is split into the two 32-bit halves that t_vpi_time holds.
    time.high = PLI_UINT32(uint64_t(delay) >> 32);
    time.low = PLI_UINT32(uint64_t(delay));
    t_cb_data data{};
    data.reason = cbAfterDelay;
    data.cb_rtn = &Processes::onWakeup;
    data.time = &time;
    data.user_data = reinterpret_cast<PLI_BYTE8*>(uintptr_t(number));
    // The handle is not kept: GHDL can neither remove nor safely free a pending one.
    if (simVpi().vpi_register_cb(&data)) {
        wakeups_[number] = process;
        process->wakeup = number;
    }
}

void Processes::removePending() {
    std::vector<vpiHandle> handles;
    handles.swap(removals_);
    for (vpiHandle handle : handles) {
        simVpi().vpi_remove_cb(handle);
    }
}

// running_ counts nested runs. links_ holds the parameter of each process that is running, and an
// exception from the process function is swallowed so that the bookkeeping stays balanced.
void Processes::run(Process& process) {
    BusyScope busy;
    ++running_;
    bool noted = false;
    try {
        links_.push_back(process.parameter);
        noted = true;
        process.function(process.parameter);
    } catch (...) {
    }
    if (noted) {
        links_.pop_back();
    }
    if (--running_ == 0) {
        removePending();
    }
}

PLI_INT32 Processes::onValueChange(t_cb_data* data) {
    Processes& self = instance();
    try {
        if (!data || self.stopped_ || CallbackGuard::instance().stopped()) {
            return 0;
        }
        auto found = self.valueTriggers_.find(uint64_t(uintptr_t(data->user_data)));
        if (found != self.valueTriggers_.end()) {
            // The trigger is copied out because the process may desensitize itself, which erases
            // this entry.
            const Trigger trigger = found->second;
            // The trigger is noted before the process runs, so the held-signal check compares
            // values before this run writes anything.
            HeldSignals::instance().triggered(trigger.process->parameter, *trigger.signal,
                                              simNow());
            self.run(*trigger.process);
        }
    } catch (...) {
        // GHDL called us: nothing may escape into it.
    }
    return 0;
}

PLI_INT32 Processes::onWakeup(t_cb_data* data) {
    Processes& self = instance();
    try {
        if (!data || self.stopped_ || CallbackGuard::instance().stopped()) {
            return 0;
        }
        auto found = self.wakeups_.find(uint64_t(uintptr_t(data->user_data)));
        if (found == self.wakeups_.end()) {
            return 0;  // cancelled or replaced
        }
        Process* process = found->second;
        // The entry is erased before the run, so a scheduleWakeup made by the process itself
        // registers a fresh wake-up instead of being erased afterwards.
        self.wakeups_.erase(found);
        process->wakeup = 0;
        self.run(*process);
    } catch (...) {
    }
    return 0;
}

}  // namespace numeko::ghdl
