// ghdl::HeldSignals: the pairs of a written signal and a trigger of the same link that never
// differ, which is how two names of one GHDL signal behave.
#include "ghdl_held.h"

#include <cstdint>

#include "ghdl_design.h"
#include "ghdl_values.h"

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

void HeldSignals::wrote(const void* link, const Signal& signal, std::vector<uint8_t> before,
                        int64_t time) {
    Write& write = writes_[link][&signal];
    write.time = time;
    write.before = std::move(before);
}

void HeldSignals::triggered(const void* link, const Signal& trigger, int64_t time) {
    auto found = writes_.find(link);
    bool fresh = false;  // the link wrote at this time
    if (found != writes_.end()) {
        for (const auto& entry : found->second) {
            fresh = fresh || entry.second.time == time;
        }
    }
    bool watched = false;
    for (const auto& suspect : suspects_) {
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
    // GHDL ends a run that has nothing left to simulate at the end of time.
    const std::string end = endTime == INT64_MAX ? "when nothing was left to simulate"
                                                 : "at " + timeText(endTime, precision);
    std::vector<std::string> texts;
    for (const auto& suspect : suspects_) {
        const Signal& written = *suspect.first.first;
        const Signal& trigger = *suspect.first.second;
        texts.push_back("numeko: " + pathOf(written) + ": written by the link of " +
                        written.region->fullName + " since " + timeText(suspect.second, precision) +
                        " while " + pathOf(trigger) +
                        ", which triggers that link, followed it: GHDL holds a written signal for "
                        "good, so the design's own driver of it no longer acts; the run ended " +
                        end + "\n");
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
