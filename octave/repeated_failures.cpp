// Counting each link's run of identical failure texts.
#include "repeated_failures.h"

namespace cosim_octave {

// A failure with the same text as the link's current run only raises its count. With kShown at 3,
// the first three identical failures are returned, and the fourth and later ones return nothing.
std::vector<std::string> RepeatedFailures::failed(uint32_t link, const std::string& text) {
    std::vector<std::string> lines;
    const auto found = runs_.find(link);
    if (found != runs_.end() && found->second.text == text) {
        if (++found->second.times <= kShown) {
            lines.push_back(text);
        }
        return lines;
    }
    // A new text, or a link with no run yet, first closes the old run, so its summary comes before
    // the new text.
    summarise(link, lines);
    runs_[link] = Run{text, 1};
    lines.push_back(text);
    return lines;
}

std::vector<std::string> RepeatedFailures::close() {
    std::vector<std::string> lines;
    while (!runs_.empty()) {
        // summarise erases each run it visits, so the loop ends once every link has been
        // summarised.
        summarise(runs_.begin()->first, lines);
    }
    return lines;
}

void RepeatedFailures::summarise(uint32_t link, std::vector<std::string>& lines) {
    const auto found = runs_.find(link);
    if (found == runs_.end()) {
        return;
    }
    const Run& run = found->second;
    if (run.times > kShown) {
        const uint64_t more = run.times - kShown;
        // Only the first line of the text is repeated. Five identical failures end with "<first
        // line> (repeated 2 more times)".
        lines.push_back(run.text.substr(0, run.text.find('\n')) + " (repeated " +
                        std::to_string(more) + " more time" + (more == 1 ? ")" : "s)"));
    }
    runs_.erase(found);
}

}  // namespace cosim_octave
