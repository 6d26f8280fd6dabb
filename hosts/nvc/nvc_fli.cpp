// The FLI entries over NVC: thin translations onto the design view, values and processes.
#include "nvc_fli.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hdl/host_services.h"
#include "host_output.h"
#include "nvc_design.h"
#include "nvc_processes.h"
#include "nvc_values.h"

namespace numeko {

namespace {

using nvc::Design;
using nvc::Region;
using nvc::Signal;
using nvc::Type;

// NVC counts time in femtoseconds, whatever the design.
constexpr int kResolution = -15;

Region* region(FliRegionId id) {
    return reinterpret_cast<Region*>(id);
}
Signal* signal(FliSignalId id) {
    return reinterpret_cast<Signal*>(id);
}
const Type* type(FliTypeId id) {
    return reinterpret_cast<const Type*>(id);
}
FliRegionId regionId(Region* r) {
    return reinterpret_cast<FliRegionId>(r);
}
FliSignalId signalId(Signal* s) {
    return reinterpret_cast<FliSignalId>(s);
}
FliTypeId typeId(const Type* t) {
    return reinterpret_cast<FliTypeId>(const_cast<Type*>(t));
}

char* copyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

FliRegionId getTopRegion() {
    return regionId(Design::instance().top());
}

int getRegionKind(FliRegionId id) {
    return id ? kFliRegionVhdlArch : 0;
}

FliRegionId firstLowerRegion(FliRegionId) {
    return nullptr;
}

FliRegionId findRegion(const char* path) {
    return path ? regionId(Design::instance().findRegion(path)) : nullptr;
}

FliSignalId findSignal(const char* path) {
    return path ? signalId(Design::instance().findSignal(path)) : nullptr;
}

char* getRegionName(FliRegionId id) {
    return id ? &region(id)->name[0] : nullptr;
}

char* getSignalName(FliSignalId id) {
    return id ? &signal(id)->name[0] : nullptr;
}

FliRegionId getSignalRegion(FliSignalId id) {
    return id ? regionId(signal(id)->region) : nullptr;
}

char* getRegionFullName(FliRegionId id) {
    return id ? copyText(region(id)->fullName) : nullptr;
}

char* getSignalNameIndirect(FliSignalId id, char* buffer, int length) {
    if (!id) {
        return nullptr;
    }
    const std::string& name = signal(id)->name;
    if (!buffer) {
        return copyText(name);
    }
    if (length <= 0 || name.size() + 1 > size_t(length)) {
        return nullptr;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return buffer;
}

void vsimFree(void* pointer) {
    std::free(pointer);
}

FliSignalId firstSignal(FliRegionId id) {
    return signalId(Design::instance().firstSignal(id ? region(id) : nullptr));
}

FliSignalId nextSignal() {
    return signalId(Design::instance().nextSignal());
}

int getSignalMode(FliSignalId id) {
    return id ? signal(id)->mode : 0;
}

FliTypeId getSignalType(FliSignalId id) {
    return id ? typeId(signal(id)->type) : nullptr;
}

int getTypeKind(FliTypeId id) {
    return id ? type(id)->kind : -1;
}

FliTypeId getArrayElementType(FliTypeId id) {
    return id ? typeId(type(id)->element) : nullptr;
}

char** getEnumValues(FliTypeId id) {
    if (!id || type(id)->literals.empty()) {
        return nullptr;
    }
    return const_cast<char**>(type(id)->literals.data());
}

int tickLeft(FliTypeId id) {
    return id ? type(id)->left : 0;
}
int tickRight(FliTypeId id) {
    return id ? type(id)->right : 0;
}
int tickLow(FliTypeId id) {
    return id ? type(id)->low : 0;
}
int tickHigh(FliTypeId id) {
    return id ? type(id)->high : 0;
}
int tickLength(FliTypeId id) {
    return id ? type(id)->length : 0;
}

int32_t getSignalValue(FliSignalId id) {
    return id ? nvc::scalarValue(*signal(id)) : 0;
}

void* getArraySignalValue(FliSignalId id, void* buffer) {
    if (!id) {
        return nullptr;
    }
    if (!buffer) {
        const size_t bytes = nvc::valueBytes(*signal(id));
        buffer = std::malloc(bytes > 0 ? bytes : 1);
        if (!buffer) {
            return nullptr;
        }
    }
    nvc::readValue(*signal(id), buffer);
    return buffer;
}

void setSignalValue(FliSignalId id, intptr_t value) {
    if (!id) {
        return;
    }
    Signal& target = *signal(id);
    const std::string error = nvc::writeValue(target, value);
    if (!error.empty()) {
        const std::string text = "numeko: " + target.region->fullName + "/" + target.name + ": " +
                                 error + "; not driven\n";
        simPrint(text.c_str());
    }
}

FliTime64* nowIndirect(FliTime64* time) {
    static FliTime64 shared;
    FliTime64* out = time ? time : &shared;
    const uint64_t now = uint64_t(nvc::vhpiNow());
    out->low = uint32_t(now);
    out->high = int32_t(uint32_t(now >> 32));
    return out;
}

int getResolutionLimit() {
    return kResolution;
}

FliProcessId createProcess(const char*, FliProcessFunction function, void* parameter) {
    return nvc::Processes::instance().create(function, parameter);
}

void sensitize(FliProcessId process, FliSignalId id, int) {
    if (process && id) {
        nvc::Processes::instance().sensitize(process, *signal(id));
    }
}

void desensitize(FliProcessId process) {
    nvc::Processes::instance().desensitize(process);
}

void scheduleWakeup64(FliProcessId process, int64_t delay) {
    nvc::Processes::instance().scheduleWakeup(process, delay);
}

}  // namespace

void installNvcFli(HostServices& host) {
    host.mti_GetTopRegion = getTopRegion;
    host.mti_GetRegionKind = getRegionKind;
    host.mti_FirstLowerRegion = firstLowerRegion;
    host.mti_FindRegion = findRegion;
    host.mti_FindSignal = findSignal;
    host.mti_GetRegionName = getRegionName;
    host.mti_GetSignalName = getSignalName;
    host.mti_GetSignalRegion = getSignalRegion;
    host.mti_GetRegionFullName = getRegionFullName;
    host.mti_GetSignalNameIndirect = getSignalNameIndirect;
    host.mti_VsimFree = vsimFree;
    host.mti_FirstSignal = firstSignal;
    host.mti_NextSignal = nextSignal;
    host.mti_GetSignalMode = getSignalMode;
    host.mti_GetSignalType = getSignalType;
    host.mti_GetTypeKind = getTypeKind;
    host.mti_GetArrayElementType = getArrayElementType;
    host.mti_GetEnumValues = getEnumValues;
    host.mti_TickLeft = tickLeft;
    host.mti_TickRight = tickRight;
    host.mti_TickLow = tickLow;
    host.mti_TickHigh = tickHigh;
    host.mti_TickLength = tickLength;
    host.mti_GetSignalValue = getSignalValue;
    host.mti_GetArraySignalValue = getArraySignalValue;
    host.mti_SetSignalValue = setSignalValue;
    host.mti_NowIndirect = nowIndirect;
    host.mti_GetResolutionLimit = getResolutionLimit;
    host.mti_CreateProcess = createProcess;
    host.mti_Sensitize = sensitize;
    host.mti_Desensitize = desensitize;
    host.mti_ScheduleWakeup64 = scheduleWakeup64;
}

void stopNvcProcesses() {
    nvc::Processes::instance().stop();
}

}  // namespace numeko
