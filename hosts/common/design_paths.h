// Paths and names in a VHDL host's model of the design: case folding, splitting a path into its
// names, finding a signal by name and walking a region's signals.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace numeko {

std::string lowerName(std::string text);

// The names of a path, split at the first of separators that it holds, else at the last of them;
// empty names are dropped.
std::vector<std::string> splitPath(const std::string& path, const char* separators);

// A signal's path as its region's path, "/"-separated ("" for the top), and its lower-case name;
// false when the path names nothing.
bool splitSignalPath(const std::string& path, const char* separators, std::string& regionPath,
                     std::string& name);

// The region's signal of that lower-case name, in whatever case the design spells it.
template <class Region>
auto signalNamed(const Region& region, const std::string& name)
    -> decltype(region.signals[0].get()) {
    for (const auto& signal : region.signals) {
        if (lowerName(signal->name) == name) {
            return signal.get();
        }
    }
    return nullptr;
}

// The walk of mti_FirstSignal / mti_NextSignal over one region's signals, in their order.
template <class Region, class Signal>
class SignalWalk {
  public:
    // The region's signals must be known already; a null region ends the walk.
    Signal* first(Region* region) {
        iterated_ = region;
        nextIndex_ = 0;
        return region ? next() : nullptr;
    }

    Signal* next() {
        if (!iterated_ || nextIndex_ >= iterated_->signals.size()) {
            iterated_ = nullptr;
            return nullptr;
        }
        return iterated_->signals[nextIndex_++].get();
    }

  private:
    Region* iterated_ = nullptr;
    size_t nextIndex_ = 0;
};

}  // namespace numeko
