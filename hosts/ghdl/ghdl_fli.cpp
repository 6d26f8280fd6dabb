// The FLI entries over GHDL: thin translations onto the design view, values and processes.
#include "ghdl_fli.h"

#include <cstdint>
#include <string>
#include <vector>

#include "cosim/run_outcome.h"
#include "fli_model_entries.h"
#include "ghdl_design.h"
#include "ghdl_held.h"
#include "ghdl_processes.h"
#include "ghdl_values.h"
#include "hdl/host_services.h"
#include "sim_vpi.h"

namespace numeko {

namespace {

using ghdl::Signal;

// What the shared entries see of GHDL.
struct GhdlModel {
    using Design = ghdl::Design;
    using Region = ghdl::Region;
    using Signal = ghdl::Signal;
    using Type = ghdl::Type;
    using Processes = ghdl::Processes;

    static int32_t scalarValue(const Signal& signal) { return ghdl::scalarValue(signal); }
    static size_t valueBytes(const Signal& signal) { return ghdl::valueBytes(signal); }
    static void readValue(const Signal& signal, void* buffer) { ghdl::readValue(signal, buffer); }
    static int64_t now() { return ghdl::simNow(); }
    static int resolution() { return simVpi().vpi_get(vpiTimePrecision, nullptr); }
    static char** literals(const ghdl::Type& type) { return type.literals; }
    static void typeAsked(const Signal& signal) { ghdl::Processes::instance().typeAsked(signal); }
};

using Entries = FliModelEntries<GhdlModel>;

void setSignalValue(FliSignalId id, intptr_t value) {
    if (!id) {
        return;
    }
    const Signal& target = *Entries::signal(id);
    // Only a one-element signal can be an edge trigger that the write holds: vectors pay nothing.
    const void* link =
        ghdl::HeldSignals::watchable(target) ? ghdl::Processes::instance().runningLink() : nullptr;
    std::vector<uint8_t> before;
    if (link) {
        before.resize(ghdl::valueBytes(target));
        ghdl::readValue(target, before.data());
    }
    std::string error = ghdl::writeValue(target, value);
    if (error.empty() && link) {
        // A one-element value is its position.
        ghdl::HeldSignals::instance().wrote(link, target, std::move(before), {uint8_t(value)},
                                            ghdl::simNow());
    }
    if (!error.empty()) {
        // The design keeps its value rather than a wrong one: GHDL would take any.
        std::string text = "numeko: " + target.region->fullName + "/" + target.name + ": " + error +
                           "; not driven\n";
        simPrint(text.c_str());
    }
}

// A printed conflict as one line of the run's summary: without its prefix and line break.
std::string summaryLine(std::string text) {
    const std::string prefix = "numeko: ";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        text.erase(0, prefix.size());
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

void installGhdlFli(HostServices& host) {
    Entries::install(host);
    host.mti_SetSignalValue = setSignalValue;
}

std::vector<std::string> heldSignalConflicts() {
    return ghdl::HeldSignals::instance().conflicts(ghdl::simNow(), GhdlModel::resolution());
}

void stopGhdlProcesses() {
    ghdl::Processes::instance().stop();
    // A run that such a link ended early looks finished to GHDL: it must not pass unnoticed.
    for (const std::string& text : heldSignalConflicts()) {
        simPrint(text.c_str());
        runOutcome().add(summaryLine(text));
    }
}

}  // namespace numeko
