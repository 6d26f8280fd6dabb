// ghdl::Design: the design as the library's FLI binding sees it, built from GHDL's VPI: instances
// are regions, the nets of an instance its signals, and their types are made from what GHDL tells
// (size, vector, index range), since it names neither types nor enumeration literals.
//
// Threads: the simulator's thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "design_paths.h"
#include "hdl/vpi.h"

namespace numeko::ghdl {

// A type as the binding asks about it. Scalars of one bit are std_logic, of eight bits character
// and of 32 bits integer; vectors are arrays of std_logic.
struct Type {
    int kind = -1;  // an FliTypeKind, -1 for a type the module cannot present
    const Type* element = nullptr;
    int left = 0;
    int right = 0;
    int low = 0;
    int high = 0;
    int length = 0;
    char** literals = nullptr;
};

struct Region;

struct Signal {
    Region* region = nullptr;
    std::string name;
    vpiHandle handle = nullptr;
    int mode = 0;  // 1 in, 2 out, 3 inout, 0 an internal signal
    int size = 0;
    const Type* type = nullptr;
    std::unique_ptr<Type> ownType;  // a vector's array type
};

struct Region {
    std::string name;
    std::string fullName;  // "/top/u_dut"
    vpiHandle handle = nullptr;
    bool scanned = false;
    std::vector<std::unique_ptr<Signal>> signals;
};

class Design {
  public:
    static Design& instance();

    Region* top();
    // "/top/u_dut", "top/u_dut" or "top.u_dut", in any case; a path that does not start with the
    // top's name is taken below the top.
    Region* findRegion(const std::string& path);
    Signal* findSignal(const std::string& path);

    // The iteration of mti_FirstSignal / mti_NextSignal.
    Signal* firstSignal(Region* region);
    Signal* nextSignal();

  private:
    Region* regionOf(vpiHandle handle, const std::string& fullName);
    void scan(Region& region);

    Region* top_ = nullptr;
    bool topSearched_ = false;
    std::map<std::string, std::unique_ptr<Region>> regions_;  // by lower-case full name
    SignalWalk<Region, Signal> walk_;
};

// The shared scalar types.
const Type& stdLogicType();
const Type& characterType();
const Type& integerType();

}  // namespace numeko::ghdl
