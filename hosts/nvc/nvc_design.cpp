// nvc::Design: regions, signals and their types over NVC's VHPI.
#include "nvc_design.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "design_paths.h"
#include "hdl/fli.h"

namespace numeko::nvc {

namespace {

// Bounds as VHPI gives them, left then right, so left is the larger one for a downto range.
struct Range {
    int left = 0;
    int right = 0;
};

// The index or value ranges of a type's constraints, outermost first.
std::vector<Range> rangesOf(VhpiHandle type) {
    std::vector<Range> ranges;
    const Vhpi& v = vhpi();
    // A null type or one without constraints gives no ranges; callers then fall back to the base
    // type or a default range.
    VhpiHandle constraints = type ? v.vhpi_iterator(kVhpiConstraints, type) : nullptr;
    if (!constraints) {
        return ranges;
    }
    while (VhpiHandle range = v.vhpi_scan(constraints)) {
        ranges.push_back({v.vhpi_get(kVhpiLeftBoundP, range), v.vhpi_get(kVhpiRightBoundP, range)});
        v.vhpi_release_handle(range);
    }
    return ranges;
}

// Any of slash, colon and dot separates the parts.
std::vector<std::string> split(const std::string& path) {
    return splitPath(path, "/:.");
}

// Only these kinds count as regions; findRegion refuses a handle of any other kind found under the
// same name.
bool isRegionKind(int kind) {
    switch (kind) {
        case kVhpiRootInstK:
        case kVhpiCompInstStmtK:
        case kVhpiBlockStmtK:
        case kVhpiForGenerateK:
        case kVhpiIfGenerateK:
            return true;
        default:
            return false;
    }
}

// A literal as VHDL's 'image writes it: identifiers in lower case, character literals as they are.
std::string literalImage(const std::string& name) {
    // A leading quote marks a character literal and a leading backslash an extended identifier;
    // both keep their case.
    if (!name.empty() && (name[0] == '\'' || name[0] == '\\')) {
        return name;
    }
    return lowerName(name);
}

// Example: left 7, right 0 gives low 0, high 7, length 8. The length is computed in 64 bits so the
// full 32-bit range does not overflow before the check.
void setRange(Type& type, int left, int right) {
    type.left = left;
    type.right = right;
    type.low = std::min(left, right);
    type.high = std::max(left, right);
    const int64_t length = int64_t(type.high) - type.low + 1;
    // A length past the word (integer's own range) reads as 0.
    type.length = length > INT_MAX ? 0 : int(length);
}

// The storage NVC gives the values of an integer type with this base range: the narrowest of
// 8 or 16 bits that holds it, unsigned when nothing is negative.
void setHeldSize(Type& type, int low, int high) {
    // Example: a base range 0 to 255 gives 1 unsigned byte, -1 to 200 gives 2 signed bytes, 0 to
    // 70000 gives 4.
    type.heldUnsigned = low >= 0;
    if (type.heldUnsigned) {
        type.heldBytes = high <= UINT8_MAX ? 1 : high <= UINT16_MAX ? 2 : 4;
    } else {
        type.heldBytes = low >= INT8_MIN && high <= INT8_MAX     ? 1
                         : low >= INT16_MIN && high <= INT16_MAX ? 2
                                                                 : 4;
    }
}

}  // namespace

Design& Design::instance() {
    // Never destroyed: the library may still ask about its handles at unload.
    static Design* design = new Design;
    return *design;
}

Region* Design::regionOf(VhpiHandle handle, const std::string& fullName) {
    // operator[] makes an empty slot for a new name, so lookup and creation share one map access
    // keyed by the lower-case name.
    std::unique_ptr<Region>& slot = regions_[lowerName(fullName)];
    if (slot && slot->handle != handle) {
        // Known under another spelling: the region keeps its first handle.
        vhpi().vhpi_release_handle(handle);
    }
    if (!slot) {
        slot = std::make_unique<Region>();
        slot->handle = handle;
        slot->fullName = fullName;
        // With no slash rfind gives npos, and npos + 1 is 0, so the whole name is kept.
        slot->name = fullName.substr(fullName.rfind('/') + 1);
    }
    return slot.get();
}

Region* Design::top() {
    if (topSearched_) {
        return top_;
    }
    // Set before the lookup, so a design without a root instance is asked only once and top()
    // keeps returning null.
    topSearched_ = true;
    VhpiHandle root = vhpi().vhpi_handle(kVhpiRootInst, nullptr);
    if (root) {
        // Example: a root named TOP gets the full name "/top".
        top_ = regionOf(root, "/" + lowerName(vhpiText(kVhpiNameP, root)));
    }
    return top_;
}

Region* Design::findRegion(const std::string& path) {
    Region* root = top();
    std::vector<std::string> parts = split(path);
    if (!root || parts.empty()) {
        return nullptr;
    }
    // A path whose first part is not the top's name gets the top's name put in front.
    if (lowerName(parts.front()) != lowerName(root->name)) {
        parts.insert(parts.begin(), root->name);
    }
    if (parts.size() == 1) {
        return root;
    }
    // Two spellings are built: own in colon form for vhpi_handle_by_name, slashed as the
    // lower-case key of regions_. Example: "top.U1" gives ":top:U1" and "/top/u1".
    std::string own = ":" + root->name;
    std::string slashed = root->fullName;
    for (size_t i = 1; i < parts.size(); ++i) {
        own += ":" + parts[i];
        slashed += "/" + lowerName(parts[i]);
    }
    auto known = regions_.find(lowerName(slashed));
    if (known != regions_.end()) {
        return known->second.get();
    }
    const Vhpi& v = vhpi();
    VhpiHandle handle = v.vhpi_handle_by_name(own.c_str(), nullptr);
    if (!handle) {
        return nullptr;
    }
    // The handle is released here because no Region takes it over.
    if (!isRegionKind(v.vhpi_get(kVhpiKindP, handle))) {
        v.vhpi_release_handle(handle);
        return nullptr;
    }
    return regionOf(handle, slashed);
}

// Each Type stays in types_ for the Design's life, so pointers to it stay valid as the vector
// grows.
Type* Design::newType() {
    types_.push_back(std::make_unique<Type>());
    return types_.back().get();
}

const Type* Design::makeArray(VhpiHandle type, VhpiHandle base) {
    const Vhpi& v = vhpi();
    VhpiHandle element = v.vhpi_handle(kVhpiElemType, type);
    // A subtype may carry neither its element type nor its constraints; each is then taken from
    // the base array type.
    if (!element && base != type) {
        element = v.vhpi_handle(kVhpiElemType, base);
    }
    std::vector<Range> ranges = rangesOf(type);
    if (ranges.empty() && base != type) {
        ranges = rangesOf(base);
    }
    const Type* inner = element ? makeType(element) : nullptr;
    if (!inner || ranges.empty()) {
        // A Type of kind -1, which the binding cannot present.
        return newType();  // nothing the binding can use
    }
    const bool elementIsArray = inner->kind == kFliArray;
    Type* array = nullptr;
    // Built from the innermost range outward, so the Type returned is the outermost dimension.
    // Example: (0 to 3, 7 downto 0) gives length 4 with elements of length 8.
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        array = newType();
        array->kind = kFliArray;
        array->element = inner;
        setRange(*array, range->left, range->right);
        inner = array;
    }
    // Only the outermost level records these; collectPieces reads them from the signal's own type.
    array->dimensions = int(ranges.size());
    array->elementIsArray = elementIsArray;
    return array;
}

const Type* Design::makeType(VhpiHandle type) {
    const Vhpi& v = vhpi();
    int kind = v.vhpi_get(kVhpiKindP, type);
    VhpiHandle base = type;
    // A subtype's kind comes from its base type, while its own constraints are still read first
    // below.
    if (kind == kVhpiSubtypeDeclK) {
        base = v.vhpi_handle(kVhpiBaseType, type);
        kind = base ? v.vhpi_get(kVhpiKindP, base) : -1;
    }
    if (kind == kVhpiArrayTypeDeclK) {
        return makeArray(type, base);
    }
    Type* made = newType();
    switch (kind) {
        case kVhpiEnumTypeDeclK: {
            made->kind = kFliEnum;
            if (VhpiHandle literals = v.vhpi_iterator(kVhpiEnumLiterals, base)) {
                while (VhpiHandle literal = v.vhpi_scan(literals)) {
                    made->images.push_back(literalImage(vhpiText(kVhpiNameP, literal)));
                    v.vhpi_release_handle(literal);
                }
            }
            // Pointers are taken only once images is complete, since growing the vector could move
            // the strings.
            for (std::string& image : made->images) {
                made->literals.push_back(&image[0]);
            }
            const int count = int(made->images.size());
            // A subtype's constraint narrows the range; otherwise it covers every position, 0 to
            // count - 1.
            std::vector<Range> ranges = base != type ? rangesOf(type) : std::vector<Range>{};
            if (ranges.empty()) {
                setRange(*made, 0, count - 1);
            } else {
                setRange(*made, ranges[0].left, ranges[0].right);
            }
            made->scalarBytes = count <= 256 ? 1 : 4;
            break;
        }
        case kVhpiIntTypeDeclK: {
            made->kind = kFliInteger;
            std::vector<Range> ranges = rangesOf(type);
            if (ranges.empty()) {
                ranges = rangesOf(base);
            }
            // No constraint on either type gives the whole 32-bit range, whose length setRange
            // records as 0.
            if (ranges.empty()) {
                setRange(*made, INT_MIN, INT_MAX);
            } else {
                setRange(*made, ranges[0].left, ranges[0].right);
            }
            made->scalarBytes = 4;
            // The held size comes from the base range; for a type that is its own base, its ranges
            // already are the base's.
            std::vector<Range> baseRanges = base != type ? rangesOf(base) : ranges;
            if (!baseRanges.empty()) {
                setHeldSize(*made, std::min(baseRanges[0].left, baseRanges[0].right),
                            std::max(baseRanges[0].left, baseRanges[0].right));
            }
            break;
        }
        case kVhpiFloatTypeDeclK:
            made->kind = kFliReal;
            made->scalarBytes = 8;
            break;
        case kVhpiPhysTypeDeclK:
            // Only the physical type named time gets an 8-byte layout; other physical types and
            // records keep scalarBytes 0, which gives their signals no scalars.
            if (lowerName(vhpiText(kVhpiNameP, base)) == "time") {
                made->kind = kFliTime;
                made->scalarBytes = 8;
            } else {
                made->kind = kFliPhysical;
            }
            break;
        case kVhpiRecordTypeDeclK:
            made->kind = kFliRecord;
            break;
        default:
            break;
    }
    return made;
}

void Design::addSignal(Region& region, VhpiHandle handle, bool isPort) {
    const Vhpi& v = vhpi();
    auto signal = std::make_unique<Signal>();
    signal->region = &region;
    signal->handle = handle;
    signal->name = lowerName(vhpiText(kVhpiNameP, handle));
    if (isPort) {
        switch (v.vhpi_get(kVhpiModeP, handle)) {
            case kVhpiInMode:
                signal->mode = kFliModeIn;
                break;
            case kVhpiOutMode:
            // Buffer ports count as outputs.
            case kVhpiBufferMode:
                signal->mode = kFliModeOut;
                break;
            case kVhpiInoutMode:
                signal->mode = kFliModeInout;
                break;
            default:
                // Any other mode leaves 0, as for an internal signal.
                break;
        }
    }
    VhpiHandle type = v.vhpi_handle(kVhpiType, handle);
    // A signal without a type handle gets a Type of kind -1.
    signal->type = type ? makeType(type) : newType();
    const Type* scalar = signal->type;
    size_t scalars = 1;
    while (scalar->kind == kFliArray) {
        // The scalar count is the product of every level's length. Example: 4 by 8 gives 32; any
        // level of length 0 makes it 0.
        scalars *= size_t(std::max(scalar->length, 0));
        scalar = scalar->element;
    }
    signal->scalar = scalar;
    // A scalar type without an FLI layout gives the signal 0 scalars, so pieces() never asks VHPI
    // about it.
    signal->scalars = scalar->scalarBytes > 0 ? scalars : 0;
    region.signals.push_back(std::move(signal));
}

void Design::scan(Region& region) {
    // Each region is read once; later calls keep the list built first.
    if (region.scanned) {
        return;
    }
    region.scanned = true;
    const Vhpi& v = vhpi();
    // Ports first, in declaration order, then the internal signals.
    for (int relation : {int(kVhpiPortDecls), int(kVhpiSigDecls)}) {
        VhpiHandle list = v.vhpi_iterator(relation, region.handle);
        if (!list) {
            continue;
        }
        while (VhpiHandle object = v.vhpi_scan(list)) {
            addSignal(region, object, relation == kVhpiPortDecls);
        }
    }
}

Signal* Design::findSignal(const std::string& path) {
    std::string regionPath;
    std::string name;
    if (!splitSignalPath(path, "/:.", regionPath, name)) {
        return nullptr;
    }
    Region* region = regionPath.empty() ? top() : findRegion(regionPath);
    if (!region) {
        return nullptr;
    }
    // Signals are loaded on demand, so the first lookup in a region is what reads them.
    scan(*region);
    return signalNamed(*region, name);
}

Signal* Design::firstSignal(Region* region) {
    if (region) {
        scan(*region);
    }
    // The region is scanned first so walk_ has its signals to step through; a null region goes to
    // walk_ unscanned.
    return walk_.first(region);
}

Signal* Design::nextSignal() {
    return walk_.next();
}

void Design::collectPieces(VhpiHandle handle, const Type& type, std::vector<Piece>& into) {
    const Vhpi& v = vhpi();
    // Arrays of arrays are split: step down dimensions levels to the element type, then treat each
    // indexed name as pieces of its own.
    if (type.kind == kFliArray && type.elementIsArray) {
        const Type* element = &type;
        for (int level = 0; level < type.dimensions && element; ++level) {
            element = element->element;
        }
        VhpiHandle elements = element ? v.vhpi_iterator(kVhpiIndexedNames, handle) : nullptr;
        if (elements) {
            while (VhpiHandle item = v.vhpi_scan(elements)) {
                collectPieces(item, *element, into);
            }
        }
        return;
    }
    VhpiValue probe{};
    probe.format = kVhpiObjTypeVal;
    // A buffer too small for anything: a vector's read only says how much it needs.
    unsigned char none[8] = {};
    probe.value.str = none;
    // Only a handle whose probe read succeeds becomes a piece, with the format VHPI wrote back and
    // the handle's size as its count, a negative size reading as 0.
    if (v.vhpi_get_value(handle, &probe) >= 0) {
        into.push_back({handle, probe.format, size_t(std::max(v.vhpi_get(kVhpiSizeP, handle), 0))});
    }
}

const std::vector<Piece>& Design::pieces(Signal& signal) {
    if (!signal.piecesKnown) {
        signal.piecesKnown = true;
        // Pieces are looked for once, even when none are found.
        if (signal.scalars > 0) {
            collectPieces(signal.handle, *signal.type, signal.pieces);
        }
    }
    return signal.pieces;
}

}  // namespace numeko::nvc
