// FakeFli: a tiny simulator behind the host services table. Its FLI functions serve types,
// regions, signals and processes from tables and record every call that changes something, so
// the VHDL binding can be tested without a simulator.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hdl/fli.h"

namespace numeko {

class FakeFli {
  public:
    using Bytes = std::vector<uint8_t>;

    struct Type {
        int kind = kFliInteger;
        std::vector<std::string> images;  // enumerations, by position
        std::vector<char*> imagePointers;
        int left = 0, right = 0, low = 0, high = 0, length = 0;
        Type* element = nullptr;
    };
    struct Region {
        std::string name;
        std::string fullName;
    };
    struct Signal {
        std::string name;
        Region* region = nullptr;
        Type* type = nullptr;
        int mode = kFliModeIn;
        Bytes value;  // in the simulator's memory layout
    };
    struct Process {
        const char* name = nullptr;
        FliProcessFunction function = nullptr;
        void* parameter = nullptr;
        std::vector<std::pair<Signal*, int>> sensitivities;
        int desensitized = 0;
        std::vector<int64_t> wakeups;
    };
    struct Drive {
        Signal* signal;
        intptr_t value;
    };

    // Installs itself in an emptied host services table; the destructor empties it again.
    FakeFli();
    ~FakeFli();
    FakeFli(const FakeFli&) = delete;
    FakeFli& operator=(const FakeFli&) = delete;

    Type* enumType(std::vector<std::string> images);
    Type* scalarType(int kind, int left = 0, int right = 0);
    Type* arrayType(Type* element, int left, int right);
    Type* stdLogic();
    Type* bit();
    Type* boolean();
    Region* region(const std::string& fullName);
    Signal* signal(Region* region, const std::string& name, Type* type, int mode = kFliModeIn,
                   Bytes value = {});
    void setScalar(Signal* signal, int32_t position);

    // Recordings.
    std::vector<std::string> calls;       // names of the calls that act, in order
    std::vector<std::string> printed;     // texts handed over as "%s" arguments
    std::vector<std::string> badFormats;  // formats other than "%s": text used as a format
    std::vector<Drive> drives;
    std::vector<std::string> commands;
    std::deque<Process> processes;
    std::vector<FliCallback> restartCallbacks, quitCallbacks;
    int allocated = 0;  // texts handed out that must be given back with mti_VsimFree
    int freed = 0;

    FliTime64 now{0, 0};
    int resolution = -9;
    int interpreter = 0;  // its address stands for the Tcl interpreter

    static FakeFli* current;

  private:
    Type* newType(Type type);
    std::deque<Type> types_;
    std::deque<Region> regions_;
    std::deque<Signal> signals_;
    std::vector<Signal*> enumeration_;
    size_t next_ = 0;

    friend struct FakeFliFunctions;
};

}  // namespace numeko
