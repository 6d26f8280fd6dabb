// FliApi: type classification, the literal scan behind edge detection, time, processes, value
// access, command execution and quit/restart registration, each mapped onto the foreign language
// interface functions of the host services table.
#include "hdl/fli_api.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/trace.h"
#include "hdl/host_services.h"
#include "record/trace_writer.h"
#include "signals/signal_base.h"
#include "signals/vhdl_port_value.h"

namespace numeko {

namespace {

// Each of these four casts hands the handle on unchanged, because the HdlApi handles are the
// simulator's own identifiers held as void pointers.
FliRegionId region(RegionHandle handle) {
    return static_cast<FliRegionId>(handle);
}
FliSignalId signalId(SignalHandle handle) {
    return static_cast<FliSignalId>(handle);
}
FliTypeId typeId(TypeHandle handle) {
    return static_cast<FliTypeId>(handle);
}
FliProcessId processId(ProcessHandle handle) {
    return static_cast<FliProcessId>(handle);
}

// A null text from the simulator becomes an empty string, so no caller ever builds a std::string
// from null.
std::string copyOf(const char* text) {
    return text ? std::string(text) : std::string();
}

// Copies a text that the simulator allocated for us, then gives it back.
std::string takeAllocated(char* text) {
    // The copy is taken first because the text must not be read once mti_VsimFree has given it
    // back.
    std::string copy = copyOf(text);
    if (text) {
        hostCall(&HostServices::mti_VsimFree, static_cast<void*>(text));
    }
    return copy;
}

// The literal images of an enumeration type from its low to its high position; empty when the
// simulator gives none.
std::vector<std::string> literalImages(FliTypeId type) {
    std::vector<std::string> images;
    if (!type) {
        return images;
    }
    char** values = hostCall(&HostServices::mti_GetEnumValues, type);
    int low = hostCall(&HostServices::mti_TickLow, type);
    int high = hostCall(&HostServices::mti_TickHigh, type);
    // Positions index values directly, so low 0 and high 8 copy nine images, values[0] through
    // values[8]. A negative low or an empty range yields an empty list instead.
    if (!values || low < 0 || high < low) {
        return images;
    }
    images.reserve(size_t(high - low) + 1);
    for (int position = low; position <= high; ++position) {
        images.push_back(copyOf(values[position]));
    }
    return images;
}

// Where '0' and '1' sit in a single-bit logic type.
struct LogicPositions {
    // -1 means not yet seen. A found position is never negative, because a negative low is refused
    // before the scan.
    int32_t zero = -1;
    int32_t one = -1;
};

// The literal scan: the signal's own type must be an enumeration of character literals only, with
// '0' and '1' among them. Arrays are not peeled, so vectors never qualify.
bool scanLogicLiterals(SignalHandle signal, LogicPositions& found) {
    if (!signal) {
        return false;
    }
    FliTypeId type = hostCall(&HostServices::mti_GetSignalType, signalId(signal));
    if (!type || hostCall(&HostServices::mti_GetTypeKind, type) != kFliEnum) {
        return false;
    }
    char** values = hostCall(&HostServices::mti_GetEnumValues, type);
    int low = hostCall(&HostServices::mti_TickLow, type);
    int high = hostCall(&HostServices::mti_TickHigh, type);
    // When high is below low the loop never runs and both positions stay -1, so the check after
    // the loop fails.
    if (!values || low < 0) {
        return false;
    }
    LogicPositions seen;
    for (int position = low; position <= high; ++position) {
        const char* image = values[position];
        // Every literal must be a three-character quoted image. One identifier literal such as
        // FALSE rejects the whole type. For std_logic ('U','X','0','1','Z','W','L','H','-' at
        // positions 0 to 8) this gives zero 2 and one 3.
        if (!image || std::strlen(image) != 3 || image[0] != '\'' || image[2] != '\'') {
            return false;
        }
        // If a literal appears twice, the later position wins.
        if (image[1] == '1') {
            seen.one = position;
        } else if (image[1] == '0') {
            seen.zero = position;
        }
    }
    // found is written only on success, so a failed scan leaves the caller's positions as they
    // were.
    if (seen.zero < 0 || seen.one < 0) {
        return false;
    }
    found = seen;
    return true;
}

// These are the Tcl codes that mti_Cmd returns. Only the error code counts as a failure in
// fliExecuteCommand.
constexpr int kTclOk = 0;
constexpr int kTclError = 1;
// Each part of the failed-command warning, so that the line fits the print buffer.
constexpr size_t kWarningPartMax = 100;

// Line breaks become blanks and a long text is cut, so that a warning stays one line.
std::string oneLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    // A 150-character text is cut to 97 characters and gets "..." appended, giving exactly 100.
    if (line.size() > kWarningPartMax) {
        line.resize(kWarningPartMax - 3);
        line += "...";
    }
    return line;
}

}  // namespace

// A null path returns null without calling into the simulator.
RegionHandle FliApi::findRegion(const char* path) {
    return path ? hostCall(&HostServices::mti_FindRegion, path) : nullptr;
}

SignalHandle FliApi::findSignal(const char* path) {
    return path ? hostCall(&HostServices::mti_FindSignal, path) : nullptr;
}

bool FliApi::isScalarLogic(SignalHandle signal) {
    // The positions are thrown away here, because only the verdict is needed.
    LogicPositions ignored;
    return scanLogicLiterals(signal, ignored);
}

std::string FliApi::regionName(RegionHandle handle) {
    if (!handle) {
        return std::string();
    }
    // The short name stays in the simulator's storage, so it is copied and never freed, unlike the
    // full name below.
    return copyOf(hostCall(&HostServices::mti_GetRegionName, region(handle)));
}

std::string FliApi::regionFullName(RegionHandle handle) {
    if (!handle) {
        return std::string();
    }
    return takeAllocated(hostCall(&HostServices::mti_GetRegionFullName, region(handle)));
}

std::string FliApi::signalName(SignalHandle signal) {
    if (!signal) {
        return std::string();
    }
    // A null buffer with length 0 makes the simulator allocate the name. takeAllocated then copies
    // it and frees it.
    return takeAllocated(hostCall(&HostServices::mti_GetSignalNameIndirect, signalId(signal),
                                  static_cast<char*>(nullptr), 0));
}

std::string FliApi::signalFullName(SignalHandle signal) {
    if (!signal) {
        return std::string();
    }
    const char* name = hostCall(&HostServices::mti_GetSignalName, signalId(signal));
    if (!name) {
        return std::string();
    }
    // The full name is the region's full name, a slash and the short name: "/top/dut", "/" and
    // "clk" give "/top/dut/clk". A region without a full name leaves just "/clk".
    return regionFullName(hostCall(&HostServices::mti_GetSignalRegion, signalId(signal))) + "/" +
           name;
}

void FliApi::printText(const char* text) {
    // The text is an argument, never a format: a '%' in it prints as it is.
    auto print = hostServices().mti_PrintFormatted;
    // If the host lacks a print function, or the text is null, nothing is written.
    if (print && text) {
        print("%s", text);
    }
}

SignalHandle FliApi::firstSignal(RegionHandle handle) {
    return handle ? hostCall(&HostServices::mti_FirstSignal, region(handle)) : nullptr;
}

// nextSignal takes no argument, so the cursor set by firstSignal lives in the simulator and this
// call continues that walk.
SignalHandle FliApi::nextSignal() {
    return hostCall(&HostServices::mti_NextSignal);
}

int32_t FliApi::signalDirection(SignalHandle signal) {
    if (!signal) {
        return kDirNone;
    }
    // Every mode other than in, out and inout, an internal signal included, maps to kDirNone.
    switch (hostCall(&HostServices::mti_GetSignalMode, signalId(signal))) {
        case kFliModeIn:
            return kDirIn;
        case kFliModeOut:
            return kDirOut;
        case kFliModeInout:
            return kDirInout;
        default:
            return kDirNone;
    }
}

int64_t FliApi::now() {
    // The time starts zeroed, so a host lacking mti_NowIndirect reports time 0.
    FliTime64 time{0, 0};
    hostCall(&HostServices::mti_NowIndirect, &time);
    // Joined in unsigned arithmetic: shifting a negative high word is not defined.
    uint64_t ticks = (uint64_t(uint32_t(time.high)) << 32) | uint64_t(time.low);
    // For example, high 1 and low 5 give 4294967301 ticks.
    return int64_t(ticks);
}

ProcessHandle FliApi::createProcess(ProcessCallback callback, void* userData) {
    if (!callback) {
        return nullptr;
    }
    // The process is created without a name.
    return hostCall(&HostServices::mti_CreateProcess, static_cast<const char*>(nullptr), callback,
                    userData);
}

void FliApi::sensitize(ProcessHandle process, SignalHandle signal) {
    if (process && signal) {
        // The check on both handles makes a null process or a null signal a no-op.
        hostCall(&HostServices::mti_Sensitize, processId(process), signalId(signal), 1);
    }
}

void FliApi::scheduleWakeup(ProcessHandle process, int64_t delay) {
    if (process) {
        hostCall(&HostServices::mti_ScheduleWakeup64, processId(process), delay);
    }
}

void FliApi::desensitize(ProcessHandle process) {
    if (process) {
        hostCall(&HostServices::mti_Desensitize, processId(process));
    }
}

void FliApi::cancelWakeup(ProcessHandle process) {
    if (process) {
        // A delay of -1 asks for no further wake-up, as the declaration of mti_ScheduleWakeup64
        // states.
        hostCall(&HostServices::mti_ScheduleWakeup64, processId(process), int64_t(-1));
    }
}

// The FLI needs nothing after a wake-up, so this does nothing.
void FliApi::wakeupDone(ProcessHandle /*process*/) {}

int32_t FliApi::signalValue(SignalHandle signal) {
    // A null signal reads as 0 without calling into the simulator.
    return signal ? hostCall(&HostServices::mti_GetSignalValue, signalId(signal)) : 0;
}

void FliApi::readValue(signalBaseC& port) {
    // An empty buffer's address is null, which asks the simulator for a copy of its own that
    // nobody would give back; a value of no elements has nothing to read anyway.
    if (port.signalHandle() && port.valueBytes() > 0) {
        // The simulator fills the port's own buffer in place.
        hostCall(&HostServices::mti_GetArraySignalValue, signalId(port.signalHandle()),
                 static_cast<void*>(port.valueBuffer()));
    }
}

void FliApi::writeScalar(signalBaseC& port) {
    if (!port.signalHandle()) {
        return;
    }
    intptr_t value = 0;
    // A one-byte element is sent zero-extended, so a byte of 200 drives 200, not -56.
    if (port.elementSize() == 1) {
        // Enumeration positions up to 255 occur: never sign-extend.
        value = port.valueBytes() > 0 ? intptr_t(port.valueBuffer()[0]) : 0;
    } else {
        // Any size other than 1 or 4 still sends a word after the warning: the first four bytes at
        // most.
        if (port.elementSize() != 4) {
            print("NKerror - bad sizeOfElement.  Cannot guarantee data is correct.\n");
        }
        // Never read past a buffer shorter than a word.
        int32_t word = 0;
        // From a 2-byte buffer only two bytes are copied, and the rest of word stays 0.
        std::memcpy(&word, port.valueBuffer(), std::min<size_t>(sizeof word, port.valueBytes()));
        value = intptr_t(word);
    }
    hostCall(&HostServices::mti_SetSignalValue, signalId(port.signalHandle()), value);
}

void FliApi::writeVector(signalBaseC& port) {
    // Nothing to drive from an empty buffer, whose address is null.
    if (port.signalHandle() && port.valueBytes() > 0) {
        // For a vector, the value argument carries the buffer's address rather than a value.
        hostCall(&HostServices::mti_SetSignalValue, signalId(port.signalHandle()),
                 reinterpret_cast<intptr_t>(port.valueBuffer()));
    }
}

TypeHandle FliApi::elementType(SignalHandle signal) {
    if (!signal) {
        return nullptr;
    }
    FliTypeId type = hostCall(&HostServices::mti_GetSignalType, signalId(signal));
    // Nested arrays are peeled until a non-array type remains. An array of arrays of enumerations
    // ends at the enumeration.
    while (type && hostCall(&HostServices::mti_GetTypeKind, type) == kFliArray) {
        type = hostCall(&HostServices::mti_GetArrayElementType, type);
    }
    return type;
}

std::vector<std::string> FliApi::enumLiterals(TypeHandle type) {
    return literalImages(typeId(type));
}

int32_t FliApi::typeLeft(TypeHandle type) {
    // A null type answers 0 here, as in each of the range queries below.
    return type ? hostCall(&HostServices::mti_TickLeft, typeId(type)) : 0;
}

int32_t FliApi::typeRight(TypeHandle type) {
    return type ? hostCall(&HostServices::mti_TickRight, typeId(type)) : 0;
}

int32_t FliApi::typeLow(TypeHandle type) {
    return type ? hostCall(&HostServices::mti_TickLow, typeId(type)) : 0;
}

int32_t FliApi::typeHigh(TypeHandle type) {
    return type ? hostCall(&HostServices::mti_TickHigh, typeId(type)) : 0;
}

int32_t FliApi::typeLength(TypeHandle type) {
    return type ? hostCall(&HostServices::mti_TickLength, typeId(type)) : 0;
}

// On the FLI this and the two release calls below only leave a trace line.
void FliApi::prepareValueAccess(signalBaseC& /*port*/) {
    dbg::trace("Not implemented");
}

void FliApi::releaseSignalHandle(SignalHandle /*signal*/) {
    dbg::trace("Not implemented");
}

void FliApi::releaseValueAccess(signalBaseC& /*port*/) {
    dbg::trace("Not implemented");
}

std::unique_ptr<signalBaseC> FliApi::createPortValue(SignalHandle signal, HdlChannel& channel) {
    if (!signal) {
        return nullptr;
    }
    VhdlPortType port;
    FliTypeId type = hostCall(&HostServices::mti_GetSignalType, signalId(signal));
    // -1 stands for having no type and matches no FLI kind.
    int kind = type ? hostCall(&HostServices::mti_GetTypeKind, type) : -1;
    while (type && kind == kFliArray) {
        // Each array level adds its length, outermost first, and a negative length counts as 0. A
        // 4 by 8 array gives dimensions {4, 8}.
        port.dimensions.push_back(
            uint32_t(std::max(hostCall(&HostServices::mti_TickLength, type), 0)));
        type = hostCall(&HostServices::mti_GetArrayElementType, type);
        kind = type ? hostCall(&HostServices::mti_GetTypeKind, type) : -1;
    }
    port.elementKind = kind;
    // When there is no element type, the range fields keep VhdlPortType's defaults.
    if (type) {
        port.low = hostCall(&HostServices::mti_TickLow, type);
        port.high = hostCall(&HostServices::mti_TickHigh, type);
        port.length = hostCall(&HostServices::mti_TickLength, type);
    }
    // Only enumerations carry literal images.
    if (kind == kFliEnum) {
        port.literals = literalImages(type);
    }
    // The port is named by the signal's short name, not its full path.
    std::string name = copyOf(hostCall(&HostServices::mti_GetSignalName, signalId(signal)));
    return newVhdlPortValue(port, signal, channel, name, *this);
}

bool FliApi::createEdgeWatcher(SignalHandle signal, EdgeWatcher& watcher) {
    LogicPositions positions;
    if (!scanLogicLiterals(signal, positions)) {
        return false;
    }
    watcher.signal = signal;
    // lastValue starts at -1, so the first detectEdge never reports an edge.
    watcher.lastValue = -1;
    watcher.zeroValue = positions.zero;
    watcher.oneValue = positions.one;
    return true;
}

int8_t FliApi::detectEdge(EdgeWatcher& watcher) {
    // The current position is compared with the last one: last 2 ('0') and now 3 ('1') give +1 for
    // std_logic.
    return takeEdge(watcher, signalValue(watcher.signal));
}

// FLI handles need no releasing.
void FliApi::releaseHandle(void* /*handle*/) {}

int32_t FliApi::resolutionLimit() {
    return hostCall(&HostServices::mti_GetResolutionLimit);
}

void FliApi::registerQuitRestart(QuitRestartAction action) {
    fliRegisterQuitRestart(action);
}

void FliApi::executeCommand(const char* command) {
    fliExecuteCommand(*this, command);
}

// The same action goes to both restart and quit, with a null user datum. A host that lacks one of
// the two registrations just skips it.
void fliRegisterQuitRestart(QuitRestartAction action) {
    HostServices& host = hostServices();
    if (host.mti_AddRestartCB) {
        host.mti_AddRestartCB(action, nullptr);
    }
    if (host.mti_AddQuitCB) {
        host.mti_AddQuitCB(action, nullptr);
    }
}

void fliExecuteCommand(HdlApi& api, const char* command) {
    HostServices& host = hostServices();
    // The interpreter is fetched before the command runs, so that its result can be read and reset
    // afterwards.
    void* interp = host.mti_Interp ? host.mti_Interp() : nullptr;
    int status = kTclOk;
    // Without mti_Cmd or without a command the status stays OK: no warning is printed, but the
    // trace below still records the command.
    if (host.mti_Cmd && command) {
        status = host.mti_Cmd(command);
    }
    // The server's command failing must not go unnoticed, nor stop the simulation.
    std::string failure;
    if (status == kTclError) {
        // The message part comes from the interpreter's result. If the host cannot give it, the
        // message part is empty.
        const char* error =
            host.Tcl_GetStringResult && interp ? host.Tcl_GetStringResult(interp) : nullptr;
        failure = oneLine(error);
        api.print("NKwarn - Server command failed: %s: %s\n", oneLine(command).c_str(),
                  failure.c_str());
    }
    // When a trace writer exists, every command is recorded, failed or not, with the current time
    // and the connection of the current command source.
    if (TraceWriter* trace = traceWriter) {
        trace->command(trace->connectionOf(CommandSource::current()), api.now(),
                       status == kTclError, command ? command : "", failure);
    }
    // Resetting the result keeps the failure text from carrying over into whatever the interpreter
    // runs next.
    if (host.Tcl_ResetResult && interp) {
        host.Tcl_ResetResult(interp);
    }
}

}  // namespace numeko
