// FailureRepeats: one callback instance's run of identical n-function failures, so that a failure
// that comes back on every call is printed in full a few times and then only counted.
//
// Threads: the simulator's thread only, as its instance.
#pragma once

#include <cstdint>
#include <string>

namespace numeko {

class FailureRepeats {
  public:
    // How many of a run of identical failures are printed in full.
    static constexpr uint32_t kShownInFull = 3;

    // Takes one failure; true when it is to be printed in full. A text other than the last one
    // starts a new run: the caller takes the old run's hidden count first.
    bool note(const std::string& failure) {
        if (failure != text_) {
            text_ = failure;
            shown_ = 0;
            hidden_ = 0;
        }
        if (shown_ < kShownInFull) {
            ++shown_;
            return true;
        }
        ++hidden_;
        return false;
    }
    // Whether this failure ends the current run.
    bool endsRun(const std::string& failure) const { return failure != text_; }
    // The repeats counted but not printed since the last call; counting starts again.
    uint64_t takeHidden() {
        const uint64_t hidden = hidden_;
        hidden_ = 0;
        return hidden;
    }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
    uint32_t shown_ = 0;
    uint64_t hidden_ = 0;
};

}  // namespace numeko
