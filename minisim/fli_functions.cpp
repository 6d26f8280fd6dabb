// The FLI functions over the one simulator. They never throw: absence is null or 0, and a bad
// request is reported on standard error and ignored.
#include "fli_functions.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "simulator.h"
#include "value_text.h"

using numeko::TextException;

using minisim::Process;
using minisim::Region;
using minisim::Signal;
using minisim::SimType;
using minisim::Simulator;

namespace {

Simulator& sim() {
    return Simulator::instance();
}

// FLI ids are the model's own pointers reinterpreted; no table or check stands between an id and
// the object.
Region* region(FliRegionId id) {
    return reinterpret_cast<Region*>(id);
}
Signal* signal(FliSignalId id) {
    return reinterpret_cast<Signal*>(id);
}
SimType* type(FliTypeId id) {
    return reinterpret_cast<SimType*>(id);
}
Process* process(FliProcessId id) {
    return reinterpret_cast<Process*>(id);
}

// Returns a malloc'd copy for the caller to release with mti_VsimFree, which calls free; returns
// null when allocation fails.
char* copyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

void warn(const char* function, const std::string& what) {
    std::fprintf(stderr, "minisim: %s: %s\n", function, what.c_str());
}

// Enumerations and integers are the kinds whose scalar values travel as a word rather than through
// a buffer.
bool isWord(const SimType& t) {
    return t.kind() == kFliEnum || t.kind() == kFliInteger;
}

// With no buffer given, allocates one of the value's size for the caller to free, at least 1 byte
// so that an empty value still yields non-null. A caller's buffer must hold the whole value.
void* copyValue(Signal* s, void* buffer) {
    if (!s) {
        return nullptr;
    }
    if (!buffer) {
        buffer = std::malloc(s->value.empty() ? 1 : s->value.size());
        if (!buffer) {
            return nullptr;
        }
    }
    if (!s->value.empty()) {
        std::memcpy(buffer, s->value.data(), s->value.size());
    }
    return buffer;
}

}  // namespace

extern "C" {

// There is nothing to set up, since every call reaches the simulator instance through sim().
void mti_initialize_fli(int) {}

int mti_IsFirstInit(void) {
    return sim().firstInit() ? 1 : 0;
}

void mti_KeepLoaded(void) {
    sim().keepLoaded();
}

void mti_AddCommand(const char* name, FliCommandHandler handler) {
    sim().addForeignCommand(name, handler);
}

void mti_AddRestartCB(FliCallback routine, void* parameter) {
    sim().addRestartCallback(routine, parameter);
}

void mti_AddQuitCB(FliCallback routine, void* parameter) {
    sim().addQuitCallback(routine, parameter);
}

FliRegionId mti_GetTopRegion(void) {
    return reinterpret_cast<FliRegionId>(sim().design().top());
}

int mti_GetRegionKind(FliRegionId id) {
    // Null ids are answered here and in the other getters with 0 or null rather than followed.
    return id ? region(id)->kind : 0;
}

FliRegionId mti_FirstLowerRegion(FliRegionId id) {
    if (!id || region(id)->children.empty()) {
        return nullptr;
    }
    // Returns the first child only, and null for a region with no children.
    return reinterpret_cast<FliRegionId>(region(id)->children.front().get());
}

FliRegionId mti_FindRegion(const char* path) {
    return path ? reinterpret_cast<FliRegionId>(sim().design().findRegion(path)) : nullptr;
}

FliSignalId mti_FindSignal(const char* path) {
    return path ? reinterpret_cast<FliSignalId>(sim().design().findSignal(path)) : nullptr;
}

char* mti_GetRegionName(FliRegionId id) {
    // Returns the stored name itself, not a copy, so the caller must not free it, unlike the
    // result of mti_GetRegionFullName.
    return id ? region(id)->name.data() : nullptr;
}

char* mti_GetSignalName(FliSignalId id) {
    return id ? signal(id)->name.data() : nullptr;
}

FliRegionId mti_GetSignalRegion(FliSignalId id) {
    return id ? reinterpret_cast<FliRegionId>(signal(id)->region) : nullptr;
}

char* mti_GetRegionFullName(FliRegionId id) {
    return id ? copyText(region(id)->fullName) : nullptr;
}

char* mti_GetSignalNameIndirect(FliSignalId id, char* buffer, int length) {
    if (!id) {
        return nullptr;
    }
    const std::string& name = signal(id)->name;
    if (!buffer) {
        return copyText(name);
    }
    // The length must cover the terminator: "clk" needs at least 4, otherwise the result is null
    // and the buffer is left untouched.
    if (length <= 0 || name.size() + 1 > static_cast<size_t>(length)) {
        return nullptr;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return buffer;
}

void mti_VsimFree(void* pointer) {
    std::free(pointer);
}

FliSignalId mti_FirstSignal(FliRegionId id) {
    // Starts an iteration whose position is kept in the simulator, so mti_NextSignal continues
    // from the most recent mti_FirstSignal.
    return reinterpret_cast<FliSignalId>(id ? sim().firstSignal(region(id)) : nullptr);
}

FliSignalId mti_NextSignal(void) {
    return reinterpret_cast<FliSignalId>(sim().nextSignal());
}

int mti_GetSignalMode(FliSignalId id) {
    return id ? signal(id)->mode : 0;
}

FliTypeId mti_GetSignalType(FliSignalId id) {
    return id ? reinterpret_cast<FliTypeId>(signal(id)->type) : nullptr;
}

int mti_GetTypeKind(FliTypeId id) {
    return id ? type(id)->kind() : -1;
}

FliTypeId mti_GetArrayElementType(FliTypeId id) {
    if (!id || !type(id)->isArray()) {
        return nullptr;
    }
    return reinterpret_cast<FliTypeId>(const_cast<SimType*>(type(id)->element()));
}

char** mti_GetEnumValues(FliTypeId id) {
    return id && type(id)->kind() == kFliEnum ? type(id)->literalArray() : nullptr;
}

int mti_TickLeft(FliTypeId id) {
    return id ? type(id)->left() : 0;
}
int mti_TickRight(FliTypeId id) {
    return id ? type(id)->right() : 0;
}
int mti_TickLow(FliTypeId id) {
    return id ? type(id)->low() : 0;
}
int mti_TickHigh(FliTypeId id) {
    return id ? type(id)->high() : 0;
}
int mti_TickLength(FliTypeId id) {
    return id ? type(id)->length() : 0;
}

int32_t mti_GetSignalValue(FliSignalId id) {
    // Only enumeration and integer signals answer here; others read 0 and need the buffer calls
    // below.
    if (!id || !isWord(*signal(id)->type)) {
        return 0;
    }
    return minisim::readScalarWord(*signal(id)->type, signal(id)->value.data());
}

void* mti_GetArraySignalValue(FliSignalId id, void* buffer) {
    return copyValue(signal(id), buffer);
}

void* mti_GetSignalValueIndirect(FliSignalId id, void* buffer) {
    return copyValue(signal(id), buffer);
}

void mti_SetSignalValue(FliSignalId id, intptr_t value) {
    if (!id) {
        return;
    }
    Signal* s = signal(id);
    const SimType& t = *s->type;
    std::vector<uint8_t> bytes(t.valueSize(), 0);
    if (isWord(t)) {
        // Scalars of enumerations and integers come as the value itself.
        int32_t low = t.kind() == kFliEnum ? 0 : t.low();
        int32_t high = t.kind() == kFliEnum ? t.length() - 1 : t.high();
        if (value < low || value > high) {
            warn("mti_SetSignalValue", s->region->fullName + "/" + s->name + ": " +
                                           std::to_string(value) + " is not a value of type " +
                                           t.name() + "; ignored");
            return;
        }
        int32_t word = static_cast<int32_t>(value);
        // A one-byte value takes the low byte of the word; wider ones take all four of its bytes
        // in host order.
        if (bytes.size() == 1) {
            bytes[0] = static_cast<uint8_t>(word);
        } else {
            std::memcpy(bytes.data(), &word, 4);
        }
    } else {
        if (value == 0) {
            warn("mti_SetSignalValue",
                 "null value address for " + s->region->fullName + "/" + s->name + "; ignored");
            return;
        }
        // Otherwise, value is the address of valueSize bytes in the FLI layout, and they are
        // copied before the check.
        std::memcpy(bytes.data(), reinterpret_cast<const void*>(value), bytes.size());
    }
    try {
        // checkValue vets the bytes against the type; on failure the warning is printed and
        // nothing is driven.
        minisim::checkValue(t, bytes.data());
    } catch (const TextException& e) {
        warn("mti_SetSignalValue",
             s->region->fullName + "/" + s->name + ": " + e.text() + "; ignored");
        return;
    }
    sim().kernel().drive(s, std::move(bytes));
}

FliTime64* mti_NowIndirect(FliTime64* time) {
    static FliTime64 shared;
    // With a null argument, the result lives in one static that each such call overwrites.
    FliTime64* out = time ? time : &shared;
    uint64_t now = static_cast<uint64_t>(sim().kernel().now());
    out->low = static_cast<uint32_t>(now);
    // For a time of 4294967301, high is 1 and low is 5.
    out->high = static_cast<int32_t>(static_cast<uint32_t>(now >> 32));
    return out;
}

int mti_Now(void) {
    // The low 32 bits of the time, with mti_NowUpper giving the high 32: at 4294967301 they return
    // 5 and 1.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(sim().kernel().now())));
}

int mti_NowUpper(void) {
    return static_cast<int>(
        static_cast<uint32_t>(static_cast<uint64_t>(sim().kernel().now()) >> 32));
}

int mti_GetResolutionLimit(void) {
    return sim().resolution();
}

FliProcessId mti_CreateProcess(const char* name, FliProcessFunction function, void* parameter) {
    return reinterpret_cast<FliProcessId>(sim().kernel().createProcess(name, function, parameter));
}

// The third argument is ignored, and a null process or signal makes the call do nothing.
void mti_Sensitize(FliProcessId p, FliSignalId s, int) {
    if (p && s) {
        sim().kernel().sensitize(process(p), signal(s));
    }
}

void mti_Desensitize(FliProcessId p) {
    if (p) {
        sim().kernel().desensitize(process(p));
    }
}

void mti_ScheduleWakeup64(FliProcessId p, int64_t delay) {
    if (!p) {
        return;
    }
    try {
        // A refused wakeup surfaces as a warning on standard error; the exception never reaches
        // the C caller.
        sim().kernel().scheduleWakeup(process(p), delay);
    } catch (const TextException& e) {
        warn("mti_ScheduleWakeup64", e.text() + "; ignored");
    }
}

void mti_PrintFormatted(const char* format, ...) {
    if (!format) {
        return;
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf pass only measures the text, consuming its own copy of the arguments so
    // that args stays usable for the second pass that fills text.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty result, or the negative length of an encoding error, prints nothing.
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        sim().print(text.data(), static_cast<size_t>(length));
    }
    va_end(args);
}

void* mti_Interp(void) {
    return sim().interp();
}

int mti_Cmd(const char* command) {
    // Without an interpreter the command is refused with TCL_ERROR; otherwise it runs at global
    // level.
    if (!command || !sim().interp()) {
        return TCL_ERROR;
    }
    return Tcl_EvalEx(sim().interp(), command, -1, TCL_EVAL_GLOBAL);
}

}  // extern "C"
