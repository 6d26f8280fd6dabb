// numekotbeval: one call of an instance's n-function at the current time, over its link if it
// has one, without making a link.
#include <string>
#include <string_view>

#include "channel/registry.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "cosim/link_instance.h"
#include "cosim/run_outcome.h"
#include "hdl/hdl_api.h"
#include "hdl/vpi_api.h"
#include "host/failure_text.h"
#include "host/link_table.h"
#include "host/port_lists.h"
#include "parse/scanner.h"
#include "parse/socket_address.h"

namespace numeko {

namespace {

constexpr std::string_view kNameCharacters = ":/_";
// A Verilog design names its instances with dots (top.u_dut), as numekotb takes them there; in a
// VHDL design a "." ends the name.
constexpr std::string_view kVerilogNameCharacters = ":/_.";

std::string_view instanceNameCharacters() {
    return dynamic_cast<const VpiApi*>(hdlApi.get()) != nullptr ? kVerilogNameCharacters
                                                                : kNameCharacters;
}

struct ImmediateCall {
    std::string nfuncName;
    bool useSharedChannel = true;
};

// Prints a message that fails the command and keeps it for the run's summary.
void failCommand(const std::string& commandLine, const std::string& message) {
    hdlApi->print("%s", message.c_str());
    recordCommandFailure(commandLine, message);
}

// Reads the options after the instance name. False when a message has been printed and the
// command must end; a lone dash raises a text exception.
bool parseOptions(std::string_view text, Pos pos, ImmediateCall& call) {
    for (;;) {
        Pos p = skipBlanks(text, pos);
        if (p == kEnd || text[p] != '-') {
            return true;
        }
        if (p + 1 == text.size()) {
            throw TextException("Empty parameter list was found, i.e. lone (-)");
        }
        Pos afterKeyword = matchKeyword(text, "socket", p + 1);
        if (afterKeyword != p + 1) {
            call.useSharedChannel = false;
            startSockets();
            pos = parseSocketAddress(lastSocketAddress, text, afterKeyword);
            continue;
        }
        afterKeyword = matchKeyword(text, "nfunc", p + 1);
        if (afterKeyword != p + 1) {
            Pos s = skipBlanks(text, afterKeyword);
            if (s == kEnd) {
                failCommand(std::string(text), "NKerr - nfunc option requires a n-function name\n");
                return false;
            }
            Pos t = scanIdentifier(text, s);
            if (t == s) {
                failCommand(std::string(text),
                            "NKerr - nfunc option requires a VALID n-function name\n");
                return false;
            }
            call.nfuncName = std::string(textBetween(text, s, t));
            pos = findBlank(text, t);
            continue;
        }
        failCommand(std::string(text),
                    "NKerr - Unknown option: '" +
                        std::string(textBetween(text, p + 1, findBlank(text, p + 1))) + "'\n");
        return false;
    }
}

}  // namespace

void immediateCallCommand(const void* parameter) {
    const char* line = hdlApi->commandLine(parameter);
    const std::string text = line != nullptr ? line : "";
    if (!simulationActive) {
        failCommand(text, "Command NUMEKOTBEVAL is only available during simulation");
        return;
    }
    try {
        Pos p = skipBlanks(text, 0);
        if (p == kEnd) {
            return;
        }
        p = skipBlanks(text, scanWord(text, kNameCharacters, p));
        if (p == kEnd) {
            failCommand(text,
                        "NKErr - Syntax error, 'numekotbeval ' requires at least one entity\n");
            return;
        }
        const Pos nameEnd = scanWord(text, instanceNameCharacters(), p);
        const std::string name(textBetween(text, p, nameEnd));
        if (name.empty()) {
            failCommand(text, "NKErr - Syntax error, 'numekotbeval ' requires a valid entity\n");
            return;
        }
        RegionHandle instance = hdlApi->findRegion(name.c_str());
        if (instance == nullptr) {
            failCommand(text, "NKerr - Entity '" + name + "' was not found in the loaded model\n");
            return;
        }
        // Declared in this order so that a failure closes the channel before the handle goes.
        HandleList instanceHandle;
        instanceHandle.add(instance);
        ChannelReference obtainedRecord;  // opened by this command, given back at its end

        ImmediateCall call;
        if (parseOptions(text, nameEnd, call)) {
            if (call.nfuncName.empty()) {
                call.nfuncName = hdlApi->regionName(instance);
            }
            ChannelRecord* record = nullptr;
            uint32_t key = 0;
            auto linked = linkTable.find(hdlApi->regionFullName(instance));
            if (linked != linkTable.end() && linked->second->record) {
                record = linked->second->record.get();
                key = linked->second->instanceKey;
            } else {
                obtainedRecord =
                    ChannelReference(call.useSharedChannel ? openshared(std::string())
                                                           : opensock(lastSocketAddress.host,
                                                                      lastSocketAddress.port));
                record = obtainedRecord.get();
                PortLists ports = registerInstancePorts(*record, instance, false);
                key = record->addCallbackInstance(call.nfuncName, ports.sent, ports.driven,
                                                  hdlApi->regionFullName(instance));
            }
            // An immediate call schedules nothing, whatever time the server asks for.
            record->exchange(key, call.nfuncName);
            const CallbackInstance& called = *record->callbackInstances.at(key);
            if (called.lastCallFailed) {
                recordCommandFailure(text, "N-Function failure: " + called.lastFailure);
            }
        }
        // After a call the handle goes first, then the channel.
        instanceHandle.reset();
        obtainedRecord.reset();
    } catch (...) {
        const std::string failure = currentFailureText();
        hdlApi->print("\n NKerr - %s\n", failure.c_str());
        recordCommandFailure(text, failure);
    }
}

}  // namespace numeko
