// Fuzzes the reply stream of calls: instances with ports of every value kind call over
// in-memory channels whose incoming bytes are the input. Every call ends in a result or a text,
// drives only whole values of ports of its connection, and after a reply that put the
// connection out of step no later call touches the wire.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channel/hdl_channel.h"
#include "common/assertion.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "signals/signal_base.h"
#include "signals/signal_verilog_logic.h"
#include "support/fake_hdl_api.h"

using namespace numeko;

namespace {

const std::string kUnexpectedData = "Unexpected data from NUMEKO, check host:port";

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The server's bytes of one run, read through every channel of the run.
struct Script {
    std::vector<uint8_t> bytes;
    size_t read = 0;
};

// A client channel over the script; what it sends is dropped. Running out of bytes is the
// server closing the connection.
class ScriptChannel : public HdlChannel {
  public:
    explicit ScriptChannel(Script& script) : HdlChannel(ClientMode::Client), script_(script) {
        initSendBuffer(256);
    }
    void accept() override { requireServerMode(); }
    void connect() override { requireClientMode(); }
    void disconnect() override {}
    void close() override {}
    void receive(void* buffer, int32_t count) override {
        if (count < 0 || script_.bytes.size() - script_.read < size_t(count)) {
            script_.read = script_.bytes.size();
            throw TextException("Socket connection was closed by the other side");
        }
        if (count > 0) {
            std::memcpy(buffer, script_.bytes.data() + script_.read, size_t(count));
            script_.read += size_t(count);
        }
    }
    void send() override {
        ++sends;
        resetSendBuffer();
    }
    size_t sends = 0;

  private:
    Script& script_;
};

// A design with one port of every value kind, and its port value objects, made once: making
// them (and their declarations, the client's bytes) would cost most of a run. They read their
// values through portChannel, from the same script as the record's channel.
struct Design {
    FakeHdlApiScope api;
    Script script;
    ScriptChannel portChannel{script};
    std::map<uint32_t, std::shared_ptr<signalBaseC>> ports;
    std::vector<uint32_t> indices;
    std::map<SignalHandle, const signalBaseC*> bySignal;

    Design() {
        FakeHdlApi& f = api.api();
        // Just past what 8-bit positions hold.
        std::vector<std::string> many;
        for (int i = 0; i < 257; ++i) {
            many.push_back("s" + std::to_string(i));
        }
        const TypeHandle byte = f.arrayType(f.stdLogic(), 7, 0);
        const std::vector<FakeHdlApi::SignalRow> rows = {
            {"/top/u/sl", f.stdLogic()},
            {"/top/u/slv", byte},
            {"/top/u/words", f.arrayType(byte, 0, 2)},
            {"/top/u/b", f.bit()},
            {"/top/u/bv", f.arrayType(f.bit(), 0, 4)},
            {"/top/u/flag", f.boolean()},
            {"/top/u/state", f.enumType({"idle", "busy", "done"})},
            {"/top/u/wides", f.arrayType(f.enumType(many), 1, 2)},
            {"/top/u/ch", f.enumType({"'a'", "'b'", "'c'"})},
            {"/top/u/str", f.arrayType(f.enumType({"'x'", "'y'"}), 1, 6)},
            {"/top/u/n", f.integer()},
            {"/top/u/digit", f.integerType(0, 9)},
            {"/top/u/ns", f.arrayType(f.integerType(-3, 3), 0, 3)},
            {"/top/u/r", f.realType()},
            {"/top/u/rs", f.arrayType(f.realType(), 0, 1)},
            {"/top/u/t", f.timeType()},
            {"/top/u/ts", f.arrayType(f.timeType(), 0, 1)},
            {"/top/u/v_bus", f.arrayType(f.stdLogic(), 11, 0)},
            {"/top/u/v_bit", f.arrayType(f.stdLogic(), 0, 0)},
        };
        uint32_t index = 0;
        for (SignalHandle signal : f.addSignals(rows)) {
            std::unique_ptr<signalBaseC> port;
            // Names that start with "v_" are Verilog ports: one byte per bit.
            if (f.signal(signal).name.rfind("v_", 0) == 0) {
                const uint32_t width = uint32_t(f.type(f.signal(signal).type).length);
                port.reset(new signalVerilogLogic(signal, portChannel, {width}));
            } else {
                port = f.vhdlPortValue(signal, portChannel);
            }
            check(port != nullptr);
            port->declarationPending = false;
            bySignal[signal] = port.get();
            ports[++index] = std::move(port);
            indices.push_back(index);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Design design;
    FakeHdlApi& api = design.api.api();
    api.writes.clear();
    api.clearPrinted();

    design.script.bytes.assign(data, data + size);
    design.script.read = 0;
    design.portChannel.resetSendBuffer();
    auto owned = std::make_unique<ScriptChannel>(design.script);
    ScriptChannel& channel = *owned;
    ChannelRecord record(std::move(owned));
    record.portTable = design.ports;
    const std::vector<uint32_t>& all = design.indices;
    const std::map<SignalHandle, const signalBaseC*>& bySignal = design.bySignal;
    // An instance that drives every port (and sends two), and one without ports.
    const uint32_t full = record.addCallbackInstance("tb", {all.front(), all.back()}, all);
    const uint32_t bare = record.addCallbackInstance("cp", {}, {});

    bool outOfStep = false;
    for (int call = 0; call < 4; ++call) {
        const size_t consumedBefore = design.script.read;
        const size_t sentBefore = channel.sends;
        const size_t writesBefore = api.writes.size();
        api.nowTicks = 10 * call + 1;
        int64_t result = 0;
        std::string failure;
        bool failed = false;
        bool assertion = false;
        try {
            result = record.exchange(call % 3 == 1 ? bare : full, call == 2 ? "tb" : "");
        } catch (const TextException& e) {
            failed = true;
            failure = e.text();
        } catch (const dbg::assertionFailureC&) {
            failed = true;
            assertion = true;
        }
        if (outOfStep) {
            // Whatever is still on its way belongs to no call: nothing is sent or read.
            check(failed && failure == kUnexpectedData);
            check(design.script.read == consumedBefore);
            check(channel.sends == sentBefore);
            continue;
        }
        for (size_t i = writesBefore; i < api.writes.size(); ++i) {
            const FakeHdlApi::Write& write = api.writes[i];
            const auto port = bySignal.find(write.signal);
            check(port != bySignal.end());
            check(write.bytes.size() ==
                  (write.scalar ? port->second->elementSize() : port->second->valueBytes()));
        }
        if (!failed) {
            // A next time takes its 8 bytes after the code; every other end, none.
            check(result == -1 || design.script.read >= consumedBefore + 9);
        } else if (assertion || failure == kUnexpectedData) {
            outOfStep = true;
        } else {
            check(!failure.empty());
            // Only running out of bytes ends a call with a channel text here.
            check(design.script.read == design.script.bytes.size());
            break;
        }
    }
    return 0;
}
