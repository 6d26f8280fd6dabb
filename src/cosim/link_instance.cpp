// LinkInstance: construction and teardown of a link's processes, the four triggers and the
// time-base schedule.
#include "cosim/link_instance.h"

#include <exception>
#include <utility>

#include "channel/registry.h"
#include "common/assertion.h"
#include "common/compiler.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "cosim/run_outcome.h"

namespace numeko {

namespace {

// The failure's text on one line: channel texts end in line breaks, system texts in "\r\n".
std::string oneLine(const std::string& text) {
    std::string line;
    bool pendingBlank = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank && !line.empty()) {
            line += ' ';
        }
        pendingBlank = false;
        line += c;
    }
    return line;
}

}  // namespace

LinkInstance::LinkInstance(uint32_t instanceKey, std::shared_ptr<const TriggerSignals> triggers)
    : instanceKey(instanceKey),
      sensitivitySignals(triggers->sensitivity.handles()),
      triggers_(std::move(triggers)) {
    // A half-built link must not leave processes behind that point at it.
    try {
        watchEdges(&LinkInstance::onRisingEdge, triggers_->risingEdge.handles(), risingProcess,
                   risingWatchers);
        watchEdges(&LinkInstance::onFallingEdge, triggers_->fallingEdge.handles(), fallingProcess,
                   fallingWatchers);
        if (!sensitivitySignals.empty()) {
            sensitivityProcess = hdlApi->createProcess(&LinkInstance::onSensitivity, this);
            for (SignalHandle signal : sensitivitySignals) {
                hdlApi->sensitize(sensitivityProcess, signal);
            }
        }
        timeBaseProcess = hdlApi->createProcess(&LinkInstance::onTimeBase, this);
        hdlApi->scheduleWakeup(timeBaseProcess, 0);
    } catch (...) {
        stopProcesses();
        throw;
    }
}

LinkInstance::~LinkInstance() {
    stopProcesses();
    traceEnded(EndCauseScope::current(), std::string());
    if (record) {
        record->reportRepeatedFailures(instanceKey);
    }
    record.reset();
}

void LinkInstance::watchEdges(ProcessCallback callback, const std::vector<SignalHandle>& signals,
                              ProcessHandle& process, std::vector<EdgeWatcher>& watchers) {
    if (signals.empty()) {
        return;
    }
    // Stored before the watchers are made, so that a failing one still gets the process stopped.
    process = hdlApi->createProcess(callback, this);
    for (SignalHandle signal : signals) {
        hdlApi->sensitize(process, signal);
        EdgeWatcher watcher;
        if (!hdlApi->createEdgeWatcher(signal, watcher)) {
            throw dbg::assertionFailureC();
        }
        watchers.push_back(watcher);
    }
}

void LinkInstance::stopProcesses() {
    for (ProcessHandle* process : {&risingProcess, &fallingProcess, &sensitivityProcess}) {
        if (*process != nullptr) {
            hdlApi->desensitize(*process);
            *process = nullptr;
        }
    }
    if (timeBaseProcess != nullptr) {
        hdlApi->cancelWakeup(timeBaseProcess);
        timeBaseProcess = nullptr;
    }
}

void LinkInstance::traceEnded(EndCause cause, const std::string& text) noexcept {
    TraceWriter* trace = traceWriter;
    if (trace == nullptr || ended_ || !record || record->traceConn == 0) {
        return;
    }
    try {
        // At unload the simulator may be past answering.
        const int64_t time = hdlApi && cause != EndCause::Unloaded ? hdlApi->now() : -1;
        trace->linkEnded(record->traceConn, instanceKey, time, cause, text);
    } catch (...) {
    }
}

void LinkInstance::invoke(CallTrigger trigger) {
    int64_t requested = record->exchange(instanceKey, std::string(), trigger);
    if (requested > 0) {
        requestedTimes.insert(requested);
    }
}

int64_t LinkInstance::nextWakeTime(int64_t t) {
    int64_t requested = -1;
    while (!requestedTimes.empty()) {
        int64_t earliest = *requestedTimes.begin();
        if (earliest > t) {
            requested = earliest;
            break;
        }
        requestedTimes.erase(requestedTimes.begin());
    }

    int64_t explicitTime = -1;
    int64_t rel = 0;
    // A link disabled or made with a non-positive period has no explicit times to follow; the
    // overflow checks keep times near the 64-bit limit from wrapping into the past.
    if (!scheduleTimes.empty() && repeatPeriod > 0 && !checked::subOverflows(t, startTime, &rel) &&
        rel <= cancelTime) {
        int64_t base = rel / repeatPeriod * repeatPeriod;
        auto e = scheduleTimes.upper_bound(rel - base);
        int64_t next = 0;
        int64_t absolute = 0;
        if (e != scheduleTimes.end() && !checked::addOverflows(base, *e, &next) &&
            next <= cancelTime && !checked::addOverflows(next, startTime, &absolute)) {
            explicitTime = absolute;
        }
    }

    if (requested < 0) {
        return explicitTime;
    }
    if (explicitTime < 0) {
        return requested;
    }
    return explicitTime <= requested ? explicitTime : requested;
}

void LinkInstance::disable() {
    stopProcesses();
    risingWatchers.clear();
    fallingWatchers.clear();
    sensitivitySignals.clear();
    repeatPeriod = -1;
    cancelTime = kNoTime;
}

template <typename Body>
void LinkInstance::guarded(Body body) {
    // The simulation goes on without this link's calls; the user learns why from one line.
    try {
        body();
    } catch (const TextException& failure) {
        end(failure.text());
    } catch (const dbg::assertionFailureC& failure) {
        end(failure.message());
    } catch (const std::exception& failure) {
        end(failure.what());
    } catch (...) {
        end("Unknown failure");
    }
}

void LinkInstance::end(const std::string& failure) noexcept {
    try {
        disable();
    } catch (...) {
    }
    if (ended_) {
        return;
    }
    traceEnded(EndCause::Failure, oneLine(failure));
    ended_ = true;
    if (record) {
        record->reportRepeatedFailures(instanceKey);
    }
    try {
        // printText: a long path and text must not be cut by print's fixed buffer.
        const std::string reason = oneLine(failure);
        const std::string line = "NKwarn - Link of " + instanceName + " ended: " + reason + "\n";
        hdlApi->printText(line.c_str());
        recordLinkEnded(instanceName, reason);
    } catch (...) {
    }
}

void LinkInstance::callOnce(CallTrigger trigger) {
    int64_t t = hdlApi->now();
    if (t != 0 && t != lastCallTime) {
        invoke(trigger);
        lastCallTime = t;
    }
}

void LinkInstance::onEdge(void* object, bool rising) {
    auto* link = static_cast<LinkInstance*>(object);
    link->guarded([link, rising] {
        std::vector<EdgeWatcher>& watchers = rising ? link->risingWatchers : link->fallingWatchers;
        const int8_t wanted = rising ? 1 : -1;
        bool seen = false;
        // Every watcher is read, so each one's last value stays current.
        for (EdgeWatcher& watcher : watchers) {
            if (hdlApi->detectEdge(watcher) == wanted) {
                seen = true;
            }
        }
        if (seen) {
            link->callOnce(rising ? CallTrigger::RisingEdge : CallTrigger::FallingEdge);
        }
    });
}

void LinkInstance::onRisingEdge(void* link) {
    onEdge(link, true);
}

void LinkInstance::onFallingEdge(void* link) {
    onEdge(link, false);
}

void LinkInstance::onSensitivity(void* object) {
    auto* link = static_cast<LinkInstance*>(object);
    link->guarded([link] { link->callOnce(CallTrigger::Sensitivity); });
}

void LinkInstance::onTimeBase(void* object) {
    auto* link = static_cast<LinkInstance*>(object);
    link->guarded([link] {
        hdlApi->wakeupDone(link->timeBaseProcess);
        int64_t t = hdlApi->now();
        if (t != link->lastCallTime) {
            link->invoke();
            link->lastCallTime = t;
        }
        // Also when another trigger already called at t: otherwise a coinciding edge would end
        // the time-based calls for good.
        if (link->timeBaseProcess == nullptr) {
            return;
        }
        int64_t next = link->nextWakeTime(t);
        if (next > t) {
            hdlApi->scheduleWakeup(link->timeBaseProcess, next - t);
        }
    });
}

}  // namespace numeko
