// ghdl::HeldSignals: GHDL holds every signal the library writes for good (its writes are forces
// that are never released), so a link that writes a signal which one of its own triggers follows
// (the instance's clock input, collapsed with the design's clock) silences the design's driver of
// it; a clock stops and GHDL ends the run as finished. This notes each link's writes and each
// trigger change and keeps the pairs whose values never parted.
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

    // link wrote signal at time; before is its value just before.
    void wrote(const void* link, const Signal& signal, std::vector<uint8_t> before, int64_t time);
    // A process of link runs for a change of trigger at time.
    void triggered(const void* link, const Signal& trigger, int64_t time);
    // One text for each written signal that a trigger of its link has followed ever since.
    std::vector<std::string> conflicts(int64_t endTime, int precision) const;

  private:
    struct Write {
        int64_t time = 0;
        std::vector<uint8_t> before;
    };
    using Pair = std::pair<const Signal*, const Signal*>;  // written, trigger

    std::map<const void*, std::map<const Signal*, Write>> writes_;
    std::map<Pair, int64_t> suspects_;  // since when the trigger follows the written signal
    std::set<Pair> parted_;             // seen with different values: two signals
};

// A time in ticks of 10^precision s in the largest unit that shows it whole, e.g. "5 ns".
std::string timeText(int64_t ticks, int precision);

}  // namespace numeko::ghdl
