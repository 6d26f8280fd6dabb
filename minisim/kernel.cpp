// The event-driven kernel: each delta cycle applies the drives due, then runs the processes that
// an event or a wake-up triggered; their drives and zero-delay wake-ups make the next delta.
#include "kernel.h"

#include <algorithm>
#include <limits>

#include "common/text_exception.h"

using numeko::TextException;

namespace minisim {

namespace {

// Clears a flag on leaving the scope, whatever the way out.
class FlagGuard {
  public:
    // The constructor sets the flag, so run() is marked as running and an exception thrown from a
    // delta cycle still clears running_ on the way out.
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

  private:
    bool& flag_;
};

int64_t addTicks(int64_t now, int64_t delay) {
    if (delay > std::numeric_limits<int64_t>::max() - now) {
        throw TextException("time " + std::to_string(now) + " + " + std::to_string(delay) +
                            " is beyond the last representable time");
    }
    return now + delay;
}

}  // namespace

Process* Kernel::createProcess(const char* name, FliProcessFunction function, void* parameter) {
    // The creation index becomes the process's order. It decides the run order within a delta and
    // breaks ties between wake-ups with the same time and delta.
    processes_.push_back(
        std::make_unique<Process>(name ? name : "", function, parameter, processes_.size()));
    return processes_.back().get();
}

void Kernel::sensitize(Process* process, Signal* signal) {
    if (process->dead_) {
        return;
    }
    // A repeated sensitize is ignored, so a signal change marks the process once and the process's
    // list and the signal's list stay mirror images.
    if (std::find(process->sensitivities_.begin(), process->sensitivities_.end(), signal) ==
        process->sensitivities_.end()) {
        process->sensitivities_.push_back(signal);
        signal->sensitive.push_back(process);
    }
}

void Kernel::desensitize(Process* process) {
    for (Signal* signal : process->sensitivities_) {
        auto& list = signal->sensitive;
        list.erase(std::remove(list.begin(), list.end(), process), list.end());
    }
    process->sensitivities_.clear();
    // Bumping the epoch drops a run already marked in the current delta, because doDelta compares
    // it with the epoch it recorded when marking.
    ++process->epoch_;
}

void Kernel::cancelWakeup(Process* process) {
    if (process->wakePending_) {
        wakeQueue_.erase(process->wakeKey_);
        process->wakePending_ = false;
    }
}

void Kernel::scheduleWakeup(Process* process, int64_t delay) {
    if (process->dead_) {
        return;
    }
    cancelWakeup(process);
    if (delay < 0) {
        // A negative delay cancels the pending wake-up and also drops any run already marked for
        // this delta.
        ++process->epoch_;
        return;
    }
    // Zero delay queues the wake-up for delta_ + 1 at the current time. A positive delay queues it
    // for delta 1 of the later time, the first delta after advanceTo resets delta_ to 0. For
    // example, now 10 and delay 5 give the key {15, 1, order}.
    process->wakeKey_ = delay == 0 ? Process::WakeKey{now_, delta_ + 1, process->order_}
                                   : Process::WakeKey{addTicks(now_, delay), 1, process->order_};
    process->wakePending_ = true;
    wakeQueue_.emplace(process->wakeKey_, process);
}

void Kernel::drive(Signal* signal, std::vector<uint8_t> value) {
    pendingDrives_.push_back(Drive{signal, std::move(value)});
}

void Kernel::driveAfter(Signal* signal, std::vector<uint8_t> value, int64_t delay) {
    if (delay <= 0) {
        drive(signal, std::move(value));
        return;
    }
    timedDrives_.emplace(addTicks(now_, delay), Drive{signal, std::move(value)});
}

void Kernel::startClock(Clock& clock) {
    // With phase 0 the rising edge is now, so one is driven and the falling edge comes after
    // period / 2. Otherwise zero holds until the rising edge at now + phase.
    if (clock.phase == 0) {
        drive(clock.signal, clock.one);
        clock.nextEdge = addTicks(now_, clock.period / 2);
        clock.nextRising = false;
    } else {
        drive(clock.signal, clock.zero);
        clock.nextEdge = addTicks(now_, clock.phase);
        clock.nextRising = true;
    }
}

void Kernel::addClock(Signal* signal, std::vector<uint8_t> zero, std::vector<uint8_t> one,
                      int64_t period, int64_t phase) {
    // A signal gets one clock: a new clockgen replaces the old one.
    clocks_.erase(std::remove_if(clocks_.begin(), clocks_.end(),
                                 [signal](const Clock& c) { return c.signal == signal; }),
                  clocks_.end());
    // The nextEdge and nextRising given here are overwritten at once by startClock.
    clocks_.push_back(Clock{signal, std::move(zero), std::move(one), period, phase, 0, true});
    startClock(clocks_.back());
}

bool Kernel::hasWorkNow() const {
    // A wake-up at the current time counts whatever its delta, since doDelta only pops those whose
    // delta has been reached.
    return !pendingDrives_.empty() ||
           (!wakeQueue_.empty() && std::get<0>(wakeQueue_.begin()->first) == now_);
}

bool Kernel::nextTime(int64_t& next) const {
    bool found = false;
    auto consider = [&](int64_t time) {
        if (!found || time < next) {
            next = time;
            found = true;
        }
    };
    if (!wakeQueue_.empty()) {
        consider(std::get<0>(wakeQueue_.begin()->first));
    }
    if (!timedDrives_.empty()) {
        consider(timedDrives_.begin()->first);
    }
    for (const Clock& clock : clocks_) {
        consider(clock.nextEdge);
    }
    return found;
}

void Kernel::advanceTo(int64_t time) {
    now_ = time;
    delta_ = 0;
    // The multimap keeps drives ordered by time, so those due now sit together at its front. Equal
    // keys move in insertion order, so a later driveAfter on the same signal lands last in the
    // delta.
    for (auto it = timedDrives_.begin(); it != timedDrives_.end() && it->first == time;) {
        pendingDrives_.push_back(std::move(it->second));
        it = timedDrives_.erase(it);
    }
    for (Clock& clock : clocks_) {
        if (clock.nextEdge != time) {
            continue;
        }
        drive(clock.signal, clock.nextRising ? clock.one : clock.zero);
        // The high half lasts period / 2 and the low half the remainder. A period of 5 stays high
        // for 2 ticks and low for 3.
        int64_t half = clock.nextRising ? clock.period / 2 : clock.period - clock.period / 2;
        clock.nextRising = !clock.nextRising;
        clock.nextEdge = addTicks(time, half);
    }
}

void Kernel::doDelta() {
    // delta_ counts the delta cycles done at now_. Reaching the limit at one time means a
    // zero-delay loop, and the run is aborted.
    if (delta_ >= kDeltaLimit) {
        throw TextException("more than " + std::to_string(kDeltaLimit) + " delta cycles at time " +
                            std::to_string(now_));
    }
    ++delta_;
    // The serial is unique across all times, so comparing markedInDelta_ with it removes
    // duplicates without clearing the mark on each process.
    uint64_t serial = ++deltaSerial_;
    std::vector<std::pair<Process*, uint64_t>> runnable;
    auto mark = [&](Process* process) {
        if (process->markedInDelta_ != serial) {
            process->markedInDelta_ = serial;
            runnable.emplace_back(process, process->epoch_);
        }
    };

    std::vector<Drive> drives;
    drives.swap(pendingDrives_);
    for (Drive& drive : drives) {
        Signal* signal = drive.signal;
        // Driving the current value is no event and marks nobody. Several drives to one signal in
        // a delta apply in order, and each real change marks the sensitive processes.
        if (signal->value == drive.value) {
            continue;
        }
        signal->value = std::move(drive.value);
        for (Process* process : signal->sensitive) {
            mark(process);
        }
    }
    while (!wakeQueue_.empty()) {
        auto first = wakeQueue_.begin();
        // Wake-ups pop in key order. The loop stops at the first one of a later time or of a delta
        // not yet reached.
        if (std::get<0>(first->first) != now_ || std::get<1>(first->first) > delta_) {
            break;
        }
        Process* process = first->second;
        process->wakePending_ = false;
        wakeQueue_.erase(first);
        mark(process);
    }

    // Processes triggered by events and by wake-ups run together, in creation order.
    std::sort(runnable.begin(), runnable.end(),
              [](const auto& a, const auto& b) { return a.first->order_ < b.first->order_; });
    uint64_t generation = generation_;
    for (const auto& [process, epoch] : runnable) {
        // A process that resets the kernel ends this delta: the processes after it are not run.
        if (generation != generation_) {
            return;
        }
        // A marked process is skipped when it was forgotten, or when its epoch changed after
        // marking (desensitized or given a negative delay), or when it has no function.
        if (!process->dead_ && process->epoch_ == epoch && process->function_) {
            process->function_(process->parameter_);
        }
    }
}

void Kernel::run(int64_t ticks, const std::function<void()>& serve) {
    if (running_) {
        throw TextException("the simulation is already running");
    }
    if (ticks < 0) {
        throw TextException("cannot run a negative time " + std::to_string(ticks));
    }
    FlagGuard guard(running_);
    uint64_t generation = generation_;
    // The end time is computed once. now_ is set to it after the loop, even when no event lies
    // that far.
    int64_t end = addTicks(now_, ticks);
    while (true) {
        while (hasWorkNow()) {
            doDelta();
            if (generation != generation_) {
                return;
            }
            serve();
            if (generation != generation_) {
                return;
            }
        }
        int64_t next = 0;
        // The loop stops when nothing is left or the next event lies past end. Events exactly at
        // end are still processed.
        if (!nextTime(next) || next > end) {
            break;
        }
        advanceTo(next);
    }
    now_ = end;
    delta_ = 0;
}

void Kernel::reset() {
    // The new generation makes a run under way return after its current delta cycle or serve call.
    ++generation_;
    for (auto& process : processes_) {
        desensitize(process.get());
        process->dead_ = true;
    }
    // Forgotten processes stay allocated: foreign code may still hold their handles.
    wakeQueue_.clear();
    // Once the queue is emptied, no process may still claim a pending key in it.
    for (auto& process : processes_) {
        process->wakePending_ = false;
    }
    pendingDrives_.clear();
    timedDrives_.clear();
    now_ = 0;
    delta_ = 0;
    // Clocks survive a reset and restart from time 0 with their own phase.
    for (Clock& clock : clocks_) {
        startClock(clock);
    }
}

}  // namespace minisim
