// The run's record of failed link commands and links ended on a failure.
#include "cosim/run_outcome.h"

#include <utility>

#include "hdl/hdl_api.h"

namespace numeko {

namespace {

// Longer command lines are cut: the summary names the command, it need not repeat it.
constexpr std::size_t kMaxCommandShown = 120;

// The first line of a printed text, without the line breaks and blanks around it and the
// library's error prefix.
std::string firstLine(const std::string& printed) {
    const std::size_t start = printed.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return std::string();
    }
    std::string line = printed.substr(start, printed.find_first_of("\r\n", start) - start);
    for (const char* prefix : {"NKerr - ", "NKErr - "}) {
        const std::string p(prefix);
        if (line.compare(0, p.size(), p) == 0) {
            line.erase(0, p.size());
            break;
        }
    }
    return line;
}

std::string timeNow() {
    if (!hdlApi) {
        return "at an unknown time";
    }
    return "at " + simulationTimeText(hdlApi->now(), hdlApi->resolutionLimit());
}

}  // namespace

void RunOutcome::add(std::string line) {
    ++count_;
    if (lines_.size() < kMaxKept) {
        lines_.push_back(std::move(line));
    }
}

void RunOutcome::clear() {
    count_ = 0;
    lines_.clear();
}

RunOutcome& runOutcome() {
    static RunOutcome outcome;
    return outcome;
}

std::string simulationTimeText(int64_t ticks, int32_t exponent) {
    static const char* const kUnits[] = {"fs", "ps", "ns", "us", "ms", "s"};
    constexpr int32_t kSmallest = -15;
    if (exponent < kSmallest || exponent > 2) {
        return std::to_string(ticks) + " ticks";
    }
    // Up to the unit at or below the exponent, then as long as the value stays whole.
    int32_t unit = (exponent - kSmallest) / 3;
    int64_t value = ticks;
    for (int32_t step = (exponent - kSmallest) % 3; step > 0; --step) {
        if (value > INT64_MAX / 10 || value < INT64_MIN / 10) {
            return std::to_string(ticks) + " ticks of 1e" + std::to_string(exponent) + " s";
        }
        value *= 10;
    }
    while (unit < 5 && value != 0 && value % 1000 == 0) {
        value /= 1000;
        ++unit;
    }
    return std::to_string(value) + " " + kUnits[unit];
}

void recordCommandFailure(const std::string& commandLine, const std::string& printed) noexcept {
    try {
        std::string command = commandLine;
        const std::size_t start = command.find_first_not_of(" \t\r\n");
        command.erase(0, start == std::string::npos ? command.size() : start);
        command.erase(command.find_last_not_of(" \t\r\n") + 1);
        if (command.size() > kMaxCommandShown) {
            command.resize(kMaxCommandShown - 3);
            command += "...";
        }
        runOutcome().add(timeNow() + ": " + command + ": " + firstLine(printed));
    } catch (...) {
    }
}

void recordLinkEnded(const std::string& instanceName, const std::string& reason) noexcept {
    try {
        runOutcome().add(timeNow() + ": link of " + instanceName + " ended: " + reason);
    } catch (...) {
    }
}

}  // namespace numeko
