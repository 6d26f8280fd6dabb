// The FLI entries that every VHDL host answers the same way from its own model of the design:
// regions, signals, names, types, values read, time and processes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hdl/fli.h"
#include "hdl/host_services.h"

namespace numeko {

// A copy the binding gives back through mti_VsimFree; null when memory is out.
char* fliCopyText(const std::string& text);

// Model names the host's Design, Region, Signal, Type and Processes, and gives
//   int32_t scalarValue(Signal&), size_t valueBytes(Signal&), void readValue(Signal&, void*),
//   int64_t now() (in the host's ticks), int resolution(), char** literals(const Type&)
//   and typeAsked(Signal&), which the host may use to learn what the binding watches.
// The host installs mti_SetSignalValue itself: what a write must take care of differs.
template <class Model>
class FliModelEntries {
    using Design = typename Model::Design;
    using Region = typename Model::Region;
    using Signal = typename Model::Signal;
    using Type = typename Model::Type;
    using Processes = typename Model::Processes;

  public:
    // Overwrites only the entries listed here, so call it after the table is cleared and before
    // the library's load entry reads it, as ensureStarted does; mti_SetSignalValue and every other
    // entry keep whatever they held.
    static void install(HostServices& host) {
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
        host.mti_NowIndirect = nowIndirect;
        host.mti_GetResolutionLimit = getResolutionLimit;
        host.mti_CreateProcess = createProcess;
        host.mti_Sensitize = sensitize;
        host.mti_Desensitize = desensitize;
        host.mti_ScheduleWakeup64 = scheduleWakeup64;
    }

    // Each FLI id is a pointer to the model's own object, cast back and forth with no lookup. This
    // conversion is public so that the host's code can map an id back too.
    static Signal* signal(FliSignalId id) { return reinterpret_cast<Signal*>(id); }

  private:
    static Region* region(FliRegionId id) { return reinterpret_cast<Region*>(id); }
    static const Type* type(FliTypeId id) { return reinterpret_cast<const Type*>(id); }
    static FliRegionId regionId(Region* r) { return reinterpret_cast<FliRegionId>(r); }
    static FliSignalId signalId(Signal* s) { return reinterpret_cast<FliSignalId>(s); }
    static FliTypeId typeId(const Type* t) {
        return reinterpret_cast<FliTypeId>(const_cast<Type*>(t));
    }

    static FliRegionId getTopRegion() { return regionId(Design::instance().top()); }

    // Any non-null region is reported as a VHDL architecture, and a null id gives 0.
    static int getRegionKind(FliRegionId id) { return id ? kFliRegionVhdlArch : 0; }

    // Lower regions are never reported, so every walk down the hierarchy from a region ends at
    // once.
    static FliRegionId firstLowerRegion(FliRegionId) { return nullptr; }

    static FliRegionId findRegion(const char* path) {
        return path ? regionId(Design::instance().findRegion(path)) : nullptr;
    }

    static FliSignalId findSignal(const char* path) {
        return path ? signalId(Design::instance().findSignal(path)) : nullptr;
    }

    // Returns a pointer into the model's stored name, not a copy, so the caller must not free it.
    // getRegionFullName instead hands out a malloc'd copy for vsimFree.
    static char* getRegionName(FliRegionId id) { return id ? &region(id)->name[0] : nullptr; }

    static char* getSignalName(FliSignalId id) { return id ? &signal(id)->name[0] : nullptr; }

    static FliRegionId getSignalRegion(FliSignalId id) {
        return id ? regionId(signal(id)->region) : nullptr;
    }

    static char* getRegionFullName(FliRegionId id) {
        return id ? fliCopyText(region(id)->fullName) : nullptr;
    }

    // There are three outcomes: a null id gives null; a null buffer gives a malloc'd copy;
    // otherwise the name is copied into the buffer when it fits. For example, "clk" needs 4 bytes,
    // so a length of 3 gives null and a length of 4 returns the buffer.
    static char* getSignalNameIndirect(FliSignalId id, char* buffer, int length) {
        if (!id) {
            return nullptr;
        }
        const std::string& name = signal(id)->name;
        if (!buffer) {
            return fliCopyText(name);
        }
        // The check on a length of 0 or less comes first, so that a negative length never reaches
        // the size_t conversion and wraps to a huge size.
        if (length <= 0 || name.size() + 1 > size_t(length)) {
            return nullptr;
        }
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return buffer;
    }

    // Every text or buffer these entries allocate comes from malloc, through fliCopyText or
    // getArraySignalValue, so free matches them.
    static void vsimFree(void* pointer) { std::free(pointer); }

    // nextSignal takes no argument, so the walk's position lives in Design. firstSignal must start
    // each walk, and a new walk replaces the previous one.
    static FliSignalId firstSignal(FliRegionId id) {
        return signalId(Design::instance().firstSignal(id ? region(id) : nullptr));
    }

    static FliSignalId nextSignal() { return signalId(Design::instance().nextSignal()); }

    static int getSignalMode(FliSignalId id) { return id ? signal(id)->mode : 0; }

    static FliTypeId getSignalType(FliSignalId id) {
        if (!id) {
            return nullptr;
        }
        // Model::typeAsked runs before the type is returned, which lets the host learn which
        // signals the binding inspects.
        Model::typeAsked(*signal(id));
        return typeId(signal(id)->type);
    }

    // A null id gives -1 rather than 0, unlike the tick entries.
    static int getTypeKind(FliTypeId id) { return id ? type(id)->kind : -1; }

    static FliTypeId getArrayElementType(FliTypeId id) {
        return id ? typeId(type(id)->element) : nullptr;
    }

    static char** getEnumValues(FliTypeId id) { return id ? Model::literals(*type(id)) : nullptr; }

    static int tickLeft(FliTypeId id) { return id ? type(id)->left : 0; }
    static int tickRight(FliTypeId id) { return id ? type(id)->right : 0; }
    static int tickLow(FliTypeId id) { return id ? type(id)->low : 0; }
    static int tickHigh(FliTypeId id) { return id ? type(id)->high : 0; }
    static int tickLength(FliTypeId id) { return id ? type(id)->length : 0; }

    static int32_t getSignalValue(FliSignalId id) {
        return id ? Model::scalarValue(*signal(id)) : 0;
    }

    // With a buffer supplied, the value is written there. With none, a buffer of valueBytes is
    // allocated, at least 1 byte so that a zero-size value still yields a non-null result; the
    // caller releases it with mti_VsimFree.
    static void* getArraySignalValue(FliSignalId id, void* buffer) {
        if (!id) {
            return nullptr;
        }
        if (!buffer) {
            const size_t bytes = Model::valueBytes(*signal(id));
            buffer = std::malloc(bytes > 0 ? bytes : 1);
            if (!buffer) {
                return nullptr;
            }
        }
        Model::readValue(*signal(id), buffer);
        return buffer;
    }

    // Splits the 64-bit tick count into two 32-bit halves; for example, 0x100000005 gives low 5
    // and high 1. With a null argument the result goes into one static, which the next such call
    // overwrites.
    static FliTime64* nowIndirect(FliTime64* time) {
        static FliTime64 shared;
        FliTime64* out = time ? time : &shared;
        const uint64_t now = uint64_t(Model::now());
        out->low = uint32_t(now);
        out->high = int32_t(uint32_t(now >> 32));
        return out;
    }

    static int getResolutionLimit() { return Model::resolution(); }

    // The process name is ignored.
    static FliProcessId createProcess(const char*, FliProcessFunction function, void* parameter) {
        return Processes::instance().create(function, parameter);
    }

    // The third argument is ignored, and a null process or signal does nothing.
    static void sensitize(FliProcessId process, FliSignalId id, int) {
        if (process && id) {
            Processes::instance().sensitize(process, *signal(id));
        }
    }

    static void desensitize(FliProcessId process) { Processes::instance().desensitize(process); }

    // Process and delay are passed on to Processes as given, with no null check here.
    static void scheduleWakeup64(FliProcessId process, int64_t delay) {
        Processes::instance().scheduleWakeup(process, delay);
    }
};

}  // namespace numeko
