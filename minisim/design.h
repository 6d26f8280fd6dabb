// The design model: a tree of regions holding signals, each signal with its type and value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim_type.h"

namespace minisim {

class Process;
struct Region;

struct Signal {
    std::string name;
    Region* region = nullptr;
    SimType* type = nullptr;
    int mode = 0;  // FLI port mode; 0 for internal signals
    std::vector<uint8_t> initial;
    std::vector<uint8_t> value;
    std::vector<Process*> sensitive;  // processes that run after an event of this signal
};

struct Region {
    std::string name;
    std::string fullName;  // "/top/u1"
    int kind = 0;
    Region* parent = nullptr;
    std::vector<std::unique_ptr<Region>> children;
    std::vector<std::unique_ptr<Signal>> signals;  // in declaration order
};

class Design {
  public:
    // Splits "/top/u1" or "top/u1" into its names; throws TextException for empty parts.
    static std::vector<std::string> splitPath(const std::string& path);

    // Throws TextException when the parent is missing or the name is taken.
    Region* addRegion(const std::string& path, int kind);
    Signal* addSignal(const std::string& path, SimType* type, int mode,
                      std::vector<uint8_t> initial);

    Region* top() const { return roots_.empty() ? nullptr : roots_.front().get(); }
    bool empty() const { return roots_.empty(); }
    // Null when the path names nothing (or is malformed).
    Region* findRegion(const std::string& path) const;
    Signal* findSignal(const std::string& path) const;
    // Every signal back to its initial value.
    void resetValues();

  private:
    Region* findRegion(const std::vector<std::string>& names, size_t count) const;

    std::vector<std::unique_ptr<Region>> roots_;
};

}  // namespace minisim
