// The failures of a run: link commands that failed and links that ended on a failure, kept so
// that a host can end the run with a failure status and name each of them.
//
// Threads: the simulator's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace numeko {

class RunOutcome {
  public:
    // Lines kept for the summary; failures past them are only counted.
    static constexpr std::size_t kMaxKept = 100;

    // One failure, described by one line.
    void add(std::string line);
    std::size_t count() const { return count_; }
    // The first kMaxKept failures' lines, in the order they happened.
    const std::vector<std::string>& lines() const { return lines_; }
    void clear();

  private:
    std::size_t count_ = 0;
    std::vector<std::string> lines_;
};

// The run's one record of failures.
RunOutcome& runOutcome();

// The time as a person reads it: ticks of 10^exponent seconds, in the largest unit of fs, ps, ns,
// us, ms or s that keeps it whole ("1500 ps", "15 ns").
std::string simulationTimeText(int64_t ticks, int32_t exponent);

// A command that failed, at the current simulation time: its line, and the first line of what it
// printed (without the "NKerr - " that starts it). Never throws.
void recordCommandFailure(const std::string& commandLine, const std::string& printed) noexcept;
// A link that ended on a failure, at the current simulation time. Never throws.
void recordLinkEnded(const std::string& instanceName, const std::string& reason) noexcept;

}  // namespace numeko
