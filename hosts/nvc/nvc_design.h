// nvc::Design: the design as the library's FLI binding sees it, built from NVC's VHPI: instances
// (and blocks, generates) are regions, their ports and signals the signals, and each signal's type
// is made from the VHPI type: enumerations with their literal images, integer subtypes with their
// range, reals, times, other physical types and records (which the binding refuses), and arrays of
// any of these, one FLI array type per dimension.
//
// Threads: the simulator's thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "design_paths.h"
#include "vhpi.h"

namespace numeko::nvc {

struct Type {
    int kind = -1;  // an FliTypeKind, -1 for a type the plugin cannot present
    const Type* element = nullptr;
    int left = 0;
    int right = 0;
    int low = 0;
    int high = 0;
    int length = 0;
    std::vector<std::string> images;  // enumeration literals by position
    std::vector<char*> literals;      // pointers into images, as mti_GetEnumValues gives them
    size_t scalarBytes = 0;           // bytes of one scalar in the FLI layout, 0 for none
    // Integers: NVC keeps a value of a narrow base type in 1 or 2 bytes, unsigned when the base has
    // no negative values, and its VHPI reads such a value wrongly (nvc_values.cpp puts it right).
    int heldBytes = 4;
    bool heldUnsigned = false;
    // On the outermost level of a VHDL array type: its dimensions, and whether its elements are
    // arrays themselves, which NVC reads and writes one element at a time.
    int dimensions = 0;
    bool elementIsArray = false;
};

struct Region;

// One piece of a signal that VHPI reads and writes whole: the signal itself, or for arrays of
// arrays each of its elements.
struct Piece {
    VhpiHandle handle = nullptr;
    int format = 0;    // the simulator's own value format
    size_t count = 0;  // scalars
};

struct Signal {
    Region* region = nullptr;
    std::string name;
    VhpiHandle handle = nullptr;
    int mode = 0;  // 1 in, 2 out, 3 inout, 0 an internal signal
    const Type* type = nullptr;
    const Type* scalar = nullptr;  // the type under every array level
    size_t scalars = 0;            // scalar elements of the whole value
    bool piecesKnown = false;
    std::vector<Piece> pieces;
};

struct Region {
    std::string name;
    std::string fullName;  // "/top/u_dut"
    VhpiHandle handle = nullptr;
    bool scanned = false;
    std::vector<std::unique_ptr<Signal>> signals;
};

class Design {
  public:
    static Design& instance();

    Region* top();
    // "/top/u_dut", "top/u_dut", "top.u_dut" or ":top:u_dut", in any case; a path that does not
    // start with the top's name is taken below the top.
    Region* findRegion(const std::string& path);
    Signal* findSignal(const std::string& path);

    // The iteration of mti_FirstSignal / mti_NextSignal.
    Signal* firstSignal(Region* region);
    Signal* nextSignal();

    // The pieces through which the signal's value is read and written.
    const std::vector<Piece>& pieces(Signal& signal);

  private:
    Region* regionOf(VhpiHandle handle, const std::string& fullName);
    void scan(Region& region);
    void addSignal(Region& region, VhpiHandle handle, bool isPort);
    const Type* makeType(VhpiHandle type);
    const Type* makeArray(VhpiHandle type, VhpiHandle base);
    Type* newType();
    void collectPieces(VhpiHandle handle, const Type& type, std::vector<Piece>& into);

    Region* top_ = nullptr;
    bool topSearched_ = false;
    std::map<std::string, std::unique_ptr<Region>> regions_;  // by lower-case full name
    std::vector<std::unique_ptr<Type>> types_;
    SignalWalk<Region, Signal> walk_;
};

}  // namespace numeko::nvc
