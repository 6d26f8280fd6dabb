// LinkInstance: the live state of one link (its triggers, times and simulator processes), and
// the process callbacks that call its n-function.
//
// Threads: the simulator's thread only. Owned by shared pointers, normally only by its linkTable
// entry; the processes it creates point back to it, so it must outlive them (the destructor
// desensitizes them and cancels the wake-up).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "channel/registry.h"
#include "hdl/hdl_api.h"
#include "record/trace_writer.h"

namespace numeko {

// The signals a link's triggers watch, shared by the links of one command: the last link to go
// gives their handles back (rising-edge, falling-edge, then sensitivity signals).
struct TriggerSignals {
    TriggerSignals() = default;
    ~TriggerSignals() {
        risingEdge.reset();
        fallingEdge.reset();
        sensitivity.reset();
    }
    TriggerSignals(const TriggerSignals&) = delete;
    TriggerSignals& operator=(const TriggerSignals&) = delete;

    HandleList risingEdge;
    HandleList fallingEdge;
    HandleList sensitivity;
};

class LinkInstance {
  public:
    static constexpr int64_t kNoTime = std::numeric_limits<int64_t>::max();

    // Creates the processes; the time-base process is always made and woken at once. The link
    // holds the trigger signals for as long as it lives.
    LinkInstance(uint32_t instanceKey, std::shared_ptr<const TriggerSignals> triggers);
    // Stops the processes, then gives the record reference back, then its share of the triggers.
    ~LinkInstance();
    LinkInstance(const LinkInstance&) = delete;
    LinkInstance& operator=(const LinkInstance&) = delete;

    // One call of the n-function; a requested next time joins requestedTimes.
    void invoke(CallTrigger trigger = CallTrigger::Time);
    // The time-base process's next wake-up after a call at t; -1 when there is none.
    int64_t nextWakeTime(int64_t t);
    // Stops every trigger for good; the link keeps its record until it is destroyed.
    void disable();

    static void onRisingEdge(void* link);
    static void onFallingEdge(void* link);
    static void onSensitivity(void* link);
    static void onTimeBase(void* link);

    uint32_t instanceKey;
    std::string instanceName;  // the instance's full path, named in the line that ends the link
    ChannelReference record;   // given back by the destructor
    std::vector<EdgeWatcher> risingWatchers;
    std::vector<EdgeWatcher> fallingWatchers;
    std::vector<SignalHandle> sensitivitySignals;
    int64_t lastCallTime = -1;
    int64_t repeatPeriod = -1;     // ticks
    int64_t cancelTime = kNoTime;  // ticks after startTime
    int64_t startTime = 0;
    std::set<int64_t> scheduleTimes;   // one period's explicit times, plus the next period's first
    std::set<int64_t> requestedTimes;  // absolute times the server asked for
    ProcessHandle risingProcess = nullptr;
    ProcessHandle fallingProcess = nullptr;
    ProcessHandle sensitivityProcess = nullptr;
    ProcessHandle timeBaseProcess = nullptr;

  private:
    void watchEdges(ProcessCallback callback, const std::vector<SignalHandle>& signals,
                    ProcessHandle& process, std::vector<EdgeWatcher>& watchers);
    void stopProcesses();
    // Calls once per time; runs when an edge or change has been seen.
    void callOnce(CallTrigger trigger);
    static void onEdge(void* link, bool rising);
    // Runs a trigger's body; any failure disables the link and reports why, once.
    template <typename Body>
    void guarded(Body body);
    void end(const std::string& failure) noexcept;
    // The trace's record of the link's end, once.
    void traceEnded(EndCause cause, const std::string& text) noexcept;

    std::shared_ptr<const TriggerSignals> triggers_;
    bool ended_ = false;
};

}  // namespace numeko
