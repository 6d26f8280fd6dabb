// ghdl::HeldSignals: the pairs of a written signal and a trigger of the same link that never
// differ, which is how two names of one GHDL signal behave.
#include "ghdl_held.h"

#include <cstdint>

#include "ghdl_design.h"
#include "ghdl_values.h"
#include "hdl/fli.h"

namespace numeko::ghdl {

namespace {

std::vector<uint8_t> valueOf(const Signal& signal) {
    std::vector<uint8_t> bytes(valueBytes(signal));
    if (!bytes.empty()) {
        readValue(signal, bytes.data());
    }
    return bytes;
}

std::string pathOf(const Signal& signal) {
    return signal.region->fullName + "/" + signal.name;
}

}  // namespace

HeldSignals& HeldSignals::instance() {
    // Never destroyed: the end of the simulation may come during the simulator's own exit.
    static HeldSignals* held = new HeldSignals;
    return *held;
}

bool HeldSignals::watchable(const Signal& signal) {
    return signal.type && signal.type->kind == kFliEnum;
}

void HeldSignals::edgeTrigger(const void* link, const Signal& trigger) {
    edges_[link].insert(&trigger);
}

bool HeldSignals::isEdge(const void* link, const Signal& trigger) const {
    auto found = edges_.find(link);
    return found != edges_.end() && found->second.count(&trigger) != 0;
}

void HeldSignals::wrote(const void* link, const Signal& signal, std::vector<uint8_t> before,
                        const std::vector<uint8_t>& value, int64_t time) {
    auto edges = edges_.find(link);
    if (edges == edges_.end()) {
        return;  // no edge trigger: nothing the write could stop
    }
    if (value == before) {
        // No change for a trigger to follow; if an edge trigger already reads the same, the
        // write may hold it all the same, which only its silence from now on tells.
        for (const Signal* trigger : edges->second) {
            const Pair pair(&signal, trigger);
            if (!parted_.count(pair) && !suspects_.count(pair) && !pending_.count(pair) &&
                valueOf(*trigger) == value) {
                pending_[pair] = time;
            }
        }
        return;
    }
    Write& write = writes_[link][&signal];
    write.time = time;
    write.before = std::move(before);
}

void HeldSignals::triggered(const void* link, const Signal& trigger, int64_t time) {
    auto found = writes_.find(link);
    bool fresh = false;  // the link changed a signal at this time
    if (found != writes_.end() && isEdge(link, trigger)) {
        for (const auto& entry : found->second) {
            fresh = fresh || entry.second.time == time;
        }
    }
    bool watched = false;
    for (const auto& suspect : suspects_) {
        watched = watched || suspect.first.second == &trigger;
    }
    for (const auto& suspect : pending_) {
        watched = watched || suspect.first.second == &trigger;
    }
    if (!fresh && !watched) {
        return;  // the usual case: nothing to read
    }
    const std::vector<uint8_t> now = valueOf(trigger);
    // Two names of one signal always read alike: once they differ, they are two signals.
    for (auto it = suspects_.begin(); it != suspects_.end();) {
        if (it->first.second == &trigger && valueOf(*it->first.first) != now) {
            parted_.insert(it->first);
            it = suspects_.erase(it);
        } else {
            ++it;
        }
    }
    // A trigger that moves after the write is not held by it.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->first.second != &trigger) {
            ++it;
            continue;
        }
        if (valueOf(*it->first.first) != now) {
            parted_.insert(it->first);
        }
        it = pending_.erase(it);
    }
    if (!fresh) {
        return;
    }
    for (const auto& entry : found->second) {
        const Signal& written = *entry.first;
        const Write& write = entry.second;
        const Pair pair(&written, &trigger);
        if (write.time != time || parted_.count(pair) || suspects_.count(pair)) {
            continue;
        }
        // The link's write changed the signal and the trigger moved with it, to the same value.
        const std::vector<uint8_t> value = valueOf(written);
        if (value != write.before && value == now) {
            suspects_[pair] = time;
        }
    }
}

std::vector<std::string> HeldSignals::conflicts(int64_t endTime, int precision) const {
    std::vector<std::string> texts;
    // GHDL ends a run that has nothing left to simulate at the end of time. A run ended otherwise
    // (the design's finish, a stop time) was not cut short by a stopped clock.
    if (endTime != INT64_MAX) {
        return texts;
    }
    std::map<Pair, int64_t> held = pending_;
    for (const auto& suspect : suspects_) {
        held[suspect.first] = suspect.second;
    }
    for (const auto& suspect : held) {
        const Signal& written = *suspect.first.first;
        const Signal& trigger = *suspect.first.second;
        texts.push_back("numeko: " + pathOf(written) + ": written by the link of " +
                        written.region->fullName + " since " + timeText(suspect.second, precision) +
                        " while " + pathOf(trigger) +
                        ", which triggers that link, followed it: GHDL holds a written signal for "
                        "good, so the design's own driver of it no longer acts; the run ended "
                        "when nothing was left to simulate\n");
    }
    return texts;
}

std::string timeText(int64_t ticks, int precision) {
    static const char* const kUnits[] = {"fs", "ps", "ns", "us", "ms", "sec"};
    if (precision < -15) {
        return std::to_string(ticks) + " ticks";
    }
    int64_t value = ticks;
    for (int e = -15; e < precision; ++e) {
        value *= 10;
    }
    if (value == 0) {
        return "0 ns";
    }
    size_t unit = 0;
    while (unit + 1 < sizeof kUnits / sizeof kUnits[0] && value % 1000 == 0) {
        value /= 1000;
        ++unit;
    }
    return std::to_string(value) + " " + kUnits[unit];
}

}  // namespace numeko::ghdl
