// numekotb and numekocp: link every named instance to its n-function, or none of them.
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "channel/registry.h"
#include "common/compiler.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "cosim/link_instance.h"
#include "cosim/run_outcome.h"
#include "hdl/hdl_api.h"
#include "host/failure_text.h"
#include "host/link_table.h"
#include "host/port_lists.h"
#include "parse/link_options.h"
#include "record/trace_writer.h"

namespace numeko {

namespace {

// What a command names, resolved. The command owns the instance handles; the trigger signals
// are shared with the links it makes and go back with the last of them.
struct ResolvedNames {
    HandleList instances;
    std::shared_ptr<TriggerSignals> triggers = std::make_shared<TriggerSignals>();
};

void resolveEdgeSignals(const std::vector<std::string>& names, const char* which,
                        HandleList& handles) {
    for (const std::string& name : names) {
        SignalHandle signal = hdlApi->findSignal(name.c_str());
        if (signal == nullptr) {
            throw TextException(std::string(which) + " signal '" + name +
                                "' was not found in the loaded model\n");
        }
        handles.add(signal);
        if (!hdlApi->isScalarLogic(signal)) {
            throw TextException(std::string(which) +
                                " signals are limited to scalar logic signals: " + name + "\n");
        }
    }
}

void resolveNames(const LinkOptions& options, ResolvedNames& resolved) {
    for (const std::string& name : options.instanceNames) {
        RegionHandle instance = hdlApi->findRegion(name.c_str());
        if (instance == nullptr) {
            throw TextException("Entity '" + name + "' was not found in the loaded model\n");
        }
        resolved.instances.add(instance);
    }
    TriggerSignals& triggers = *resolved.triggers;
    resolveEdgeSignals(options.risingEdgeSignals, "Rising-edge", triggers.risingEdge);
    resolveEdgeSignals(options.fallingEdgeSignals, "Falling-edge", triggers.fallingEdge);
    for (const std::string& name : options.sensitivitySignals) {
        SignalHandle signal = hdlApi->findSignal(name.c_str());
        if (signal == nullptr) {
            throw TextException("Sensitivity signal '" + name +
                                "' was not found in the loaded model\n");
        }
        triggers.sensitivity.add(signal);
    }
}

ChannelReference openChannel(const LinkOptions& options) {
    if (options.channelKind != ChannelKind::kShared) {
        return ChannelReference(opensock(options.socketAddress.host, options.socketAddress.port));
    }
    return ChannelReference(openshared(std::string()));
}

// The link's explicit times, repeated with the period and cut off at the cancel time.
void setSchedule(LinkInstance& link, const LinkOptions& options) {
    link.repeatPeriod = options.repeatPeriod > 0 ? options.repeatPeriod : -1;
    link.cancelTime =
        options.cancelTime > 0 ? options.cancelTime : std::numeric_limits<int64_t>::max();
    link.startTime = hdlApi->now();
    link.scheduleTimes = options.explicitTimes.times;
    if (link.scheduleTimes.empty()) {
        return;
    }
    if (*link.scheduleTimes.rbegin() > link.repeatPeriod) {
        throw TextException("Period of -repeat must not be less than the waveform length");
    }
    // The first time of the second period lets the schedule roll over; without -repeat the sum
    // overflows and the times are used once.
    int64_t nextPeriodStart = 0;
    if (!checked::addOverflows(link.repeatPeriod, *link.scheduleTimes.begin(), &nextPeriodStart)) {
        link.scheduleTimes.insert(nextPeriodStart);
    }
}

// One line for everything the parse skipped, so that a mistyped option does not pass unseen. Cut
// to fit the print buffer.
void warnUnusedText(const std::vector<std::string>& pieces) {
    if (pieces.empty()) {
        return;
    }
    constexpr std::size_t kMaxListed = 180;
    std::string listed;
    for (const std::string& piece : pieces) {
        listed += (listed.empty() ? "'" : ", '") + piece + "'";
    }
    if (listed.size() > kMaxListed) {
        listed.resize(kMaxListed - 3);
        listed += "...";
    }
    hdlApi->print("NKwarn - Link command text not used: %s\n", listed.c_str());
}

}  // namespace

void linkCommand(const void* parameter, bool componentMode) {
    const char* line = hdlApi->commandLine(parameter);
    const std::string commandText = line != nullptr ? line : "";
    if (!simulationActive) {
        const char* const refusal = "Command NUMEKOTB is only available during simulation";
        hdlApi->print("%s", refusal);
        recordCommandFailure(commandText, refusal);
        return;
    }
    ResolvedNames resolved;
    try {
        LinkOptions options;
        options.commandText = commandText;
        parseLinkCommand(options);
        warnUnusedText(options.unusedText);
        resolveNames(options, resolved);

        for (RegionHandle instance : resolved.instances.handles()) {
            const std::string path = hdlApi->regionFullName(instance);
            // The old link goes first, so that its channel is closed if no one else holds it.
            {
                const EndCauseScope cause(EndCause::Replaced);
                linkTable.erase(path);
            }

            // Given back by its destructor if this link fails before it holds it.
            ChannelReference record = openChannel(options);
            PortLists ports = registerInstancePorts(*record.get(), instance, componentMode);
            const std::string nfuncName =
                options.nfuncName.empty() ? hdlApi->regionName(instance) : options.nfuncName;
            uint32_t key = record->addCallbackInstance(nfuncName, ports.sent, ports.driven, path);

            auto link = std::make_shared<LinkInstance>(key, resolved.triggers);
            link->instanceName = path;
            setSchedule(*link, options);
            linkTable[path] = link;
            if (TraceWriter* trace = traceWriter) {
                if (record->traceConn != 0) {
                    trace->linkMade(record->traceConn, key, hdlApi->now(), componentMode ? 2 : 1,
                                    commandText);
                }
            }
            link->record = std::move(record);
        }
        resolved.instances.reset();
    } catch (...) {
        const std::string text = currentFailureText();
        for (RegionHandle instance : resolved.instances.handles()) {
            linkTable.erase(hdlApi->regionFullName(instance));
        }
        resolved.instances.reset();
        // No link of this command is left to share the trigger signals.
        resolved.triggers.reset();
        hdlApi->print("\n NKerr - %s\n", text.c_str());
        recordCommandFailure(commandText, text);
    }
}

}  // namespace numeko
