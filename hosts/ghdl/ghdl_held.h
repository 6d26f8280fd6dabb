// ghdl::HeldSignals: GHDL holds every signal the library writes for good (its writes are forces
// that are never released), so a link that writes a signal which one of its own edge triggers
// follows (the instance's clock input, collapsed with the design's clock) silences the design's
// driver of it; a clock stops and GHDL ends the run as finished. This notes each link's writes of
// one-element signals and each trigger change, and keeps the pairs whose values never parted.
//
// Threads: the simulator's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace numeko::ghdl {

struct Signal;

class HeldSignals {
  public:
    static HeldSignals& instance();

    // True for the signals whose writes are worth noting: only one element can be an edge trigger.
    static bool watchable(const Signal& signal);

    // trigger wakes a process of link on its edges (not on any change).
    void edgeTrigger(const void* link, const Signal& trigger);
    // link wrote value to signal at time (it shows in the next delta); before is its value now.
    void wrote(const void* link, const Signal& signal, std::vector<uint8_t> before,
               const std::vector<uint8_t>& value, int64_t time);
    // A process of link runs for a change of trigger at time.
    void triggered(const void* link, const Signal& trigger, int64_t time);
    // One text for each written signal that an edge trigger of its link has followed ever since;
    // none unless GHDL ended the run with nothing left to simulate (endTime INT64_MAX), which is
    // what a stopped clock looks like.
    std::vector<std::string> conflicts(int64_t endTime, int precision) const;

  private:
    struct Write {
        int64_t time = 0;
        std::vector<uint8_t> before;
    };
    using Pair = std::pair<const Signal*, const Signal*>;  // written, trigger

    bool isEdge(const void* link, const Signal& trigger) const;

    std::map<const void*, std::set<const Signal*>> edges_;
    std::map<const void*, std::map<const Signal*, Write>> writes_;
    std::map<Pair, int64_t> suspects_;  // since when the trigger follows the written signal
    // Writes that left the value as it was, equal to the trigger's: held if the trigger never
    // changes again.
    std::map<Pair, int64_t> pending_;
    std::set<Pair> parted_;  // seen with different values: two signals
};

// A time in ticks of 10^precision s in the largest unit that shows it whole, e.g. "5 ns".
std::string timeText(int64_t ticks, int precision);

}  // namespace numeko::ghdl
