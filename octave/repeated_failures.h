// Failure warnings of one connection: an n-function that fails the same way on every call would
// fill the log, so each link's identical failures are printed a few times, then counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cosim_octave {

class RepeatedFailures {
  public:
    // Identical failures of one link printed in full before they are only counted.
    static constexpr uint64_t kShown = 3;

    // The lines to print for this failure of the link (instance key): none, the text, or the
    // summary of the link's previous run followed by the text.
    std::vector<std::string> failed(uint32_t link, const std::string& text);
    // The summaries still owed, as the connection ends; forgets every run.
    std::vector<std::string> close();

  private:
    struct Run {
        std::string text;
        uint64_t times = 0;  // in a row
    };
    // Adds the summary of the link's run, if it went past kShown, and forgets the run.
    void summarise(uint32_t link, std::vector<std::string>& lines);

    std::map<uint32_t, Run> runs_;
};

}  // namespace cosim_octave
