// The library's exchange against the server peer over a connected pair of in-memory streams: the
// bytes the client sends equal those built by hand, and the peer decodes what the client meant.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "peer/session.h"
#include "signals/signal_verilog_logic.h"
#include "support/fake_hdl_api.h"
#include "support/script_stream.h"
#include "support/stream_pair.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

// The eight bytes WireBytes writes for a 64-bit integer, used both as the time port's initial
// value and as the value the peer must report.
Bytes le64(int64_t value) {
    return WireBytes().i64(value);
}

// Two doubles copied byte for byte in host order, a then b: the 16 bytes of a two-element real
// array.
Bytes doubles(double a, double b) {
    Bytes out(16);
    std::memcpy(out.data(), &a, 8);
    std::memcpy(out.data() + 8, &b, 8);
    return out;
}

// A client connection to a peer session running on its own thread.
class PeerLink : public testing::Test {
  protected:
    // The table starts from the peer's reference N-functions and adds four for the tests; it must
    // be complete before open() or a test case builds a session from it.
    PeerLink() {
        auto streams = support::makeStreamPair();
        client_ = std::move(streams.first);
        server_ = std::move(streams.second);
        functions = peer::referenceNFunctions();
        // probe stores each input's bytes under its port name, plus the call's text, so the test
        // can check what the peer decoded.
        functions["probe"] = [this](const peer::Call& call, peer::Reply& reply) {
            for (const peer::PortValue& in : call.inputs) {
                probed[in.port.name] = in.bytes;
            }
            probedText = call.text;
            reply.done();
        };
        // Ends the reply with a single raw byte 3 instead of a normal end, which the client
        // reports as unexpected data.
        functions["unexpected"] = [](const peer::Call&, peer::Reply& reply) {
            reply.end = peer::ReplyEnd::Raw;
            reply.raw = {3};
        };
        // Drives port 77, which no record registers; unchecked lets the session send it anyway.
        functions["unknown port"] = [](const peer::Call&, peer::Reply& reply) {
            const uint8_t one = 3;
            reply.unchecked = true;
            reply.drive(77, &one, 1);
            reply.done();
        };
        // Drives port 3 and sets closeAfter to 3, so the session closes the connection during the
        // reply and the client's read meets a closed stream.
        functions["hang up"] = [](const peer::Call&, peer::Reply& reply) {
            const uint8_t one = 3;
            reply.drive(3, &one, 1);
            reply.closeAfter = 3;
        };
        // The record owns the channel; the raw pointer lets the test reach handshake, send and the
        // recorded transmissions, one entry for each send().
        auto owned = std::make_unique<support::StreamChannel>(*client_);
        channel = owned.get();
        channel->recordTransmissions = true;
        record.setChannel(std::move(owned));
    }

    // Closing the client stream lets the peer's run() return, so the join does not wait for ever
    // on a session still reading.
    ~PeerLink() override {
        client_->close();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Starts the peer and opens the connection as the registry would.
    void open() {
        // The session takes the server end and the table as it is now; the handshake send and the
        // single byte 1 are the first two entries of the expected transmissions.
        session_ = std::make_unique<peer::Session>(*server_, functions);
        thread_ = std::thread([this] { reason_ = session_->run(); });
        channel->handshake(200);
        channel->appendUint8(1);
        channel->send();
    }

    // Ends the connection and waits for the peer; its tables may be read afterwards.
    const peer::Session& finish() {
        // After the join the peer thread has stopped, so its ports, instances and counts no longer
        // change and reason_ holds run()'s result.
        client_->close();
        thread_.join();
        return *session_;
    }

    FakeHdlApiScope api;
    peer::NFunctionTable functions;
    std::map<std::string, Bytes> probed;
    std::string probedText;
    ChannelRecord record;
    support::StreamChannel* channel = nullptr;
    // run()'s return text, written on the peer thread and read only after the join.
    std::string reason_;

  private:
    std::unique_ptr<support::MemoryStream> client_;
    std::unique_ptr<support::MemoryStream> server_;
    std::unique_ptr<peer::Session> session_;
    std::thread thread_;
};

// The declaration the peer should hold for a port; fields that only some types use, such as left,
// right or literals, are set by the caller afterwards.
peer::PortDeclaration declared(uint8_t kind, uint32_t index, std::string name,
                               std::vector<uint32_t> dims, uint32_t count, uint32_t size) {
    peer::PortDeclaration p;
    p.kind = kind;
    p.index = index;
    p.name = std::move(name);
    p.dimensions = std::move(dims);
    p.elementCount = count;
    p.elementSize = size;
    return p;
}

// The ten ports, registered in order, get indices 1 to 10, and the four instances get keys 0 to 3,
// the numbers that follow the 2 and 4 bytes in the expected transmissions.
TEST_F(PeerLink, ScriptedCallsMatchTheHandBuiltBytesAndThePeersView) {
    api->nowTicks = 1000;
    // Only the signal named v becomes a Verilog logic port with 8 elements; every other signal
    // takes the fake API's VHDL port.
    api->portFactory = [this](SignalHandle s, HdlChannel& c) -> std::unique_ptr<signalBaseC> {
        if (api->signalName(s) == "v") {
            return std::make_unique<signalVerilogLogic>(s, c, std::vector<uint32_t>{8});
        }
        return api->vhdlPortValue(s, c);
    };
    // A std_logic array 3 downto 0, four elements, so b and w are declared with the list {4}.
    auto slv4 = api->arrayType(api->stdLogic(), 3, 0);
    const SignalHandle a = api->addSignal("/top/a", api->stdLogic(), kDirOut, {3});
    const SignalHandle b = api->addSignal("/top/b", slv4, kDirOut, {2, 3, 4, 1});
    const SignalHandle y = api->addSignal("/top/y", api->stdLogic());
    const SignalHandle w = api->addSignal("/top/w", slv4);
    const SignalHandle n = api->addSignal("/top/n", api->integerType(-5, 5));
    const SignalHandle t = api->addSignal("/top/t", api->timeType(), kDirOut, le64(10000));
    const SignalHandle k = api->addSignal("/top/k", api->bit(), kDirOut, {1});
    const SignalHandle f = api->addSignal("/top/f", api->boolean(), kDirOut, {1});
    const SignalHandle r =
        api->addSignal("/top/r", api->arrayType(api->realType(), 0, 1), kDirOut, doubles(1.5, -2));
    const SignalHandle v =
        api->addSignal("/top/v", api->stdLogic(), kDirOut, {1, 0, 1, 0, 2, 2, 3, 3});
    std::vector<uint32_t> index;
    for (SignalHandle s : {a, b, y, w, n, t, k, f, r, v}) {
        index.push_back(record.registerPort(s));
    }
    EXPECT_EQ(index, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    const uint32_t echo = record.addCallbackInstance("echo", {1, 2}, {3, 4});
    const uint32_t counter = record.addCallbackInstance("counter", {}, {5});
    const uint32_t probe = record.addCallbackInstance("probe", {6, 7, 8, 9, 10}, {});
    const uint32_t fail = record.addCallbackInstance("fail", {}, {});

    open();
    // echo copies a to y and b to w and asks for no next time, hence -1.
    EXPECT_EQ(record.exchange(echo, ""), -1);
    EXPECT_EQ(api->signal(y).value, Bytes{3});
    EXPECT_EQ(api->signal(w).value, (Bytes{2, 3, 4, 1}));
    // counter drives n to 0 and asks to be called at now + 10, 1000 + 10 = 1010; called again at
    // 1010 it drives 1 and asks for 1020.
    EXPECT_EQ(record.exchange(counter, ""), 1010);
    EXPECT_EQ(api->signal(n).value, (Bytes{0, 0, 0, 0}));
    api->nowTicks = 1010;
    EXPECT_EQ(record.exchange(counter, ""), 1020);
    EXPECT_EQ(api->signal(n).value, (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(record.exchange(probe, "probe"), -1);
    EXPECT_EQ(record.exchange(fail, ""), -1);
    // fail leaves a warning on the transcript with the time of the call, 1010, and its exchange
    // still returns -1.
    EXPECT_EQ(api->transcript(), "NKwarn - N-Function failure: fail: asked to fail at time 1010\n");
    api->setValue(a, {2});
    EXPECT_EQ(record.exchange(echo, ""), -1);
    EXPECT_EQ(api->signal(y).value, Bytes{2});

    EXPECT_EQ(probed["t"], le64(10000));
    EXPECT_EQ(probed["k"], Bytes{1});
    EXPECT_EQ(probed["r"], doubles(1.5, -2));
    EXPECT_EQ(probed["v"], (Bytes{1, 0, 1, 0, 2, 2, 3, 3}));
    EXPECT_EQ(probedText, "probe");

    // What went out, transmission by transmission, built from the record tables.
    const Bytes declarations = WireBytes()
                                   .u8(17)
                                   .u32(1)
                                   .str32("a")
                                   .list({1})
                                   .u8(17)
                                   .u32(2)
                                   .str32("b")
                                   .list({4})
                                   .u8(17)
                                   .u32(3)
                                   .str32("y")
                                   .list({1})
                                   .u8(17)
                                   .u32(4)
                                   .str32("w")
                                   .list({4})
                                   .u8(13)
                                   .u32(5)
                                   .str32("n")
                                   .u32(0xFFFFFFFB)
                                   .u32(5)
                                   .list({1})
                                   .u8(16)
                                   .u32(6)
                                   .u8(0xF7)
                                   .str32("t")
                                   .list({1})
                                   .u8(18)
                                   .u32(7)
                                   .str32("k")
                                   .u8(0)
                                   .u8(1)
                                   .u8(2)
                                   .u8('0')
                                   .u8('1')
                                   .list({1})
                                   .u8(10)
                                   .u32(8)
                                   .str32("f")
                                   .u8(0)
                                   .u8(1)
                                   .u8(2)
                                   .str16("false")
                                   .str16("true")
                                   .list({1})
                                   .u8(12)
                                   .u32(9)
                                   .str32("r")
                                   .list({2})
                                   .u8(19)
                                   .u32(10)
                                   .str32("v")
                                   .list({8});
    // The ten port declarations go out once, with the first exchange, and each registration only
    // with its instance's first call, so counter's second call is the bare call at 1010; every
    // call first sends the current value of each input port, even an unchanged one, so the last
    // echo resends b as {2, 3, 4, 1}, and probe's call alone carries its text.
    const std::vector<Bytes> expected = {
        {0xC8, 0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57},
        {1},
        WireBytes()
            .raw(declarations)
            .u8(25)
            .u32(1)
            .u8(3)
            .u8(25)
            .u32(2)
            .raw({2, 3, 4, 1})
            .u8(2)
            .u32(0)
            .str32("echo")
            .u8(0xF7)
            .list({1, 2})
            .list({3, 4})
            .u8(4)
            .u32(0)
            .i64(1000),
        WireBytes().u8(2).u32(1).str32("counter").u8(0xF7).list({}).list({5}).u8(4).u32(1).i64(
            1000),
        WireBytes().u8(4).u32(1).i64(1010),
        WireBytes()
            .u8(25)
            .u32(6)
            .raw(le64(10000))
            .u8(25)
            .u32(7)
            .u8(1)
            .u8(25)
            .u32(8)
            .u8(1)
            .u8(25)
            .u32(9)
            .raw(doubles(1.5, -2))
            .u8(25)
            .u32(10)
            .raw({1, 0, 1, 0, 2, 2, 3, 3})
            .u8(2)
            .u32(2)
            .str32("probe")
            .u8(0xF7)
            .list({6, 7, 8, 9, 10})
            .list({})
            .u8(5)
            .u32(2)
            .i64(1010)
            .str32("probe"),
        WireBytes().u8(2).u32(3).str32("fail").u8(0xF7).list({}).list({}).u8(4).u32(3).i64(1010),
        WireBytes().u8(25).u32(1).u8(2).u8(25).u32(2).raw({2, 3, 4, 1}).u8(4).u32(0).i64(1010),
    };
    // Compares every transmission in order, so an extra, missing or merged send fails here.
    EXPECT_EQ(channel->transmissions(), expected);

    const peer::Session& peerView = finish();
    // Empty: the session ended because finish closed the client, not on an error.
    EXPECT_EQ(reason_, "");
    // n's bounds went out as 0xFFFFFFFB and 5, which the peer reads back as -5 and 5.
    auto p5 = declared(13, 5, "n", {1}, 1, 4);
    p5.left = -5, p5.right = 5;
    auto p6 = declared(16, 6, "t", {1}, 1, 8);
    // t was declared with the byte 0xF7, which read as a signed byte is -9, the resolution the
    // peer holds.
    p6.resolution = -9;
    auto p7 = declared(18, 7, "k", {1}, 1, 1);
    p7.high = 1, p7.characters = {'0', '1'};
    auto p8 = declared(10, 8, "f", {1}, 1, 1);
    p8.high = 1, p8.length = 2, p8.literals = {"false", "true"};
    const std::vector<peer::PortDeclaration> ports = {declared(17, 1, "a", {1}, 1, 1),
                                                      declared(17, 2, "b", {4}, 4, 1),
                                                      declared(17, 3, "y", {1}, 1, 1),
                                                      declared(17, 4, "w", {4}, 4, 1),
                                                      p5,
                                                      p6,
                                                      p7,
                                                      p8,
                                                      declared(12, 9, "r", {2}, 2, 8),
                                                      declared(19, 10, "v", {8}, 8, 1)};
    ASSERT_EQ(peerView.ports().size(), ports.size());
    for (const peer::PortDeclaration& port : ports) {
        EXPECT_EQ(peerView.ports().at(port.index).declaration, port) << port.name;
    }
    ASSERT_EQ(peerView.instances().size(), 4u);
    EXPECT_EQ(peerView.instances().at(1).registration.nfuncName, "counter");
    EXPECT_EQ(peerView.instances().at(1).calls, 2u);
    EXPECT_EQ(peerView.instances().at(0).registration.drivenPorts, (std::vector<uint32_t>{3, 4}));
    // Calls per instance: echo 2, counter 2, probe 1 and fail 1, six in all.
    EXPECT_EQ(peerView.calls(), 6u);
}

// One misbehaving N-function, the TextException text the client must raise, and the text the
// peer's run() must return.
struct MisbehaviourCase {
    const char* nfunc;
    const char* error;  // TextException text
    const char* peerReason;
};

TEST_F(PeerLink, MisbehavingPeerRaisesTheClientsErrors) {
    const MisbehaviourCase cases[] = {
        {"unexpected", "Unexpected data from NUMEKO, check host:port", ""},
        {"unknown port", "Unexpected data from NUMEKO, check host:port", ""},
        {"hang up", "Socket connection was closed by the other side",
         "closed on request during the reply"},
    };
    const SignalHandle y = api->addSignal("/top/y", api->stdLogic());
    // Each case drives y through an instance of the chosen function; y is added once and
    // registered anew in each fresh record.
    for (const MisbehaviourCase& c : cases) {
        SCOPED_TRACE(c.nfunc);
        // A fresh connection for each: after these the client is out of step with the server.
        auto streams = support::makeStreamPair();
        // The session runs the fixture's table, with its test functions, on the server end of the
        // new pair.
        peer::Session session(*streams.second, functions);
        std::string reason;
        std::thread peerThread([&] { reason = session.run(); });
        {
            // fresh owns a channel on the new client end, so the fixture's record and connection
            // play no part.
            ChannelRecord fresh(std::make_unique<support::StreamChannel>(*streams.first));
            fresh.channel()->handshake(200);
            fresh.channel()->appendUint8(1);
            fresh.channel()->send();
            const uint32_t port = fresh.registerPort(y);
            const uint32_t key = fresh.addCallbackInstance(c.nfunc, {}, {port});
            // Reaching the next line means the exchange returned normally, which counts as a
            // failure.
            try {
                fresh.exchange(key, "");
                ADD_FAILURE() << "no exception";
            } catch (const TextException& e) {
                EXPECT_EQ(e.text(), c.error);
            }
            // Closing the client end lets the session's run() return so the join below ends; for
            // unexpected and unknown port it then returns the empty reason.
            streams.first->close();
        }
        peerThread.join();
        EXPECT_EQ(reason, c.peerReason);
    }
}

}  // namespace

}  // namespace numeko
