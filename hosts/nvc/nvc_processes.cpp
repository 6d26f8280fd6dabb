// Processes: sensitivity, wake-ups and their cancellation over NVC's VHPI callbacks.
#include "nvc_processes.h"

#include "callback_guard.h"
#include "nvc_design.h"

namespace numeko::nvc {

Processes& Processes::instance() {
    // Never destroyed: callbacks may still fire during the simulator's own exit.
    static Processes* processes = new Processes;
    return *processes;
}

// An id that no live process has gives null instead of being dereferenced, so every public entry
// can take any id.
Processes::Process* Processes::find(FliProcessId process) const {
    auto found = processes_.find(reinterpret_cast<const Process*>(process));
    return found == processes_.end() ? nullptr : found->second.get();
}

// A null function or a stopped simulation yields a null id. The id is the Process object's own
// address, which stays fixed because processes_ owns it through a unique_ptr and nothing here
// erases it.
FliProcessId Processes::create(FliProcessFunction function, void* parameter) {
    if (!function || stopped_) {
        return nullptr;
    }
    auto process = std::make_unique<Process>();
    process->function = function;
    process->parameter = parameter;
    Process* id = process.get();
    processes_[id] = std::move(process);
    return reinterpret_cast<FliProcessId>(id);
}

// Each sensitivity gets a fresh number, passed to NVC as the callback's user data and mapped back
// through valueTriggers_ in onValueChange. If registration fails nothing is recorded and the
// process never wakes on that signal; sensitizing twice to one signal registers two callbacks.
void Processes::sensitize(FliProcessId id, Signal& signal) {
    Process* process = find(id);
    if (!process || stopped_) {
        return;
    }
    const uint64_t number = nextNumber_++;
    VhpiHandle handle =
        registerCallback(kVhpiCbValueChange, &Processes::onValueChange,
                         reinterpret_cast<void*>(uintptr_t(number)), signal.handle, nullptr, true);
    if (handle) {
        valueTriggers_[number] = process;
        process->valueCallbacks.push_back(handle);
    }
}

// Queues all of the process's value-change callbacks and forgets their numbers, so a change
// already reported finds no trigger. Removal happens now only when no process is running;
// otherwise run() does it once the outermost run returns.
void Processes::desensitize(FliProcessId id) {
    Process* process = find(id);
    if (!process) {
        return;
    }
    removals_.insert(removals_.end(), process->valueCallbacks.begin(),
                     process->valueCallbacks.end());
    process->valueCallbacks.clear();
    for (auto it = valueTriggers_.begin(); it != valueTriggers_.end();) {
        it = it->second == process ? valueTriggers_.erase(it) : std::next(it);
    }
    if (running_ == 0) {
        removePending();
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
    if (process->wakeupCallback) {
        removals_.push_back(process->wakeupCallback);
        process->wakeupCallback = nullptr;
        if (running_ == 0) {
            removePending();
        }
    }
    // Reached after the old wake-up is gone, so a negative delay or a stopped run leaves the
    // process with no wake-up at all.
    if (delay < 0 || stopped_) {
        return;
    }
    // The delay travels by address; a delay of 5000 asks for a wake-up 5 ps from now.
    const uint64_t number = nextNumber_++;
    VhpiHandle handle =
        registerCallback(kVhpiCbAfterDelay, &Processes::onWakeup,
                         reinterpret_cast<void*>(uintptr_t(number)), nullptr, &delay, true);
    if (handle) {
        wakeups_[number] = process;
        process->wakeup = number;
        process->wakeupCallback = handle;
    }
}

// Swapping the queue out first leaves removals_ empty before any vhpi_remove_cb call, and the loop
// walks a private copy.
void Processes::removePending() {
    std::vector<VhpiHandle> handles;
    handles.swap(removals_);
    for (VhpiHandle handle : handles) {
        vhpi().vhpi_remove_cb(handle);
    }
}

// running_ counts runs in progress, nested ones included; queued removals wait until it falls back
// to zero. Exceptions from the process function are swallowed so the count always comes down
// again.
void Processes::run(Process& process) {
    BusyScope busy;
    ++running_;
    try {
        process.function(process.parameter);
    } catch (...) {
    }
    if (--running_ == 0) {
        removePending();
    }
}

// The user data is the sensitivity number; one whose entry desensitize erased is ignored.
void Processes::onValueChange(const VhpiCbData* data) {
    Processes& self = instance();
    try {
        if (!data || self.stopped_ || CallbackGuard::instance().stopped()) {
            return;
        }
        auto found = self.valueTriggers_.find(uint64_t(uintptr_t(data->userData)));
        if (found != self.valueTriggers_.end()) {
            self.run(*found->second);
        }
    } catch (...) {
        // NVC called us: nothing may escape into it.
    }
}

// The entry is erased before the run, so a process that schedules a new wake-up from inside finds
// none pending and does not queue this already-fired callback for removal.
void Processes::onWakeup(const VhpiCbData* data) {
    Processes& self = instance();
    try {
        if (!data || self.stopped_ || CallbackGuard::instance().stopped()) {
            return;
        }
        auto found = self.wakeups_.find(uint64_t(uintptr_t(data->userData)));
        if (found == self.wakeups_.end()) {
            return;  // cancelled or replaced
        }
        Process* process = found->second;
        self.wakeups_.erase(found);
        process->wakeup = 0;
        // A one-shot callback that fired is the simulator's to forget.
        process->wakeupCallback = nullptr;
        self.run(*process);
    } catch (...) {
    }
}

}  // namespace numeko::nvc
