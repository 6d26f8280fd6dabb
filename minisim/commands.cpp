// The Tcl commands of minisim. Each one checks its words and reports bad input as a Tcl error
// that names the problem; nothing half-made is left behind.
#include "commands.h"

#include <tcl.h>

#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "process_threads.h"
#include "simulator.h"
#include "value_text.h"

using numeko::TextException;

namespace minisim {

namespace {

using Words = std::vector<std::string>;
using CommandFunction = std::string (*)(Simulator&, const Words&);

// One entry of the command table below; commandProc gets it as its client data and checks the word
// count against it before calling function.
struct CommandSyntax {
    const char* name;
    size_t minWords;  // positional words, the command word included
    // Upper bound on the word count, enforced only for commands whose usage has no option; for the
    // others, words past minWords are parsed as -name value pairs.
    size_t maxPositional;
    const char* usage;
    CommandFunction function;
};

// Throws the Tcl-style count error built from the usage text, which commandProc turns into the
// command's error result.
[[noreturn]] void usage(const CommandSyntax& syntax) {
    throw TextException(std::string("wrong # args: should be \"") + syntax.usage + "\"");
}

// Parses through Tcl's own integer reading, so Tcl's integer forms are accepted; with no
// interpreter passed, the error text comes from this function. The temporary object is freed when
// its count returns to zero. Both bounds are inclusive.
int64_t parseInteger(const std::string& text, const std::string& what, int64_t low, int64_t high) {
    Tcl_Obj* obj = Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size()));
    Tcl_IncrRefCount(obj);
    Tcl_WideInt value = 0;
    int code = Tcl_GetWideIntFromObj(nullptr, obj, &value);
    Tcl_DecrRefCount(obj);
    if (code != TCL_OK) {
        throw TextException(what + " \"" + text + "\" is not an integer");
    }
    // For example, parseTicks("-1", "delay") fails here with "delay -1 is not between 0 and
    // 9223372036854775807".
    if (value < low || value > high) {
        throw TextException(what + " " + text + " is not between " + std::to_string(low) + " and " +
                            std::to_string(high));
    }
    return value;
}

int32_t parseInt32(const std::string& text, const std::string& what) {
    return static_cast<int32_t>(parseInteger(text, what, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max()));
}

// Ticks are never negative, so run times, periods, phases and delays start at 0.
int64_t parseTicks(const std::string& text, const std::string& what) {
    return parseInteger(text, what, 0, std::numeric_limits<int64_t>::max());
}

// The -name value pairs after the positional words.
std::map<std::string, std::string> parseOptions(const Words& words, size_t from,
                                                const std::set<std::string>& allowed) {
    // Reads pairs from index from; for "signal /top/a bit -mode in -init 1" with from 3 this gives
    // {-mode: in, -init: 1}. A repeated option keeps its last value.
    std::map<std::string, std::string> options;
    for (size_t i = from; i < words.size(); i += 2) {
        const std::string& name = words[i];
        if (!allowed.count(name)) {
            std::string list;
            // The expected list comes out in the set's sorted order, or as "none" when the command
            // allows no options.
            for (const std::string& option : allowed) {
                list += (list.empty() ? "" : ", ") + option;
            }
            throw TextException("unknown option \"" + name + "\": expected " +
                                (list.empty() ? "none" : list));
        }
        // An option given as the last word has no value to take.
        if (i + 1 >= words.size()) {
            throw TextException("missing value for " + name);
        }
        options[name] = words[i + 1];
    }
    return options;
}

Signal* needSignal(Simulator& sim, const std::string& path) {
    Signal* signal = sim.design().findSignal(path);
    if (!signal) {
        throw TextException("no signal \"" + path + "\"");
    }
    return signal;
}

// A region's fullName is like "/top", so signal a in it reads "/top/a".
std::string fullName(const Signal& signal) {
    return signal.region->fullName + "/" + signal.name;
}

std::string resolutionCommand(Simulator& sim, const Words& words) {
    // With an argument, sets the resolution first and then reports the value now in force; without
    // one, only reports it.
    if (words.size() == 2) {
        sim.setResolution(parseInt32(words[1], "resolution"));
    }
    return std::to_string(sim.resolution());
}

std::string typeCommand(Simulator& sim, const Words& words) {
    const std::string& kind = words[1];
    const std::string& name = words[2];
    // The name clash is checked before the kind, so a taken name is reported whatever kind was
    // asked for.
    if (sim.types().find(name)) {
        throw TextException("type \"" + name + "\" already exists");
    }
    // Each kind has its own exact word count; the table's range of 3 to 6 only bounds them all.
    auto expect = [&](size_t count, const char* form) {
        if (words.size() != count) {
            throw TextException(std::string("wrong # args: should be \"type ") + form + "\"");
        }
    };
    static const std::map<std::string, int> kPlain = {
        {"real", kFliReal},         {"time", kFliTime},     {"record", kFliRecord},
        {"physical", kFliPhysical}, {"access", kFliAccess}, {"file", kFliFile}};
    std::unique_ptr<SimType> type;
    if (kind == "enum") {
        expect(4, "enum NAME IMAGES");
        int count = 0;
        const char** items = nullptr;
        // Tcl_SplitList gets no interpreter, so a malformed list is reported by the text thrown
        // here; the item array it allocates is released with Tcl_Free once copied.
        if (Tcl_SplitList(nullptr, words[3].c_str(), &count, &items) != TCL_OK) {
            throw TextException("literal images \"" + words[3] + "\" are not a well-formed list");
        }
        Words images(items, items + count);
        Tcl_Free(reinterpret_cast<char*>(items));
        if (images.empty()) {
            throw TextException("enumeration type \"" + name + "\" has no literals");
        }
        // Literals must be non-empty and distinct: "0 1 0" fails with "the literal 0 twice".
        std::set<std::string> seen;
        for (const std::string& image : images) {
            if (image.empty() || !seen.insert(image).second) {
                throw TextException(
                    "enumeration type \"" + name + "\" has " +
                    (image.empty() ? "an empty literal" : "the literal " + image + " twice"));
            }
        }
        type = SimType::enumeration(name, std::move(images));
    } else if (kind == "integer") {
        expect(5, "integer NAME LEFT RIGHT");
        type = SimType::integer(name, parseInt32(words[3], "left bound"),
                                parseInt32(words[4], "right bound"));
    } else if (kind == "array") {
        expect(6, "array NAME ELEMENT LEFT RIGHT");
        SimType* element = sim.types().find(words[3]);
        if (!element) {
            throw TextException("unknown element type \"" + words[3] + "\"");
        }
        type = SimType::array(name, element, parseInt32(words[4], "left bound"),
                              parseInt32(words[5], "right bound"));
        // Keeps a typo in the bounds from allocating gigabytes per signal.
        constexpr int64_t kMaxElements = 1 << 20;
        // Counted in 64 bits so full int32 bounds do not overflow: -2147483648 to 2147483647 gives
        // 4294967296 elements. The built type is dropped by its unique_ptr when this check throws.
        int64_t elements = static_cast<int64_t>(type->high()) - type->low() + 1;
        // Also caps the whole value at 8388608 bytes, so wide elements cannot exceed the limit
        // while staying under the element count.
        if (elements > kMaxElements || static_cast<int64_t>(type->valueSize()) > kMaxElements * 8) {
            throw TextException("array type \"" + name + "\" is too large");
        }
    } else if (kPlain.count(kind)) {
        // The plain kinds take only a name, as in "type real r".
        expect(3, (kind + " NAME").c_str());
        type = SimType::plain(name, kPlain.at(kind));
    } else {
        throw TextException("unknown type kind \"" + kind +
                            "\": expected enum, integer, real, time, array, record, physical, "
                            "access or file");
    }
    // The type is added only after every check has passed, so a failed command leaves the type
    // table unchanged.
    sim.types().add(std::move(type));
    return name;
}

std::string regionCommand(Simulator& sim, const Words& words) {
    auto options = parseOptions(words, 2, {"-kind"});
    // Without -kind, a region gets kFliRegionVhdlArch.
    int kind = kFliRegionVhdlArch;
    if (options.count("-kind")) {
        kind = parseInt32(options["-kind"], "region kind");
    }
    return sim.design().addRegion(words[1], kind)->fullName;
}

std::string signalCommand(Simulator& sim, const Words& words) {
    // The path and type are words 1 and 2, so options start at word 3.
    auto options = parseOptions(words, 3, {"-mode", "-init"});
    SimType* type = sim.types().find(words[2]);
    if (!type) {
        throw TextException("unknown type \"" + words[2] + "\"");
    }
    int mode = 0;
    if (options.count("-mode")) {
        static const std::map<std::string, int> kModes = {
            {"in", kFliModeIn}, {"out", kFliModeOut}, {"inout", kFliModeInout}, {"internal", 0}};
        auto found = kModes.find(options["-mode"]);
        if (found == kModes.end()) {
            throw TextException("bad mode \"" + options["-mode"] +
                                "\": expected in, out, inout or internal");
        }
        mode = found->second;
    }
    // Without -init, a signal starts at its type's leftmost value. A parse error is prefixed with
    // the signal path so the message shows which signal failed.
    std::vector<uint8_t> initial = type->leftmostValue();
    if (options.count("-init")) {
        try {
            initial = parseValue(*type, options["-init"]);
        } catch (const TextException& e) {
            throw TextException("signal " + words[1] + ": " + e.text());
        }
    }
    // addSignal also copies initial into the value, and resetValues restores it from there.
    Signal* signal = sim.design().addSignal(words[1], type, mode, std::move(initial));
    return fullName(*signal);
}

std::string loadCommand(Simulator& sim, const Words& words) {
    sim.load(words[1], words[2]);
    return "";
}

std::string forceCommand(Simulator& sim, const Words& words) {
    // The value is parsed against the signal's type before anything is driven, so a bad value
    // schedules nothing; the delay defaults to 0 ticks.
    auto options = parseOptions(words, 3, {"-after"});
    Signal* signal = needSignal(sim, words[1]);
    std::vector<uint8_t> value;
    try {
        value = parseValue(*signal->type, words[2]);
    } catch (const TextException& e) {
        throw TextException("force " + words[1] + ": " + e.text());
    }
    int64_t delay = options.count("-after") ? parseTicks(options["-after"], "delay") : 0;
    sim.kernel().driveAfter(signal, std::move(value), delay);
    return "";
}

std::string clockgenCommand(Simulator& sim, const Words& words) {
    auto options = parseOptions(words, 3, {"-phase"});
    Signal* signal = needSignal(sim, words[1]);
    const SimType& type = *signal->type;
    // Only enumerations are searched for the '0' and '1' character literals; other kinds get -1
    // and fail the check below.
    int32_t zero = type.kind() == kFliEnum ? type.characterPosition('0') : -1;
    int32_t one = type.kind() == kFliEnum ? type.characterPosition('1') : -1;
    // The one-byte scalar check lets each clock level be passed as a single byte below.
    if (zero < 0 || one < 0 || type.scalarSize() != 1) {
        throw TextException("clockgen " + words[1] + ": type " + type.name() +
                            " has no '0' and '1' literals");
    }
    int64_t period = parseTicks(words[2], "period");
    if (period < 2) {
        throw TextException("clockgen " + words[1] + ": period " + words[2] +
                            " is shorter than 2 ticks");
    }
    // The default phase is half the period, rounded down: period 7 gives phase 3.
    int64_t phase = options.count("-phase") ? parseTicks(options["-phase"], "phase") : period / 2;
    sim.kernel().addClock(signal, {static_cast<uint8_t>(zero)}, {static_cast<uint8_t>(one)}, period,
                          phase);
    return "";
}

std::string runCommand(Simulator& sim, const Words& words) {
    int64_t ticks = parseTicks(words[1], "run time");
    // The callback given to run lets the kernel call the simulator's serveAsync while time
    // advances.
    sim.kernel().run(ticks, [&sim] { sim.serveAsync(); });
    return "";
}

std::string nowCommand(Simulator& sim, const Words&) {
    return std::to_string(sim.kernel().now());
}

std::string examineCommand(Simulator& sim, const Words& words) {
    Signal* signal = needSignal(sim, words[1]);
    // A type without a value form is refused by name rather than passed to formatValue.
    if (!signal->type->hasValue()) {
        throw TextException("examine " + words[1] + ": type " + signal->type->name() +
                            " has no value form");
    }
    return formatValue(*signal->type, signal->value.data());
}

std::string threadsCommand(Simulator&, const Words&) {
    const int count = processThreadCount();
    // processThreadCount gives a negative count when the system reports none.
    if (count < 0) {
        throw TextException("threads: the system does not tell this process's threads");
    }
    return std::to_string(count);
}

std::string restartCommand(Simulator& sim, const Words&) {
    sim.restart();
    return "";
}

std::string quitCommand(Simulator& sim, const Words&) {
    sim.quit(0);
}

// Tcl's own exit would skip the quit callbacks and tear Tcl down under the loaded libraries.
std::string exitCommand(Simulator& sim, const Words& words) {
    // "exit 3" quits with status 3; a status of 256 is refused before anything quits.
    sim.quit(words.size() == 2 ? static_cast<int>(parseInteger(words[1], "exit status", 0, 255))
                               : 0);
}

// The table's order is the order of registration, and a usage containing "-" marks a command whose
// extra words are options.
const CommandSyntax kCommands[] = {
    {"resolution", 1, 2, "resolution ?EXP?", resolutionCommand},
    {"type", 3, 6, "type KIND NAME ?ARG ...?", typeCommand},
    {"region", 2, 2, "region PATH ?-kind N?", regionCommand},
    {"signal", 3, 3, "signal PATH TYPE ?-mode in|out|inout|internal? ?-init VALUE?", signalCommand},
    {"load", 3, 3, "load LIBRARY ENTRY", loadCommand},
    {"force", 3, 3, "force PATH VALUE ?-after TICKS?", forceCommand},
    {"clockgen", 3, 3, "clockgen PATH PERIOD ?-phase TICKS?", clockgenCommand},
    {"run", 2, 2, "run TICKS", runCommand},
    {"now", 1, 1, "now", nowCommand},
    {"examine", 2, 2, "examine PATH", examineCommand},
    {"threads", 1, 1, "threads", threadsCommand},
    {"restart", 1, 1, "restart", restartCommand},
    {"quit", 1, 1, "quit", quitCommand},
    {"exit", 1, 2, "exit ?STATUS?", exitCommand},
};

// Commands with options take positional words then -name value pairs; the others a fixed count.
bool takesOptions(const CommandSyntax& syntax) {
    // For example, "force PATH VALUE ?-after TICKS?" contains '-', so force may take more than its
    // three positional words.
    return std::strchr(syntax.usage, '-') != nullptr;
}

int commandProc(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    const CommandSyntax& syntax = *static_cast<const CommandSyntax*>(data);
    Words words;
    for (int i = 0; i < objc; ++i) {
        words.emplace_back(Tcl_GetString(objv[i]));
    }
    try {
        // Commands with options skip the upper bound here; their extra words go to parseOptions,
        // which rejects unknown names and unpaired options.
        if (words.size() < syntax.minWords ||
            (!takesOptions(syntax) && words.size() > syntax.maxPositional)) {
            usage(syntax);
        }
        std::string result = syntax.function(Simulator::instance(), words);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(result.c_str(), -1));
        return TCL_OK;
    } catch (const std::exception& e) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
        return TCL_ERROR;
    }
}

}  // namespace

// The client data points into the static kCommands table, so it stays valid for as long as the
// commands exist and no delete procedure is needed.
void registerCommands(Simulator& simulator) {
    for (const CommandSyntax& syntax : kCommands) {
        Tcl_CreateObjCommand(simulator.interp(), syntax.name, commandProc,
                             const_cast<CommandSyntax*>(&syntax), nullptr);
    }
}

}  // namespace minisim
