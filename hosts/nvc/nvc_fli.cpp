// The FLI entries over NVC: thin translations onto the design view, values and processes.
#include "nvc_fli.h"

#include <cstdint>
#include <string>

#include "fli_model_entries.h"
#include "hdl/host_services.h"
#include "host_output.h"
#include "nvc_design.h"
#include "nvc_processes.h"
#include "nvc_values.h"

namespace numeko {

namespace {

using nvc::Signal;

// What the shared entries see of NVC.
struct NvcModel {
    using Design = nvc::Design;
    using Region = nvc::Region;
    using Signal = nvc::Signal;
    using Type = nvc::Type;
    using Processes = nvc::Processes;

    // Each adapter forwards to the nvc function of the same name, so FliModelEntries can be
    // written once against this static interface.
    static int32_t scalarValue(Signal& signal) { return nvc::scalarValue(signal); }
    static size_t valueBytes(const Signal& signal) { return nvc::valueBytes(signal); }
    static void readValue(Signal& signal, void* buffer) { nvc::readValue(signal, buffer); }
    static int64_t now() { return nvc::vhpiNow(); }
    // NVC counts time in femtoseconds, whatever the design.
    static int resolution() { return -15; }
    // An empty literal list gives null rather than a pointer to no elements; the cast only drops
    // const and hands out the type's own array.
    static char** literals(const nvc::Type& type) {
        return type.literals.empty() ? nullptr : const_cast<char**>(type.literals.data());
    }
    // Nothing is recorded on this host when a signal's type is asked for.
    static void typeAsked(const Signal&) {}
};

using Entries = FliModelEntries<NvcModel>;

// A null id is ignored. Otherwise the value goes through writeValue, and a refusal is printed with
// the signal's full path, because this entry has no result to carry it.
void setSignalValue(FliSignalId id, intptr_t value) {
    if (!id) {
        return;
    }
    Signal& target = *Entries::signal(id);
    const std::string error = nvc::writeValue(target, value);
    if (!error.empty()) {
        const std::string text = "numeko: " + target.region->fullName + "/" + target.name + ": " +
                                 error + "; not driven\n";
        simPrint(text.c_str());
    }
}

}  // namespace

// mti_SetSignalValue is assigned after Entries::install, so this setter is the one left in the
// table whatever install put there.
void installNvcFli(HostServices& host) {
    Entries::install(host);
    host.mti_SetSignalValue = setSignalValue;
}

void stopNvcProcesses() {
    nvc::Processes::instance().stop();
}

}  // namespace numeko
