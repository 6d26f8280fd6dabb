// ghdl::Design: regions, signals and their types over GHDL's VPI.
#include "ghdl_design.h"

#include <algorithm>
#include <climits>

#include "design_paths.h"
#include "hdl/fli.h"
#include "sim_vpi.h"

namespace numeko::ghdl {

namespace {

// IEEE 1364 numbers that the shared VPI declarations leave out.
enum { kVpiVector = 18, kVpiLeftRange = 79, kVpiRightRange = 83 };

// GHDL overwrites the text at its next call: copied at once.
std::string stringOf(PLI_INT32 property, vpiHandle object) {
    const char* text = simVpi().vpi_get_str(property, object);
    return text ? std::string(text) : std::string();
}

// A bound of a vector's index range, which GHDL gives as an expression.
int rangeBound(vpiHandle object, PLI_INT32 which) {
    const SimVpi& sim = simVpi();
    vpiHandle bound = sim.vpi_handle(which, object);
    if (!bound) {
        return 0;
    }
    t_vpi_value value{};
    value.format = vpiIntVal;
    sim.vpi_get_value(bound, &value);
    return value.value.integer;
}

// Literal images in the binding's form: character literals with their quotes, the rest as names.
struct Literals {
    std::vector<std::string> images;
    std::vector<char*> pointers;

    explicit Literals(std::vector<std::string> list) : images(std::move(list)) {
        for (std::string& image : images) {
            pointers.push_back(&image[0]);
        }
    }
};

Literals& stdLogicLiterals() {
    static Literals literals(
        std::vector<std::string>{"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"});
    return literals;
}

// VHDL's character: the control characters by their names, the rest as character literals.
Literals& characterLiterals() {
    static const char* const kControl[32] = {
        "nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs",  "ht",  "lf",
        "vt",  "ff",  "cr",  "so",  "si",  "dle", "dc1", "dc2", "dc3", "dc4", "nak",
        "syn", "etb", "can", "em",  "sub", "esc", "fsp", "gsp", "rsp", "usp"};
    static Literals literals([] {
        std::vector<std::string> images;
        for (int position = 0; position < 256; ++position) {
            if (position < 32) {
                images.push_back(kControl[position]);
            } else if (position == 127) {
                images.push_back("del");
            } else if (position >= 128 && position < 160) {
                images.push_back("c" + std::to_string(position));
            } else {
                images.push_back(std::string("'") + char(position) + "'");
            }
        }
        return images;
    }());
    return literals;
}

Type makeEnum(int count, Literals& literals) {
    Type type;
    type.kind = kFliEnum;
    type.left = type.low = 0;
    type.right = type.high = count - 1;
    type.length = count;
    type.literals = literals.pointers.data();
    return type;
}

std::vector<std::string> split(const std::string& path) {
    return splitPath(path, "/.");
}

const Type& unsupportedType() {
    static const Type type;
    return type;
}

}  // namespace

const Type& stdLogicType() {
    static const Type type = makeEnum(9, stdLogicLiterals());
    return type;
}

const Type& characterType() {
    static const Type type = makeEnum(256, characterLiterals());
    return type;
}

const Type& integerType() {
    static const Type type = [] {
        Type t;
        t.kind = kFliInteger;
        t.left = t.low = INT_MIN;
        t.right = t.high = INT_MAX;
        t.length = 0;  // 2^32 does not fit
        return t;
    }();
    return type;
}

Design& Design::instance() {
    // Never destroyed: the library may still ask about its handles at unload.
    static Design* design = new Design;
    return *design;
}

Region* Design::regionOf(vpiHandle handle, const std::string& fullName) {
    std::unique_ptr<Region>& slot = regions_[lowerName(fullName)];
    if (slot && slot->handle != handle) {
        // Known under another spelling: the region keeps its first handle.
        simVpi().vpi_free_object(handle);
    }
    if (!slot) {
        slot = std::make_unique<Region>();
        slot->handle = handle;
        slot->fullName = fullName;
        slot->name = fullName.substr(fullName.rfind('/') + 1);
    }
    return slot.get();
}

Region* Design::top() {
    if (topSearched_) {
        return top_;
    }
    topSearched_ = true;
    const SimVpi& sim = simVpi();
    vpiHandle tops = sim.vpi_iterate(vpiModule, nullptr);
    if (!tops) {
        return nullptr;
    }
    // Scanned to its end, where GHDL frees the iterator itself (freeing it again would crash).
    vpiHandle first = sim.vpi_scan(tops);
    while (first && sim.vpi_scan(tops)) {
    }
    if (first) {
        top_ = regionOf(first, "/" + stringOf(vpiName, first));
    }
    return top_;
}

Region* Design::findRegion(const std::string& path) {
    Region* root = top();
    std::vector<std::string> parts = split(path);
    if (!root || parts.empty()) {
        return nullptr;
    }
    if (lowerName(parts.front()) != lowerName(root->name)) {
        parts.insert(parts.begin(), root->name);
    }
    if (parts.size() == 1) {
        return root;
    }
    std::string dotted = root->name;
    std::string slashed = root->fullName;
    for (size_t i = 1; i < parts.size(); ++i) {
        dotted += "." + parts[i];
        slashed += "/" + parts[i];
    }
    auto known = regions_.find(lowerName(slashed));
    if (known != regions_.end()) {
        return known->second.get();
    }
    const SimVpi& sim = simVpi();
    vpiHandle handle = sim.vpi_handle_by_name(const_cast<PLI_BYTE8*>(dotted.c_str()), nullptr);
    if (!handle) {
        return nullptr;
    }
    if (sim.vpi_get(vpiType, handle) != vpiModule) {
        sim.vpi_free_object(handle);
        return nullptr;
    }
    // GHDL's own spelling of the path, so that every spelling names one region.
    std::string own = stringOf(vpiFullName, handle);
    std::replace(own.begin(), own.end(), '.', '/');
    return regionOf(handle, "/" + own);
}

void Design::scan(Region& region) {
    if (region.scanned) {
        return;
    }
    region.scanned = true;
    const SimVpi& sim = simVpi();
    vpiHandle nets = sim.vpi_iterate(vpiNet, region.handle);
    if (!nets) {
        return;
    }
    // Ports come first, in declaration order, then the internal signals. Ports of types that GHDL
    // cannot reach (real, time, records, arrays of vectors) are not in the list at all.
    while (vpiHandle net = sim.vpi_scan(nets)) {
        auto signal = std::make_unique<Signal>();
        signal->region = &region;
        signal->handle = net;
        signal->name = stringOf(vpiName, net);
        const PLI_INT32 direction = sim.vpi_get(vpiDirection, net);
        signal->mode = direction >= kFliModeIn && direction <= kFliModeInout ? direction : 0;
        signal->size = sim.vpi_get(vpiSize, net);
        if (sim.vpi_get(kVpiVector, net) == 1) {
            auto array = std::make_unique<Type>();
            array->kind = kFliArray;
            array->element = &stdLogicType();
            array->left = rangeBound(net, kVpiLeftRange);
            array->right = rangeBound(net, kVpiRightRange);
            array->low = std::min(array->left, array->right);
            array->high = std::max(array->left, array->right);
            array->length = signal->size;
            signal->ownType = std::move(array);
            signal->type = signal->ownType.get();
        } else if (signal->size == 1) {
            signal->type = &stdLogicType();
        } else if (signal->size == 8) {
            signal->type = &characterType();
        } else if (signal->size == 32) {
            signal->type = &integerType();
        } else {
            signal->type = &unsupportedType();
        }
        region.signals.push_back(std::move(signal));
    }
}

Signal* Design::findSignal(const std::string& path) {
    std::string regionPath;
    std::string name;
    if (!splitSignalPath(path, "/.", regionPath, name)) {
        return nullptr;
    }
    Region* region = regionPath.empty() ? top() : findRegion(regionPath);
    if (!region) {
        return nullptr;
    }
    scan(*region);
    return signalNamed(*region, name);
}

Signal* Design::firstSignal(Region* region) {
    if (region) {
        scan(*region);
    }
    return walk_.first(region);
}

Signal* Design::nextSignal() {
    return walk_.next();
}

}  // namespace numeko::ghdl
