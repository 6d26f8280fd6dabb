// FakeFli: the fake FLI functions and the tables they serve.
#include "fake_fli.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "hdl/host_services.h"

namespace numeko {

// The fake that every FLI lambda reads through. The constructor sets it and the destructor clears
// it, so one FakeFli serves the host services table at a time.
FakeFli* FakeFli::current = nullptr;

namespace {

// Returns a heap copy of the text, terminator included, and counts it in allocated. Tests compare
// allocated with freed to check that the caller handed each copy back through mti_VsimFree, which
// deletes it with delete[].
char* allocatedCopy(const std::string& text) {
    ++FakeFli::current->allocated;
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

// The fake functions are captureless lambdas, which convert to the plain function pointers of the
// host services table; as a friend of FakeFli they reach its private tables. Each id handed out is
// the address of a table entry, and the helpers below only cast it back.
struct FakeFliFunctions {
    static FakeFli& fli() { return *FakeFli::current; }
    static FakeFli::Type* type(FliTypeId id) { return reinterpret_cast<FakeFli::Type*>(id); }
    static FakeFli::Signal* signal(FliSignalId id) {
        return reinterpret_cast<FakeFli::Signal*>(id);
    }
    static FakeFli::Region* region(FliRegionId id) {
        return reinterpret_cast<FakeFli::Region*>(id);
    }
    static FakeFli::Process* process(FliProcessId id) {
        return reinterpret_cast<FakeFli::Process*>(id);
    }

    static void install(HostServices& host) {
        host.mti_AddRestartCB = [](FliCallback routine, void* parameter) {
            // Only whether data came with the registration is recorded; the parameter itself is
            // not kept.
            fli().calls.push_back(parameter ? "mti_AddRestartCB(with data)" : "mti_AddRestartCB");
            fli().restartCallbacks.push_back(routine);
        };
        host.mti_AddQuitCB = [](FliCallback routine, void* parameter) {
            fli().calls.push_back(parameter ? "mti_AddQuitCB(with data)" : "mti_AddQuitCB");
            fli().quitCallbacks.push_back(routine);
        };
        // A linear search by full name, so the first region added under a name wins and an unknown
        // path gives null.
        host.mti_FindRegion = [](const char* path) -> FliRegionId {
            for (FakeFli::Region& r : fli().regions_) {
                if (r.fullName == path) {
                    return reinterpret_cast<FliRegionId>(&r);
                }
            }
            return nullptr;
        };
        host.mti_FindSignal = [](const char* path) -> FliSignalId {
            for (FakeFli::Signal& s : fli().signals_) {
                // A signal's path is its region's full name, a slash and its name, so region
                // "/top/dut" and name "clk" match "/top/dut/clk".
                if (s.region->fullName + "/" + s.name == path) {
                    return reinterpret_cast<FliSignalId>(&s);
                }
            }
            return nullptr;
        };
        // Returns a pointer into the fake's own string; the tables are deques grown only at the
        // back, so adding entries keeps earlier addresses valid.
        host.mti_GetRegionName = [](FliRegionId id) {
            return const_cast<char*>(region(id)->name.c_str());
        };
        host.mti_GetSignalName = [](FliSignalId id) {
            return const_cast<char*>(signal(id)->name.c_str());
        };
        host.mti_GetSignalRegion = [](FliSignalId id) {
            return reinterpret_cast<FliRegionId>(signal(id)->region);
        };
        // Unlike the name getters, the full name comes as a counted copy that the caller must free
        // with mti_VsimFree.
        host.mti_GetRegionFullName = [](FliRegionId id) {
            return allocatedCopy(region(id)->fullName);
        };
        // Every call returns a new counted copy and ignores any buffer given. A call that passes a
        // buffer or a length is logged in calls, so a test can assert that none did.
        host.mti_GetSignalNameIndirect = [](FliSignalId id, char* buffer, int length) -> char* {
            if (buffer || length) {
                fli().calls.push_back("mti_GetSignalNameIndirect with a buffer");
            }
            return allocatedCopy(signal(id)->name);
        };
        host.mti_VsimFree = [](void* pointer) {
            ++fli().freed;
            delete[] static_cast<char*>(pointer);
        };
        // Collects the region's signals in table order into enumeration_, resets the cursor and
        // returns the first one through the installed mti_NextSignal. A region with no signals
        // gives null at once, and a new enumeration drops any earlier one in progress.
        host.mti_FirstSignal = [](FliRegionId id) -> FliSignalId {
            FakeFli& f = fli();
            f.enumeration_.clear();
            f.next_ = 0;
            for (FakeFli::Signal& s : f.signals_) {
                if (s.region == region(id)) {
                    f.enumeration_.push_back(&s);
                }
            }
            return hostServices().mti_NextSignal();
        };
        // Gives null once the cursor passes the end, and stays null on later calls.
        host.mti_NextSignal = []() -> FliSignalId {
            FakeFli& f = fli();
            return f.next_ < f.enumeration_.size()
                       ? reinterpret_cast<FliSignalId>(f.enumeration_[f.next_++])
                       : nullptr;
        };
        host.mti_GetSignalMode = [](FliSignalId id) { return signal(id)->mode; };
        host.mti_GetSignalType = [](FliSignalId id) {
            return reinterpret_cast<FliTypeId>(signal(id)->type);
        };
        host.mti_GetTypeKind = [](FliTypeId id) { return type(id)->kind; };
        host.mti_GetArrayElementType = [](FliTypeId id) {
            return reinterpret_cast<FliTypeId>(type(id)->element);
        };
        // Only an enumeration exposes its image pointers; any other kind gives null.
        host.mti_GetEnumValues = [](FliTypeId id) -> char** {
            FakeFli::Type* t = type(id);
            return t->kind == kFliEnum ? t->imagePointers.data() : nullptr;
        };
        host.mti_TickLeft = [](FliTypeId id) { return type(id)->left; };
        host.mti_TickRight = [](FliTypeId id) { return type(id)->right; };
        host.mti_TickLow = [](FliTypeId id) { return type(id)->low; };
        host.mti_TickHigh = [](FliTypeId id) { return type(id)->high; };
        host.mti_TickLength = [](FliTypeId id) { return type(id)->length; };
        // A one-byte value, as setScalar stores an enumeration position, comes back as that byte
        // zero-extended. A longer value is read as up to four bytes in host order into a zeroed
        // word, so on a little-endian host {0xF7, 0xFF, 0xFF, 0xFF} reads as -9.
        host.mti_GetSignalValue = [](FliSignalId id) -> int32_t {
            const FakeFli::Bytes& value = signal(id)->value;
            if (value.size() == 1) {
                return value[0];
            }
            int32_t word = 0;
            std::memcpy(&word, value.data(), std::min(value.size(), sizeof word));
            return word;
        };
        // With a caller's buffer, the value is copied into it and that buffer is returned. With
        // null, a counted copy one byte longer than the value is made, so even an empty value gets
        // an allocation that must go back through mti_VsimFree.
        host.mti_GetArraySignalValue = [](FliSignalId id, void* buffer) -> void* {
            const FakeFli::Bytes& value = signal(id)->value;
            if (!buffer) {
                // As the host does: a copy of its own, to be given back with mti_VsimFree.
                ++fli().allocated;
                buffer = new char[value.size() + 1];
            }
            if (!value.empty()) {
                std::memcpy(buffer, value.data(), value.size());
            }
            return buffer;
        };
        // Drives are only recorded and never applied, so a later read still shows the signal's old
        // value.
        host.mti_SetSignalValue = [](FliSignalId id, intptr_t value) {
            fli().drives.push_back(FakeFli::Drive{signal(id), value});
        };
        host.mti_NowIndirect = [](FliTime64* time) {
            *time = fli().now;
            return time;
        };
        host.mti_GetResolutionLimit = []() { return fli().resolution; };
        // The name pointer is stored as given. Processes live in a deque, so the returned address
        // stays valid as more processes are created.
        host.mti_CreateProcess = [](const char* name, FliProcessFunction function,
                                    void* parameter) {
            FakeFli::Process made;
            made.name = name;
            made.function = function;
            made.parameter = parameter;
            fli().processes.push_back(made);
            return reinterpret_cast<FliProcessId>(&fli().processes.back());
        };
        // Each call appends one (signal, when) pair; Desensitize counts its call and clears all of
        // them.
        host.mti_Sensitize = [](FliProcessId id, FliSignalId s, int when) {
            process(id)->sensitivities.emplace_back(signal(s), when);
        };
        host.mti_Desensitize = [](FliProcessId id) {
            ++process(id)->desensitized;
            process(id)->sensitivities.clear();
        };
        // Wakeups are recorded in call order; nothing ever runs the process.
        host.mti_ScheduleWakeup64 = [](FliProcessId id, int64_t delay) {
            process(id)->wakeups.push_back(delay);
        };
        host.mti_PrintFormatted = &printFormatted;
        // The address of the interpreter member stands for the Tcl interpreter, so Tcl_ResetResult
        // can tell whether it got that same one.
        host.mti_Interp = []() -> void* { return &fli().interpreter; };
        host.mti_Cmd = [](const char* command) {
            fli().calls.push_back("mti_Cmd");
            fli().commands.push_back(command);
            return 0;
        };
        host.Tcl_ResetResult = [](void* interp) {
            fli().calls.push_back(interp == &fli().interpreter ? "Tcl_ResetResult"
                                                               : "Tcl_ResetResult(other)");
        };
    }

    // Keeps the text only when it came as the argument of "%s"; any other format means the
    // caller used its text as a format, which the recording shows without expanding it.
    static void printFormatted(const char* format, ...) {
        if (std::strcmp(format, "%s") != 0) {
            fli().badFormats.push_back(format);
            return;
        }
        va_list args;
        va_start(args, format);
        // A "%s" format promises exactly one string argument, so exactly one is read.
        const char* text = va_arg(args, const char*);
        va_end(args);
        fli().printed.push_back(text);
    }
};

// current is set before installing, since the lambdas reach the fake only through it. The table is
// emptied first, so no function left by an earlier fake stays installed.
FakeFli::FakeFli() {
    current = this;
    hostServices() = HostServices{};
    FakeFliFunctions::install(hostServices());
}

// The table is emptied before current is cleared, so no installed function is left to reach a
// destroyed fake.
FakeFli::~FakeFli() {
    hostServices() = HostServices{};
    current = nullptr;
}

// The image pointers are taken from the stored copy after the move, because pointers into the
// strings before the move would not be valid for short strings. The deque keeps this entry's
// address stable as more types are added.
FakeFli::Type* FakeFli::newType(Type type) {
    types_.push_back(std::move(type));
    Type& made = types_.back();
    for (std::string& image : made.images) {
        made.imagePointers.push_back(&image[0]);
    }
    return &made;
}

// Positions run from 0 to count - 1, with left and low at 0 and right and high at the last
// position: three images give length 3 and bounds 0 to 2. An empty list gives length 0 and high
// -1.
FakeFli::Type* FakeFli::enumType(std::vector<std::string> images) {
    Type t;
    t.kind = kFliEnum;
    t.length = int(images.size());
    t.low = t.left = 0;
    t.high = t.right = t.length - 1;
    t.images = std::move(images);
    return newType(std::move(t));
}

// Low and high are the smaller and the larger bound whatever the direction, and the length counts
// both ends: left 7 and right -3 give low -3, high 7 and length 11.
FakeFli::Type* FakeFli::scalarType(int kind, int left, int right) {
    Type t;
    t.kind = kind;
    t.left = left;
    t.right = right;
    t.low = std::min(left, right);
    t.high = std::max(left, right);
    t.length = t.high - t.low + 1;
    return newType(std::move(t));
}

// Built as a scalar of array kind so its bounds follow the same rules; the element type is
// attached afterwards. Bounds 7 downto 0 give length 8.
FakeFli::Type* FakeFli::arrayType(Type* element, int left, int right) {
    Type* t = scalarType(kFliArray, left, right);
    t->element = element;
    return t;
}

// Each call adds a new type entry, so two stdLogic() calls give distinct handles with equal
// images.
FakeFli::Type* FakeFli::stdLogic() {
    return enumType({"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"});
}

FakeFli::Type* FakeFli::bit() {
    return enumType({"'0'", "'1'"});
}

FakeFli::Type* FakeFli::boolean() {
    return enumType({"false", "true"});
}

FakeFli::Region* FakeFli::region(const std::string& fullName) {
    // The short name is the text after the last slash: "/top/dut" gives "dut". A name without a
    // slash is kept whole, because npos + 1 wraps to 0.
    regions_.push_back(Region{fullName.substr(fullName.rfind('/') + 1), fullName});
    return &regions_.back();
}

FakeFli::Signal* FakeFli::signal(Region* in, const std::string& name, Type* type, int mode,
                                 Bytes value) {
    signals_.push_back(Signal{name, in, type, mode, std::move(value)});
    return &signals_.back();
}

void FakeFli::setScalar(Signal* s, int32_t position) {
    // Stores the position as a single byte, which mti_GetSignalValue returns as it is; only the
    // low eight bits are kept.
    s->value = {uint8_t(position)};
}

}  // namespace numeko
