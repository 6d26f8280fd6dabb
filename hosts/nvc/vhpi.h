// Our own declarations of the VHPI that the NVC plugin uses, written from what it needs: the value
// and callback structures, the numbers of the relations, properties, formats and callback reasons,
// and the functions, which the plugin finds by name in the running simulator and links nothing of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace numeko::nvc {

using VhpiHandle = uint32_t*;

// A time or physical value: high word first.
struct VhpiTime {
    int32_t high;
    uint32_t low;
};

struct VhpiValue {
    int format;
    size_t bufSize;
    int32_t numElems;
    VhpiTime unit;
    union {
        uint32_t enumv, *enumvs;
        uint8_t smallenumv, *smallenumvs;
        int32_t intg, *intgs;
        int64_t longintg, *longintgs;
        double real, *reals;
        VhpiTime phys, *physs;
        unsigned char ch, *str;
        void *ptr, **ptrs;
    } value;
};

struct VhpiCbData {
    int32_t reason;
    void (*routine)(const VhpiCbData* data);
    VhpiHandle obj;
    VhpiTime* time;
    VhpiValue* value;
    void* userData;
};

enum VhpiKind {
    kVhpiBlockStmtK = 1017,
    kVhpiCompInstStmtK = 1024,
    kVhpiArrayTypeDeclK = 1009,
    kVhpiEnumTypeDeclK = 1041,
    kVhpiFloatTypeDeclK = 1047,
    kVhpiForGenerateK = 1048,
    kVhpiIfGenerateK = 1056,
    kVhpiIntTypeDeclK = 1062,
    kVhpiPhysTypeDeclK = 1078,
    kVhpiRecordTypeDeclK = 1087,
    kVhpiRootInstK = 1090,
    kVhpiSubtypeDeclK = 1101,
};

enum VhpiRelation {
    kVhpiBaseType = 1306,
    kVhpiRootInst = 1361,
    kVhpiTool = 1371,
    kVhpiType = 1372,
    kVhpiElemType = 1380,
    kVhpiArgvs = 1502,
    kVhpiConstraints = 1516,
    kVhpiEnumLiterals = 1527,
    kVhpiIndexedNames = 1532,
    kVhpiPortDecls = 1539,
    kVhpiSigDecls = 1546,
};

enum VhpiProperty {
    kVhpiKindP = 1043,
    kVhpiLeftBoundP = 1044,
    kVhpiModeP = 1049,
    kVhpiRightBoundP = 1063,
    kVhpiSizeP = 1065,
    kVhpiFullNameP = 1306,
    kVhpiNameP = 1313,
    kVhpiStrValP = 1315,
};

enum VhpiMode { kVhpiInMode = 1001, kVhpiOutMode, kVhpiInoutMode, kVhpiBufferMode };

enum VhpiFormat {
    kVhpiEnumVal = 5,
    kVhpiIntVal = 6,
    kVhpiLogicVal = 7,
    kVhpiRealVal = 8,
    kVhpiStrVal = 9,
    kVhpiCharVal = 10,
    kVhpiTimeVal = 11,
    kVhpiPhysVal = 12,
    kVhpiObjTypeVal = 13,
    kVhpiEnumVecVal = 15,
    kVhpiIntVecVal = 16,
    kVhpiLogicVecVal = 17,
    kVhpiRealVecVal = 18,
    kVhpiTimeVecVal = 19,
    kVhpiPhysVecVal = 20,
    kVhpiSmallEnumVal = 23,
    kVhpiSmallEnumVecVal = 24,
    kVhpiLongIntVal = 25,
};

enum VhpiPutMode { kVhpiDepositPropagate = 1, kVhpiForcePropagate = 3 };

enum VhpiReason {
    kVhpiCbValueChange = 1001,
    kVhpiCbAfterDelay = 1010,
    kVhpiCbRepNextTimeStep = 1013,
    kVhpiCbStartOfSimulation = 1034,
    kVhpiCbEndOfSimulation = 1035,
};

constexpr int32_t kVhpiReturnCb = 1;
constexpr int kVhpiFinish = 1;

// The simulator's functions; null where it has none.
struct Vhpi {
    VhpiHandle (*vhpi_handle)(int relation, VhpiHandle reference) = nullptr;
    VhpiHandle (*vhpi_handle_by_name)(const char* name, VhpiHandle scope) = nullptr;
    VhpiHandle (*vhpi_iterator)(int relation, VhpiHandle reference) = nullptr;
    VhpiHandle (*vhpi_scan)(VhpiHandle iterator) = nullptr;
    int32_t (*vhpi_get)(int property, VhpiHandle object) = nullptr;
    const unsigned char* (*vhpi_get_str)(int property, VhpiHandle object) = nullptr;
    int (*vhpi_get_value)(VhpiHandle object, VhpiValue* value) = nullptr;
    int (*vhpi_put_value)(VhpiHandle object, VhpiValue* value, int mode) = nullptr;
    VhpiHandle (*vhpi_register_cb)(VhpiCbData* data, int32_t flags) = nullptr;
    int (*vhpi_remove_cb)(VhpiHandle callback) = nullptr;
    int (*vhpi_release_handle)(VhpiHandle object) = nullptr;
    void (*vhpi_get_time)(VhpiTime* time, long* cycles) = nullptr;
    int (*vhpi_control)(int command, ...) = nullptr;

    // True when every function the plugin needs was found.
    bool complete() const;
};

// Looked up once, on first use.
const Vhpi& vhpi();

// The text of a string property, copied (the simulator may reuse its buffer); empty for none.
std::string vhpiText(int property, VhpiHandle object);

// The simulation time in femtoseconds, NVC's one resolution.
int64_t vhpiNow();

// Registers a callback; the handle when returnHandle, else null.
VhpiHandle registerCallback(int32_t reason, void (*routine)(const VhpiCbData*), void* userData,
                            VhpiHandle object = nullptr, const int64_t* delay = nullptr,
                            bool returnHandle = false);

}  // namespace numeko::nvc
