// The event-driven kernel: simulation time, delta cycles, drives, foreign processes and clocks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "design.h"
#include "hdl/fli.h"

namespace minisim {

class Process {
  public:
    Process(std::string name, FliProcessFunction function, void* parameter, uint64_t order)
        : name_(std::move(name)), function_(function), parameter_(parameter), order_(order) {}

  private:
    friend class Kernel;
    using WakeKey = std::tuple<int64_t, uint32_t, uint64_t>;  // time, delta, creation order

    std::string name_;
    FliProcessFunction function_;
    void* parameter_;
    uint64_t order_;
    bool dead_ = false;  // forgotten at a restart: every call on it does nothing
    std::vector<Signal*> sensitivities_;
    bool wakePending_ = false;
    WakeKey wakeKey_{};
    // Bumped when the process loses its triggers, so that a run already queued is dropped.
    uint64_t epoch_ = 0;
    uint64_t markedInDelta_ = 0;
};

class Kernel {
  public:
    // Zero-delay loops are cut off after this many delta cycles at one time.
    static constexpr uint32_t kDeltaLimit = 100000;

    int64_t now() const { return now_; }
    bool running() const { return running_; }
    // Changes at every reset; a run under way stops when it sees a new one.
    uint64_t generation() const { return generation_; }

    Process* createProcess(const char* name, FliProcessFunction function, void* parameter);
    void sensitize(Process* process, Signal* signal);
    void desensitize(Process* process);
    // delay 0: a later delta of the current time; negative: no wake-up. Replaces a pending one.
    void scheduleWakeup(Process* process, int64_t delay);

    // The value takes effect in the next delta cycle (of the current time, or of the next run).
    void drive(Signal* signal, std::vector<uint8_t> value);
    // The value takes effect in the first delta cycle of now + delay.
    void driveAfter(Signal* signal, std::vector<uint8_t> value, int64_t delay);
    // A free-running clock: zero until the first rising edge at now + phase, then toggling every
    // period / 2. zero and one are the two values in memory layout.
    void addClock(Signal* signal, std::vector<uint8_t> zero, std::vector<uint8_t> one,
                  int64_t period, int64_t phase);

    // Advances by ticks; between delta cycles calls serve(). Throws TextException on a run that
    // is already under way or on a zero-delay loop.
    void run(int64_t ticks, const std::function<void()>& serve);

    // Back to time 0: processes forgotten, pending drives dropped, clocks started again.
    void reset();

  private:
    struct Clock {
        Signal* signal;
        std::vector<uint8_t> zero;
        std::vector<uint8_t> one;
        int64_t period;
        int64_t phase;
        int64_t nextEdge;
        bool nextRising;
    };
    struct Drive {
        Signal* signal;
        std::vector<uint8_t> value;
    };

    void startClock(Clock& clock);
    bool hasWorkNow() const;
    bool nextTime(int64_t& next) const;
    void advanceTo(int64_t time);
    void doDelta();
    void cancelWakeup(Process* process);

    int64_t now_ = 0;
    uint32_t delta_ = 0;  // last delta cycle done at now_
    uint64_t deltaSerial_ = 0;
    uint64_t generation_ = 0;
    bool running_ = false;
    std::deque<std::unique_ptr<Process>> processes_;
    std::map<Process::WakeKey, Process*> wakeQueue_;
    std::vector<Drive> pendingDrives_;
    std::multimap<int64_t, Drive> timedDrives_;
    std::vector<Clock> clocks_;
};

}  // namespace minisim
