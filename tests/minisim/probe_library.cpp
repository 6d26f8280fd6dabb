// A small foreign library for minisim's tests (not the product): commands registered with
// mti_AddCommand that create processes, drive and read signals, query the design and mark a Tcl
// asynchronous event from another thread; results go to Tcl variables.
#include <tcl.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fli_functions.h"

namespace {

// The name is the callback parameter of mti_CreateProcess; the unique_ptr kept in processes keeps
// that pointer alive.
struct NamedProcess {
    std::string name;
    FliProcessId id = nullptr;
};

// zero and one are the positions of the '0' and '1' literals in the signal's enumeration, and stay
// -1 when those literals are absent, so such a signal never counts. last holds the previous value,
// and variable is the Tcl global that receives count.
struct EdgeCounter {
    FliSignalId signal = nullptr;
    int zero = -1;
    int one = -1;
    int last = -1;
    int count = 0;
    std::string variable;
};

// Joins the marking thread however the process ends.
struct AsyncThread {
    std::thread thread;
    // Joining in the destructor keeps a still-sleeping marker thread from reaching std::thread's
    // destructor while joinable, which would call std::terminate.
    ~AsyncThread() { join(); }
    void join() {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

// Named processes keyed by name; restartCallback clears this map together with counters.
std::map<std::string, std::unique_ptr<NamedProcess>> processes;
std::vector<std::unique_ptr<EdgeCounter>> counters;
// Created once, on the first init, and shared by every probe_async call.
Tcl_AsyncHandler asyncToken = nullptr;
AsyncThread asyncThread;
// Counts asyncProc runs; restartCallback does not reset it.
int asyncCount = 0;

Tcl_Interp* interp() {
    return static_cast<Tcl_Interp*>(mti_Interp());
}

// Splits on whitespace only; quotes and braces are not honoured, so no word can hold a space.
std::vector<std::string> split(const char* line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

void setVar(const std::string& name, const std::string& value) {
    // TCL_GLOBAL_ONLY sets the global variable, whatever Tcl procedure issued the command.
    Tcl_SetVar(interp(), name.c_str(), value.c_str(), TCL_GLOBAL_ONLY);
}

void fail(const std::string& what) {
    mti_PrintFormatted("probe: error: %s\n", what.c_str());
}

// Gives the byte size of a value as the simulator holds it. An array is its length times the
// element size, recursively; an enumeration of up to 256 literals takes one byte, a larger one
// four. For example, std_logic_vector(7 downto 0) is 8 × 1 = 8 bytes. Kinds not listed give 0, so
// probe_write and probe_read carry no bytes for them.
size_t valueSize(FliTypeId type) {
    switch (mti_GetTypeKind(type)) {
        case kFliArray:
            return static_cast<size_t>(mti_TickLength(type)) *
                   valueSize(mti_GetArrayElementType(type));
        case kFliEnum:
            return mti_TickLength(type) <= 256 ? 1 : 4;
        case kFliInteger:
            return 4;
        case kFliReal:
        case kFliTime:
            return 8;
        default:
            return 0;
    }
}

// A missing signal is reported and null is still returned, so callers only test the result.
FliSignalId needSignal(const std::string& path) {
    FliSignalId signal = mti_FindSignal(path.c_str());
    if (!signal) {
        fail("no signal " + path);
    }
    return signal;
}

// Each wake-up of a named process evaluates the Tcl command on_NAME, so a test defines the
// behaviour in Tcl.
void runNamed(void* parameter) {
    std::string command = "on_" + static_cast<NamedProcess*>(parameter)->name;
    mti_Cmd(command.c_str());
}

void countEdge(void* parameter) {
    auto* counter = static_cast<EdgeCounter*>(parameter);
    int value = mti_GetSignalValue(counter->signal);
    // Only a direct step from '0' to '1' counts. A path such as '0', 'X', '1' replaces last with
    // the 'X' position first, so nothing is counted.
    if (counter->last == counter->zero && value == counter->one) {
        ++counter->count;
    }
    counter->last = value;
    // The variable is rewritten on every change of the signal, not only on counted edges.
    setVar(counter->variable, std::to_string(counter->count));
}

// Runs when the marked async event is served. It sets async_fired to the number of runs so far and
// appends the low 32 bits of the current time to async_times. Returning code leaves the result
// code of the interrupted evaluation as it was.
int asyncProc(ClientData, Tcl_Interp*, int code) {
    ++asyncCount;
    FliTime64 now;
    mti_NowIndirect(&now);
    std::string command = "set ::async_fired " + std::to_string(asyncCount) +
                          "; lappend ::async_times " + std::to_string(now.low);
    mti_Cmd(command.c_str());
    return code;
}

// Each handler gets the whole command line, the command word first.
void echoCommand(void* line) {
    mti_PrintFormatted("echo: %s\n", static_cast<char*>(line));
}

// Registers a process named NAME; its behaviour comes from the Tcl procedure on_NAME when it
// wakes.
void processCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    if (words.size() != 2) {
        return fail("probe_process NAME");
    }
    auto process = std::make_unique<NamedProcess>();
    process->name = words[1];
    process->id = mti_CreateProcess(words[1].c_str(), runNamed, process.get());
    processes[words[1]] = std::move(process);
}

NamedProcess* findProcess(const std::string& name) {
    auto found = processes.find(name);
    if (found == processes.end()) {
        fail("no process " + name);
        return nullptr;
    }
    return found->second.get();
}

void sensitizeCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    // A wrong word count, an unknown process or an unknown signal each end the command without
    // sensitizing; the last two print a message.
    NamedProcess* process = words.size() == 3 ? findProcess(words[1]) : nullptr;
    FliSignalId signal = process ? needSignal(words[2]) : nullptr;
    if (signal) {
        mti_Sensitize(process->id, signal, 1);
    }
}

void desensitizeCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    if (NamedProcess* process = words.size() == 2 ? findProcess(words[1]) : nullptr) {
        mti_Desensitize(process->id);
    }
}

void wakeupCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    if (NamedProcess* process = words.size() == 3 ? findProcess(words[1]) : nullptr) {
        // The delay is decimal, in simulator ticks, read as 64 bits.
        mti_ScheduleWakeup64(process->id, std::strtoll(words[2].c_str(), nullptr, 10));
    }
}

void edgesCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    FliSignalId signal = words.size() == 3 ? needSignal(words[1]) : nullptr;
    if (!signal) {
        return;
    }
    auto counter = std::make_unique<EdgeCounter>();
    counter->signal = signal;
    counter->variable = words[2];
    FliTypeId type = mti_GetSignalType(signal);
    char** images = mti_GetEnumValues(type);
    // Literal images are indexed from TickLow to TickHigh. The images test skips the search when
    // no literal table comes back, which leaves zero and one at -1.
    for (int i = mti_TickLow(type); images && i <= mti_TickHigh(type); ++i) {
        if (std::string(images[i]) == "'0'") {
            counter->zero = i;
        } else if (std::string(images[i]) == "'1'") {
            counter->one = i;
        }
    }
    // Seeding last with the current value means a signal that is already '1' when the counter
    // starts is not counted.
    counter->last = mti_GetSignalValue(signal);
    setVar(counter->variable, "0");
    // Each counter gets its own process, sensitized to the signal, so countEdge runs on every
    // change.
    FliProcessId process = mti_CreateProcess("edges", countEdge, counter.get());
    mti_Sensitize(process, signal, 1);
    counters.push_back(std::move(counter));
}

void driveCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    if (FliSignalId signal = words.size() == 3 ? needSignal(words[1]) : nullptr) {
        // The decimal value is passed directly as the scalar value, not through a buffer.
        mti_SetSignalValue(signal, std::strtol(words[2].c_str(), nullptr, 10));
    }
}

void writeCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    FliSignalId signal = words.size() >= 2 ? needSignal(words[1]) : nullptr;
    if (!signal) {
        return;
    }
    std::vector<unsigned char> bytes;
    for (size_t i = 2; i < words.size(); ++i) {
        // Base 0 accepts decimal, 0x hex and leading-0 octal bytes.
        bytes.push_back(static_cast<unsigned char>(std::strtol(words[i].c_str(), nullptr, 0)));
    }
    // Pads with zeros or cuts to the held size. For example, "probe_write SIG 3 2" on a
    // four-element std_logic array writes 3 2 0 0.
    bytes.resize(valueSize(mti_GetSignalType(signal)));
    mti_SetSignalValue(signal, reinterpret_cast<intptr_t>(bytes.data()));
}

void readCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    FliSignalId signal = words.size() == 3 ? needSignal(words[1]) : nullptr;
    if (!signal) {
        return;
    }
    size_t size = valueSize(mti_GetSignalType(signal));
    // One 0xEE guard byte follows the value; it detects a read that writes past the held size.
    std::vector<unsigned char> bytes(size + 1, 0xEE);
    void* result = mti_GetArraySignalValue(signal, bytes.data());
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += (i ? " " : "") + std::to_string(bytes[i]);
    }
    // The byte after the value must stay untouched.
    if (result != bytes.data() || bytes[size] != 0xEE) {
        text = "overrun";
    }
    setVar(words[2], text);
}

void valueCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    if (FliSignalId signal = words.size() == 3 ? needSignal(words[1]) : nullptr) {
        setVar(words[2], std::to_string(mti_GetSignalValue(signal)));
    }
}

void nowCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    if (words.size() != 2) {
        return fail("probe_now VAR");
    }
    FliTime64 now;
    // mti_NowIndirect must hand back the same pointer it filled, or the variable reads "bad
    // pointer".
    FliTime64* filled = mti_NowIndirect(&now);
    // Gives the low and high words of the 64-bit time, mti_Now cut to unsigned, mti_NowUpper and
    // the resolution limit, separated by spaces.
    std::string text = std::to_string(now.low) + " " + std::to_string(now.high) + " " +
                       std::to_string(static_cast<unsigned>(mti_Now())) + " " +
                       std::to_string(mti_NowUpper()) + " " +
                       std::to_string(mti_GetResolutionLimit());
    setVar(words[1], filled == &now ? text : "bad pointer");
}

// One {kind left right low high length} per array level, then the literals of an enumeration.
void typeCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    FliSignalId signal = words.size() == 3 ? needSignal(words[1]) : nullptr;
    if (!signal) {
        return;
    }
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    FliTypeId type = mti_GetSignalType(signal);
    // Walks from the signal's type down through element types, one level per pass, until
    // mti_GetArrayElementType gives null. For std_logic_vector this yields the array level, then
    // the std_logic level followed by its nine literals.
    while (type) {
        Tcl_Obj* level = Tcl_NewListObj(0, nullptr);
        for (int value : {mti_GetTypeKind(type), mti_TickLeft(type), mti_TickRight(type),
                          mti_TickLow(type), mti_TickHigh(type), mti_TickLength(type)}) {
            Tcl_ListObjAppendElement(nullptr, level, Tcl_NewIntObj(value));
        }
        Tcl_ListObjAppendElement(nullptr, list, level);
        if (mti_GetTypeKind(type) == kFliEnum) {
            Tcl_Obj* literals = Tcl_NewListObj(0, nullptr);
            char** images = mti_GetEnumValues(type);
            // Literals here are taken from index 0 up to the length, whereas edgesCommand indexes
            // from TickLow.
            for (int i = 0; i < mti_TickLength(type); ++i) {
                Tcl_ListObjAppendElement(nullptr, literals, Tcl_NewStringObj(images[i], -1));
            }
            Tcl_ListObjAppendElement(nullptr, list, literals);
        }
        type = mti_GetArrayElementType(type);
    }
    // Tcl_SetVar2Ex stores the list object itself in the global variable.
    Tcl_SetVar2Ex(interp(), words[2].c_str(), nullptr, list, TCL_GLOBAL_ONLY);
}

// {name fullName kind firstLowerName {signal mode ...}} of a region.
void regionCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    if (words.size() != 3) {
        return fail("probe_region PATH VAR");
    }
    FliRegionId region = mti_FindRegion(words[1].c_str());
    if (!region) {
        setVar(words[2], "none");
        return;
    }
    // The full name is copied into text before mti_VsimFree releases it.
    char* full = mti_GetRegionFullName(region);
    FliRegionId lower = mti_FirstLowerRegion(region);
    std::string text = std::string(mti_GetRegionName(region)) + " " + full + " " +
                       std::to_string(mti_GetRegionKind(region)) + " " +
                       (lower ? mti_GetRegionName(lower) : "-") + " {";
    mti_VsimFree(full);
    // mti_NextSignal takes no argument, so it continues from the most recent mti_FirstSignal.
    for (FliSignalId s = mti_FirstSignal(region); s; s = mti_NextSignal()) {
        char* name = mti_GetSignalNameIndirect(s, nullptr, 0);
        text += std::string(name) + " " + std::to_string(mti_GetSignalMode(s)) + " ";
        mti_VsimFree(name);
        // Each listed signal must report the queried region as its own, or "wrong-region" follows
        // its entry.
        if (mti_GetSignalRegion(s) != region) {
            text += "wrong-region ";
        }
    }
    setVar(words[2], text + "}");
}

void asyncCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    if (words.size() != 2) {
        return fail("probe_async MILLISECONDS");
    }
    // atoi gives 0 for a non-number, which marks the event without delay.
    int delay = std::atoi(words[1].c_str());
    // The previous marker thread is joined first; assigning to a joinable std::thread would call
    // std::terminate.
    asyncThread.join();
    // The token is copied into the lambda, so the thread never reads the global.
    Tcl_AsyncHandler token = asyncToken;
    asyncThread.thread = std::thread([token, delay] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // Tcl_AsyncMark is the Tcl call made from another thread; asyncProc runs later, on
        // whatever thread serves async events.
        Tcl_AsyncMark(token);
    });
}

// A process that takes wall-clock time and wakes itself every period ticks, with no Tcl in
// between, so that only the kernel can serve an asynchronous event during the run.
struct Sleeper {
    FliProcessId process = nullptr;
    int64_t period = 0;
    int milliseconds = 0;
};
// There is a single sleeper; a later probe_sleeper reuses its process and only changes period and
// delay.
Sleeper sleeper;

void sleepAndWake(void*) {
    // Blocks the simulation thread for the wall-clock delay on each wake-up, then schedules the
    // next wake-up period ticks later.
    std::this_thread::sleep_for(std::chrono::milliseconds(sleeper.milliseconds));
    mti_ScheduleWakeup64(sleeper.process, sleeper.period);
}

void sleeperCommand(void* line) {
    auto words = split(static_cast<char*>(line));
    if (words.size() != 3) {
        return fail("probe_sleeper PERIOD MILLISECONDS");
    }
    // The process is created once; restartCallback nulls it, so the next probe_sleeper after a
    // restart creates it again.
    if (!sleeper.process) {
        sleeper.process = mti_CreateProcess("sleeper", sleepAndWake, nullptr);
    }
    sleeper.period = std::strtoll(words[1].c_str(), nullptr, 10);
    sleeper.milliseconds = std::atoi(words[2].c_str());
    // The first wake-up comes period ticks after the command.
    mti_ScheduleWakeup64(sleeper.process, sleeper.period);
}

void quitCallback(void*) {
    // Quitting joins the marker thread, so it does not outlive the simulator.
    asyncThread.join();
    mti_PrintFormatted("probe: quit\n");
}

void restartCallback(void*) {
    mti_PrintFormatted("probe: restart at %u\n", static_cast<unsigned>(mti_Now()));
    // Processes, counters and the sleeper's process are dropped on restart; the commands are
    // registered again at the next init.
    processes.clear();
    counters.clear();
    sleeper.process = nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void probe_init(FliRegionId region, char*, void*,
                                                                  void*) {
    mti_initialize_fli(8361);
    // The async handler is created only on the first init, so later inits keep the same
    // asyncToken.
    int first = mti_IsFirstInit();
    if (first) {
        mti_KeepLoaded();
        asyncToken = Tcl_AsyncCreate(asyncProc, nullptr);
    }
    // Prints the first-init flag and the top region's name, or "-" when no region is given.
    mti_PrintFormatted("probe: init first=%d top=%s\n", first,
                       region ? mti_GetRegionName(region) : "-");
    mti_AddCommand("probe_echo", echoCommand);
    mti_AddCommand("probe_process", processCommand);
    mti_AddCommand("probe_sensitize", sensitizeCommand);
    mti_AddCommand("probe_desensitize", desensitizeCommand);
    mti_AddCommand("probe_wakeup", wakeupCommand);
    mti_AddCommand("probe_edges", edgesCommand);
    mti_AddCommand("probe_drive", driveCommand);
    mti_AddCommand("probe_write", writeCommand);
    mti_AddCommand("probe_read", readCommand);
    mti_AddCommand("probe_value", valueCommand);
    mti_AddCommand("probe_now", nowCommand);
    mti_AddCommand("probe_type", typeCommand);
    mti_AddCommand("probe_region", regionCommand);
    mti_AddCommand("probe_async", asyncCommand);
    mti_AddCommand("probe_sleeper", sleeperCommand);
    mti_AddQuitCB(quitCallback, nullptr);
    mti_AddRestartCB(restartCallback, nullptr);
}
