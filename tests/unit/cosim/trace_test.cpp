// The trace end to end inside one process: the library's exchange records calls to a file while
// talking to the server peer, the peer's reader reads the file back (whole, cut short at every
// byte, damaged, of another version), and a replay answers the same calls from it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "cosim/channel_record.h"
#include "peer/replay.h"
#include "peer/session.h"
#include "peer/trace_reader.h"
#include "record/trace_writer.h"
#include "support/fake_hdl_api.h"
#include "support/script_stream.h"
#include "support/stream_pair.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

// Adds the running test's name, so each test of a fixture writes its own trace file even when
// several use the same name argument.
std::string tempPath(const std::string& name) {
    return testing::TempDir() + "numeko_trace_" + name + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
}

Bytes fileBytes(const std::string& path) {
    // Binary mode keeps every byte as written. A file that cannot be opened gives an empty vector,
    // because the two iterators then compare equal at once.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<std::istream> memory(const Bytes& bytes) {
    // Builds the string from the byte range rather than as a C string, so zero bytes inside the
    // trace are kept.
    return std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end()));
}

// Every record of a trace held in memory, and why the reading stopped.
struct ReadBack {
    std::vector<peer::TraceEvent> events;
    // Holds the reader's stopMessage(); the tests expect it empty when the last record ended
    // exactly at the end of the data.
    std::string stop;
};

// Reads until next() returns false, then keeps the reason. The name "t.trc" given here is the one
// every expected message in these tests quotes.
ReadBack readAll(const Bytes& bytes) {
    peer::TraceReader reader(memory(bytes), "t.trc");
    ReadBack back;
    peer::TraceEvent event;
    while (reader.next(event)) {
        back.events.push_back(event);
    }
    back.stop = reader.stopMessage();
    return back;
}

// A traced connection to a peer session on its own thread; the functions are the reference ones
// unless a test replaces them before open().
class TracedLink : public testing::Test {
  public:
    // The trace is opened before anything else, because open() and recordRun write through the
    // global traceWriter. The drive override answers each call with four values on its first
    // driven port and asks for the next call 7 ticks later. A call at 10 gets 17 and a call at 17
    // gets 24, which are the answer times the round-trip test expects.
    TracedLink() : path_(tempPath("link")) {
        EXPECT_EQ(openTrace(path_), "");
        functions = peer::referenceNFunctions();
        functions["drive"] = [](const peer::Call& call, peer::Reply& reply) {
            const uint8_t bits[4] = {2, 3, 4, 1};
            reply.drive(call.instance.drivenPorts.at(0), bits, 4);
            reply.next(call.time + 7);
        };
    }
    // The connection is closed before the trace, so the connection's closing record is still
    // written into an open trace. The file is removed last.
    ~TracedLink() override {
        closeConnection();
        closeTrace();
        std::remove(path_.c_str());
    }

    // Must run only when no session thread is joinable, because assigning a new std::thread over a
    // joinable one ends the program; the tests call closeConnection() before opening again. The
    // session gets functions and options when it is built here, so changes to them must come
    // first. connectionOpened dereferences traceWriter, so a trace must be open.
    void open() {
        auto streams = support::makeStreamPair();
        client_ = std::move(streams.first);
        server_ = std::move(streams.second);
        session_ = std::make_unique<peer::Session>(*server_, functions, options);
        // reason is written on the session thread. It may be read only after closeConnection() has
        // joined that thread.
        thread_ = std::thread([this] { reason = session_->run(); });
        record =
            std::make_unique<ChannelRecord>(std::make_unique<support::StreamChannel>(*client_));
        record->channel()->handshake(200);
        record->channel()->appendUint8(1);
        record->channel()->send();
        record->traceConn =
            traceWriter->connectionOpened(record->channel(), 2, -9, "pipe-name", api->nowTicks);
    }

    // The record is dropped first, which lets it write the connection's closing record. Closing
    // the client stream then lets the session's run() return, so the join cannot wait forever.
    // Once the thread is joined, a second call finds no record and no joinable thread.
    void closeConnection() {
        record.reset();
        if (client_) {
            client_->close();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Ends everything and returns the file's bytes.
    Bytes finish() {
        // The trace is closed before the file is read: the writer keeps call records in a buffer,
        // and they only reach the file on flush or close.
        closeConnection();
        closeTrace();
        return fileBytes(path_);
    }

    FakeHdlApiScope api;
    // Replaced by the replay fixture before open(), because the session takes the table when it is
    // built.
    peer::NFunctionTable functions;
    // Carries the onPoint hook that ReplayedLink installs.
    peer::SessionOptions options;
    std::unique_ptr<ChannelRecord> record;
    std::string reason;
    std::string path_;

  private:
    std::unique_ptr<support::MemoryStream> client_;
    std::unique_ptr<support::MemoryStream> server_;
    std::unique_ptr<peer::Session> session_;
    std::thread thread_;
};

// The design of the shared run: made on first use, found again after.
struct Design {
    // Each signal is looked up before it is added, so a second Design on the same fake API gets
    // the same handles instead of adding duplicate paths. Setting a back to {3} on every
    // construction makes each run start from the value the recorded run began with.
    explicit Design(FakeHdlApi& api) {
        const auto signal = [&api](const char* path, TypeHandle type, int32_t direction,
                                   Bytes value) {
            SignalHandle found = api.findSignal(path);
            return found != nullptr ? found
                                    : api.addSignal(path, type, direction, std::move(value));
        };
        a = signal("/top/u/a", api.stdLogic(), kDirOut, {3});
        n = signal("/top/u/n", api.stdLogic(), kDirIn, {});
        // w is an array of std_logic with bounds 3 and 0, and the drive function writes four
        // values on it.
        w = signal("/top/v/w", api.arrayType(api.stdLogic(), 3, 0), kDirIn, {});
        api.setValue(a, {3});
    }
    SignalHandle a;
    SignalHandle n;
    SignalHandle w;
};

// The run the round trip and the damage tests share: two instances whose calls interleave, an
// immediate call, a failure, driven values, a command and the ends.
Bytes recordRun(TracedLink& link, FakeHdlApi& api) {
    // Creating the design before open() means the ports registered below already exist in the fake
    // API.
    const Design design(api);
    const SignalHandle a = design.a, n = design.n, w = design.w;
    link.open();
    ChannelRecord& record = *link.record;
    const uint32_t pa = record.registerPort(a);
    const uint32_t pn = record.registerPort(n);
    const uint32_t pw = record.registerPort(w);
    const uint32_t echo = record.addCallbackInstance("echo", {pa}, {pn}, "/top/u");
    const uint32_t drive = record.addCallbackInstance("drive", {}, {pw}, "/top/v");
    // The link record comes after both registrations, and the expected record list depends on that
    // order.
    traceWriter->linkMade(record.traceConn, echo, 0, 1, "numekotb /top/u -nfunc echo");
    api.nowTicks = 10;
    // The rising-edge trigger shows up as the call's code 2, while the default trigger used for
    // drive below shows up as 1.
    record.exchange(echo, "", CallTrigger::RisingEdge);
    record.exchange(drive, "");
    // Changing a between the two echo calls makes the second call carry {2} instead of {3}. The
    // replay tests vary exactly this value.
    api.setValue(a, {2});
    api.nowTicks = 17;
    record.exchange(drive, "");
    record.exchange(echo, "echo");
    // Registered in the middle of the run, so its registration record lands just before its own
    // call rather than with the first two.
    const uint32_t fail = record.addCallbackInstance("fail", {}, {}, "/top/f");
    // The reference "fail" function answers with the failure text that the round trip expects as
    // the answer's text.
    record.exchange(fail, "fail");
    // The command is recorded as time 17, ran (code 1), its text and its error text, which is read
    // back as the record's error field.
    traceWriter->command(record.traceConn, 17, true, "force /top/x 1", "no signal");
    {
        // The scope sets the current end cause only for this block, so later records do not carry
        // Unlinked.
        const EndCauseScope cause(EndCause::Unlinked);
        traceWriter->linkEnded(record.traceConn, echo, 17, EndCauseScope::current(), "");
    }
    // Closing before runEnded puts the connection-closed record (kind 2) ahead of the run-ended
    // record (kind 10), as the expected list orders them.
    link.closeConnection();
    traceWriter->runEnded(17, EndCause::QuitOrRestart);
    // finish() closes the connection again, which does nothing more now, then closes the trace and
    // returns its bytes.
    return link.finish();
}

TEST_F(TracedLink, RecordedRunReadsBackRecordByRecord) {
    // Each expected entry lists a record's kind, key, time, code and text, in file order.
    const ReadBack back = readAll(recordRun(*this, api.api()));
    EXPECT_EQ(back.stop, "");
    struct Expected {
        uint8_t kind;
        uint32_t key;
        int64_t time;
        uint8_t code;
        std::string text;
    };
    // Ports are recorded with the call that declares them; the echo instance's registration
    // goes before them.
    const std::vector<Expected> expected = {
        {1, 0, 0, 2, ""},
        {4, 0, 0, 0, ""},
        {4, 1, 0, 0, ""},
        {5, 0, 0, 1, "numekotb /top/u -nfunc echo"},
        {3, 0, 0, 0, ""},
        {3, 0, 0, 0, ""},
        {3, 0, 0, 0, ""},
        {7, 0, 10, 2, ""},
        {8, 0, 0, 7, ""},
        {7, 1, 10, 1, ""},
        {8, 1, 17, 6, ""},
        {7, 1, 17, 1, ""},
        {8, 1, 24, 6, ""},
        {7, 0, 17, 5, "echo"},
        {8, 0, 0, 7, ""},
        {4, 2, 0, 0, ""},
        {7, 2, 17, 5, "fail"},
        {8, 2, 0, 9, "fail: asked to fail at time 17"},
        {9, 0, 17, 1, "force /top/x 1"},
        {6, 0, 17, 2, ""},
        {2, 0, 0, 0, ""},
        {10, 0, 17, 4, ""},
    };
    ASSERT_EQ(back.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const peer::TraceEvent& event = back.events[i];
        EXPECT_EQ(event.kind, expected[i].kind);
        EXPECT_EQ(event.key, expected[i].key);
        EXPECT_EQ(event.time, expected[i].time);
        EXPECT_EQ(event.code, expected[i].code);
        EXPECT_EQ(event.text, expected[i].text);
    }
    // The values as they crossed, decoded with their declarations.
    const peer::TraceEvent& ports0 = back.events[4];
    EXPECT_EQ(ports0.path, "/top/u/a");
    EXPECT_EQ(ports0.port.kind, peer::kStdLogic);
    EXPECT_EQ(back.events[6].path, "/top/v/w");
    EXPECT_EQ(back.events[3 + 1].conn, 1u);
    // The first echo call carries a's starting value {3}, and the second (record 13) carries the
    // {2} set before it.
    EXPECT_EQ(back.events[7].values, (std::vector<Bytes>{{3}}));
    EXPECT_EQ(back.events[13].values, (std::vector<Bytes>{{2}}));
    ASSERT_EQ(back.events[8].driven.size(), 1u);
    // Echo's answer drives back the value it was given, {3}.
    EXPECT_EQ(back.events[8].driven[0].first, 2u);
    EXPECT_EQ(back.events[8].driven[0].second, (Bytes{3}));
    ASSERT_EQ(back.events[10].driven.size(), 1u);
    // The drive answer's four bytes are decoded with the declaration of w (record 6), giving the
    // same text the TraceValues test gives for those bytes.
    EXPECT_EQ(peer::valueText(back.events[6].port, back.events[10].driven[0].second.data(), 4),
              "\"01ZX\"");
    EXPECT_EQ(back.events[18].error, "no signal");
    EXPECT_EQ(back.events[1].registration.nfuncName, "echo");
    EXPECT_EQ(back.events[1].registration.resolution, -9);
    EXPECT_EQ(back.events[1].path, "/top/u");
    EXPECT_EQ(back.events[0].path, "pipe-name");
}

// Every prefix longer than the 16-byte header is read. Shorter prefixes would make the reader's
// constructor throw, and the header test covers those.
TEST_F(TracedLink, CutAtEveryByteReadsTheWholeRecordsBeforeTheCut) {
    const Bytes whole = recordRun(*this, api.api());
    const ReadBack full = readAll(whole);
    // Where each record ends.
    std::vector<size_t> ends;
    for (size_t i = 0; i < full.events.size(); ++i) {
        // A record ends where the next one starts; the last one ends at the file's end.
        ends.push_back(i + 1 < full.events.size() ? full.events[i + 1].offset : whole.size());
    }
    for (size_t cut = 16; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const ReadBack back = readAll(Bytes(whole.begin(), whole.begin() + long(cut)));
        size_t wholeRecords = 0;
        // Counts the records that lie wholly inside the prefix.
        while (wholeRecords < ends.size() && ends[wholeRecords] <= cut) {
            ++wholeRecords;
        }
        ASSERT_EQ(back.events.size(), wholeRecords);
        // at is where the partial record starts. For example, a cut at byte 17 holds no whole
        // record, so at is 16 and the message names the kind byte at offset 16, "at byte 16 (after
        // 0 records)".
        const size_t at = wholeRecords == 0 ? 16 : ends[wholeRecords - 1];
        // A cut on a record boundary is a clean end and gives no message.
        if (at == cut) {
            EXPECT_EQ(back.stop, "");
        } else {
            EXPECT_EQ(back.stop, "trace t.trc: truncated record of kind " +
                                     std::to_string(whole[at]) + " at byte " + std::to_string(at) +
                                     " (after " + std::to_string(wholeRecords) + " records)");
        }
    }
}

// The header is eight marker bytes followed by a little-endian 32-bit version, so bytes 0,1,0,0
// read as 256. A wrong marker and an empty file are both "not a trace file", while the right
// marker with too few bytes is "cut short".
TEST(TraceReader, RefusesFilesOfAnotherKindOrVersion) {
    struct Case {
        Bytes header;
        const char* error;
    };
    const Case cases[] = {
        {{'N', 'K', 'T', 'R', 'A', 'C', 'E', '\n', 2, 0, 0, 0, 1, 0, 0, 0},
         "trace t.trc is format version 2; this reader reads version 1"},
        {{'N', 'K', 'T', 'R', 'A', 'C', 'E', '\n', 0, 1, 0, 0, 1, 0, 0, 0},
         "trace t.trc is format version 256; this reader reads version 1"},
        {{'N', 'K', 'T', 'R', 'A', 'C', 'X', '\n', 1, 0, 0, 0, 1, 0, 0, 0},
         "t.trc is not a trace file"},
        {{}, "t.trc is not a trace file"},
        {{'N', 'K', 'T', 'R', 'A', 'C', 'E', '\n', 1, 0}, "trace t.trc: the header is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The constructor is expected to throw TraceError. Reaching ADD_FAILURE means the header
        // was accepted, and an exception of any other type would escape and fail the test.
        try {
            peer::TraceReader reader(memory(c.header), "t.trc");
            ADD_FAILURE() << "accepted";
        } catch (const peer::TraceError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// A header, a connection and a port of 4 std_logic elements (index 1), then the case's record.
Bytes damagedTrace(const Bytes& last) {
    // Every record is framed as a kind byte, a 32-bit body length and the body; the cut and damage
    // tests both depend on this framing.
    WireBytes out;
    out.raw({'N', 'K', 'T', 'R', 'A', 'C', 'E', '\n', 1, 0, 0, 0, 9, 0, 0, 0});
    const Bytes opened = WireBytes().u32(1).u8(2).u8(0xF7).str16("p").i64(0);
    // Only connection 1 is opened, which the "connection 4 was not opened" case relies on.
    out.u8(1).u32(uint32_t(opened.size())).raw(opened);
    const Bytes port = WireBytes().u32(1).str16("/t/w").u8(17).u32(1).str32("w").list({4});
    // Port 1 is the only declared port, so the answer case that drives port 9 is refused.
    out.u8(3).u32(uint32_t(port.size())).raw(port);
    // Only instance 0 of connection 1 is registered, so the call to instance 5 is refused.
    const Bytes registration =
        WireBytes().u32(1).u32(0).str16("/t").str16("echo").u8(0xF7).list({1}).list({1});
    out.u8(4).u32(uint32_t(registration.size())).raw(registration);
    out.raw(last);
    return out;
}

// Each case appends one bad record after the three good ones. The reader must return those three
// and report the bad record at the offset where the good prefix ends, damagedTrace({}).size().
TEST(TraceReader, StopsAtADamagedRecordSayingWhatIsWrong) {
    const auto record = [](uint8_t kind, const Bytes& body) {
        return WireBytes().u8(kind).u32(uint32_t(body.size())).raw(body);
    };
    struct Case {
        const char* name;
        Bytes last;
        const char* what;
    };
    // The huge-body case gives no body at all: a length of 0x7FFFFFFF exceeds the 268435456 (2^28)
    // limit and is refused from the length alone. The two value cases give the four-element port
    // three bytes and then five, one short and one over.
    const Case cases[] = {
        {"unknown kind", record(42, {}), "unknown record kind"},
        {"huge body", WireBytes().u8(7).u32(0x7FFFFFFF),
         "a body of 2147483647 bytes is longer than the 268435456 allowed"},
        {"value one byte short", record(7, WireBytes().u32(1).u32(0).i64(5).u8(1).raw({2, 3, 4})),
         "call: its fields run past its body"},
        {"bytes left over", record(7, WireBytes().u32(1).u32(0).i64(5).u8(1).raw({2, 3, 4, 1, 0})),
         "call: 1 bytes left over after its fields"},
        {"instance not registered", record(7, WireBytes().u32(1).u32(5).i64(5).u8(1)),
         "call: instance 5 of connection 1 is not registered"},
        {"connection not opened", record(2, WireBytes().u32(4)),
         "connection closed: connection 4 was not opened"},
        {"answer drives an undeclared port",
         record(8, WireBytes().u32(1).u32(0).u8(25).u32(9).u8(3).u8(7)),
         "answer: port 9 of connection 1 is not declared"},
        {"answer with a bad closing code", record(8, WireBytes().u32(1).u32(0).u8(3)),
         "answer: unknown closing record 3"},
        {"unknown trigger", record(7, WireBytes().u32(1).u32(0).i64(5).u8(9)),
         "call: unknown trigger 9"},
        {"port of an unknown kind", record(3, WireBytes().u32(1).str16("x").u8(99).u32(2)),
         "port: unknown port kind code 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadBack back = readAll(damagedTrace(c.last));
        EXPECT_EQ(back.events.size(), 3u);
        // The kind in the message is the first byte of the appended record.
        const uint8_t kind = c.last[0];
        EXPECT_EQ(back.stop, "trace t.trc: damaged record of kind " + std::to_string(kind) +
                                 " at byte " + std::to_string(damagedTrace({}).size()) +
                                 " (after 3 records): " + c.what);
    }
}

// A vector of std_logic is quoted with double quotes and a single element with single quotes; the
// Verilog kind prints lower case. An integer is four little-endian two's-complement bytes, so FB
// FF FF FF is -5. An enum prints its literal by index, and index 7 with two literals prints as
// "#7".
TEST(TraceValues, ReadAsPeopleWriteThem) {
    peer::PortDeclaration logic;
    logic.kind = peer::kStdLogic, logic.elementSize = 1, logic.elementCount = 4;
    logic.dimensions = {4};
    peer::PortDeclaration bit = logic;
    bit.elementCount = 1, bit.dimensions = {1};
    peer::PortDeclaration verilog = logic;
    verilog.kind = peer::kVerilogLogic;
    peer::PortDeclaration integer;
    integer.kind = peer::kInteger, integer.elementSize = 4, integer.dimensions = {1};
    peer::PortDeclaration state;
    state.kind = peer::kEnum8, state.elementSize = 1, state.dimensions = {1};
    state.literals = {"idle", "busy"};
    peer::PortDeclaration time;
    // At a resolution of -12, 40000 ticks are 40000 ps, a whole 40 ns, so the larger unit is
    // printed.
    time.kind = peer::kTime, time.elementSize = 8, time.dimensions = {1}, time.resolution = -12;
    struct Case {
        const peer::PortDeclaration& port;
        Bytes value;
        const char* text;
    };
    const Case cases[] = {
        {logic, {2, 3, 4, 1}, "\"01ZX\""},
        {bit, {3}, "'1'"},
        {verilog, {1, 0, 2, 3}, "\"10zx\""},
        {integer, {0xFB, 0xFF, 0xFF, 0xFF}, "-5"},
        {state, {1}, "busy"},
        {state, {7}, "#7"},
        {time, WireBytes().i64(40000), "40 ns"},
        {logic, {2, 3}, "(2 bytes)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peer::valueText(c.port, c.value.data(), c.value.size()), c.text);
    }
    EXPECT_EQ(peer::traceTimeText(15, -9), "15 ns");
    // 1500 ps is not a whole number of ns, so it stays in ps. Next, 2 ticks at 10^-10 s are 200
    // ps. A negative time is printed as raw ticks.
    EXPECT_EQ(peer::traceTimeText(1500, -12), "1500 ps");
    EXPECT_EQ(peer::traceTimeText(2, -10), "200 ps");
    EXPECT_EQ(peer::traceTimeText(-1, -9), "-1 ticks");
}

TEST(TraceWriter, NamesFilesAndSaysWhyOneCannotBeOpened) {
    // Every %p becomes the number and %% becomes one %. An unknown pair such as %q and a lone
    // trailing % are kept as they are, and backslashes pass through unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"run-%p.trc", "run-4242.trc"}, {"%p%p", "42424242"},
        {"100%%.trc", "100%.trc"},      {"%q", "%q"},
        {"trail%", "trail%"},           {"C:\\runs\\t%p", "C:\\runs\\t4242"},
    };
    for (const auto& name : names) {
        EXPECT_EQ(expandTraceName(name.first, 4242), name.second);
    }
    // On failure openTrace returns the warning text, which includes the system's error message,
    // and leaves traceWriter null, so the run goes on untraced.
    EXPECT_EQ(openTrace("/nonexistent-folder/t.trc"),
              "NKwarn - Trace file /nonexistent-folder/t.trc cannot be opened (No such file or "
              "directory), the run is not traced\n");
    EXPECT_EQ(traceWriter, nullptr);
}

TEST(TraceWriter, OnlyWholeRecordsReachTheFile) {
    const std::string path = testing::TempDir() + "numeko_trace_whole.trc";
    ASSERT_EQ(openTrace(path), "");
    TraceWriter& trace = *traceWriter;
    // The connection-opened record reaches the file at once, and opened measures the file after
    // it.
    trace.connectionOpened(&trace, 1, -9, "127.0.0.1:5000", 0);
    const size_t opened = fileBytes(path).size();
    // Calls stay in the buffer; a record being built never reaches the file.
    trace.begin(TraceKind::Call);
    trace.putU32(1);
    trace.commitCall();
    trace.begin(TraceKind::Call);
    trace.putU32(2);
    EXPECT_EQ(fileBytes(path).size(), opened);
    trace.flush();
    // The flush writes only the committed call, 9 bytes: a kind byte, a 4-byte length and its
    // 4-byte body. The second call, begun but never committed, is left out.
    EXPECT_EQ(fileBytes(path).size(), opened + 9);
    // A record past the buffer's size goes out at once, with the one half built before it gone.
    trace.begin(TraceKind::Call);
    // The temporary string lives until the end of the full expression, so its data stays valid for
    // the copy.
    trace.putBytes(std::string(TraceWriter::kFlushBytes, 'x').data(), TraceWriter::kFlushBytes);
    trace.commitCall();
    // One kind byte plus a 4-byte length go ahead of the kFlushBytes body, and a record this large
    // is written out without a flush call.
    EXPECT_EQ(fileBytes(path).size(), opened + 9 + 5 + TraceWriter::kFlushBytes);
    closeTrace();
    std::remove(path.c_str());
}

// Replays the recorded run against a session whose n-functions are the replay's.
class ReplayedLink : public TracedLink {
  protected:
    // Records the shared run, then opens a new traced-off link served by a replay of it.
    std::unique_ptr<peer::Replay> recordThenReplay() {
        // The shared run writes through this fixture's own trace, and replayOf then builds the
        // replay from the returned bytes.
        return replayOf(recordRun(*this, api.api()));
    }

    // A replay of the recorded bytes that serves the next link this fixture opens.
    std::unique_ptr<peer::Replay> replayOf(const Bytes& bytes) {
        const std::string copy = tempPath("replay");
        // The replay is built from a path, so the bytes are first written to a file of their own.
        std::ofstream(copy, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        auto replay = std::make_unique<peer::Replay>(copy);
        std::remove(copy.c_str());
        // Printed lines are collected so the tests can compare the differences the replay reports
        // as they happen.
        replay->setPrinter([this](const std::string& line) { printed.push_back(line); });
        // Must come before open(), because the session copies the table when it is built.
        functions = replay->functions();
        peer::Replay* raw = replay.get();
        // The hook holds a raw pointer, so the returned replay must outlive every session opened
        // with these options. Starting a replay connection at each handshake ties that connection
        // to the new session.
        options.onPoint = [raw](const char* point) {
            if (std::string(point) == "handshake") {
                raw->beginConnection();
            }
        };
        return replay;
    }

    // The recorded run's calls again; value of port a at the second echo call as given.
    void runAgain(Bytes secondA) {
        // The clock and the fake API's transcript are reset so that only this run's times and
        // messages count.
        api->nowTicks = 0;
        api->clearPrinted();
        const Design design(api.api());
        const SignalHandle a = design.a, n = design.n, w = design.w;
        // open() writes through traceWriter, so a trace is opened to a separate file that is
        // removed afterwards.
        ASSERT_EQ(openTrace(tempPath("again")), "");
        open();
        const uint32_t pa = record->registerPort(a);
        const uint32_t pn = record->registerPort(n);
        const uint32_t pw = record->registerPort(w);
        const uint32_t echo = record->addCallbackInstance("echo", {pa}, {pn}, "/top/u");
        const uint32_t drive = record->addCallbackInstance("drive", {}, {pw}, "/top/v");
        api->nowTicks = 10;
        // The replayed answer gives back the recorded -1, 17 and 24 and drives the recorded
        // values, so n gets 3 and w gets the four drive values.
        EXPECT_EQ(record->exchange(echo, ""), -1);
        EXPECT_EQ(api->signal(n).value, (Bytes{3}));
        EXPECT_EQ(record->exchange(drive, ""), 17);
        // The value given here is what the second echo call sends: {2} matches the recording and
        // anything else is a difference.
        api->setValue(a, std::move(secondA));
        api->nowTicks = 17;
        EXPECT_EQ(record->exchange(drive, ""), 24);
        EXPECT_EQ(api->signal(w).value, (Bytes{2, 3, 4, 1}));
        record->exchange(echo, "echo");
        const uint32_t fail = record->addCallbackInstance("fail", {}, {}, "/top/f");
        record->exchange(fail, "fail");
        closeConnection();
        closeTrace();
        std::remove(tempPath("again").c_str());
    }

    std::vector<std::string> printed;
};

TEST_F(ReplayedLink, SameCallsMatchAndGetTheRecordedAnswers) {
    auto replay = recordThenReplay();
    runAgain({2});
    std::string summary;
    EXPECT_TRUE(replay->finish(summary));
    // The five calls are two echo, two drive and one fail.
    EXPECT_EQ(summary, "replay: all 5 calls matched the trace");
    EXPECT_TRUE(printed.empty());
    // The recorded failure of the fail call is replayed as a failure, so it reaches the transcript
    // even when everything matched.
    EXPECT_EQ(api->transcript(), "NKwarn - N-Function failure: fail: asked to fail at time 17\n");
}

TEST_F(ReplayedLink, AChangedValueIsTheFirstDifferenceAndFailsItsCall) {
    auto replay = recordThenReplay();
    // {4} is the value the difference reports as 'Z', where the recording had {2}, reported as
    // '0'.
    runAgain({4});
    const std::string difference =
        "difference at 17 ns in /top/u, port /top/u/a: recorded '0', received 'Z'";
    // The difference is printed once and also fails its own call. The fail call after it still
    // gets its recorded failure.
    ASSERT_EQ(printed, std::vector<std::string>{"replay: " + difference});
    EXPECT_EQ(api->transcript(), "NKwarn - N-Function failure: " + difference +
                                     "\nNKwarn - N-Function failure: fail: asked to fail at "
                                     "time 17\n");
    std::string summary;
    EXPECT_FALSE(replay->finish(summary));
    EXPECT_EQ(summary, "replay: 1 difference in 5 calls, the first " + difference);
}

// Only the first echo call is made, so the four later recorded calls are counted as not made and
// finish() reports failure.
TEST_F(ReplayedLink, ARunThatStopsEarlyDidNotEndWhereTheTraceDid) {
    auto replay = recordThenReplay();
    api->nowTicks = 0;
    const Design design(api.api());
    ASSERT_EQ(openTrace(tempPath("early")), "");
    open();
    const uint32_t pa = record->registerPort(design.a);
    const uint32_t pn = record->registerPort(design.n);
    const uint32_t echo = record->addCallbackInstance("echo", {pa}, {pn}, "/top/u");
    api->nowTicks = 10;
    record->exchange(echo, "");
    closeConnection();
    closeTrace();
    std::remove(tempPath("early").c_str());
    std::string summary;
    EXPECT_FALSE(replay->finish(summary));
    EXPECT_EQ(summary,
              "replay: 0 differences in 1 calls; the run ended before the trace did: 4 recorded "
              "calls not made, from 17 ns in /top/u");
}

// A command the server sent during a call runs at the library's next service point, earlier or
// later than in the recorded run: calls the recording made before its command ran, or that come
// while the command is still on its way, are neither missed nor extra.
class CommandTiming : public ReplayedLink {
  protected:
    // Records calls at 10 and 20 with a command that ran at 20, before that time's call.
    std::unique_ptr<peer::Replay> recordWithCommand() {
        // Uses the trace this fixture opened when it was built. The command is recorded at 20
        // ahead of that time's call, and finish() closes everything before the bytes go to
        // replayOf.
        const Design design(api.api());
        open();
        const uint32_t pa = record->registerPort(design.a);
        const uint32_t pn = record->registerPort(design.n);
        const uint32_t echo = record->addCallbackInstance("echo", {pa}, {pn}, "/top/u");
        api->nowTicks = 10;
        record->exchange(echo, "");
        api->nowTicks = 20;
        traceWriter->command(record->traceConn, 20, true, "finish", "");
        record->exchange(echo, "");
        return replayOf(finish());
    }

    // Calls at the given times; the library takes the command (the sender's far end closes)
    // after the first ranAfter calls, else only at the end.
    void callAt(std::vector<int64_t> times, peer::Replay& replay, size_t ranAfter = SIZE_MAX) {
        std::unique_ptr<support::MemoryStream> far;
        peer::CommandSender sender([&far] {
            auto streams = support::makeStreamPair();
            far = std::move(streams.second);
            return std::unique_ptr<peer::ByteStream>(std::move(streams.first));
        });
        // The replay holds a pointer to this local sender, so it is detached again before the
        // function returns.
        replay.setCommandSender(&sender);
        const Design design(api.api());
        ASSERT_EQ(openTrace(tempPath("timing-again")), "");
        open();
        const uint32_t pa = record->registerPort(design.a);
        const uint32_t pn = record->registerPort(design.n);
        const uint32_t echo = record->addCallbackInstance("echo", {pa}, {pn}, "/top/u");
        for (size_t i = 0; i < times.size(); ++i) {
            if (i == ranAfter) {
                far.reset();
                for (int wait = 0; sender.outstanding() && wait < 5000; ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            api->nowTicks = times[i];
            record->exchange(echo, "");
        }
        closeConnection();
        closeTrace();
        std::remove(tempPath("timing-again").c_str());
        // far is reset before the sender is detached, so a command still on its way ends. The
        // sender, declared after far, is destroyed before it.
        far.reset();
        replay.setCommandSender(nullptr);
    }
};

TEST_F(CommandTiming, ACommandThatRanSoonerEndsTheRunWhereTheRecordingDid) {
    auto replay = recordWithCommand();
    // The recording's call at 20 came after its command ran. Here the command runs before any call
    // at 20, so that call is not missing.
    callAt({10}, *replay);
    std::string summary;
    EXPECT_TRUE(replay->finish(summary)) << summary;
    EXPECT_EQ(summary,
              "replay: all 1 calls matched the trace (1 recorded before its command ran were not "
              "made: the command ran sooner here)");
}

TEST_F(CommandTiming, CallsWhileTheLastCommandIsOnItsWayAreNoDifference) {
    auto replay = recordWithCommand();
    // The command is never taken during the calls. The call at 20 matches, and 30 and 40 arrive
    // while it is on its way, so they are tolerated and get the previous call's answer.
    callAt({10, 20, 30, 40}, *replay);
    std::string summary;
    EXPECT_TRUE(replay->finish(summary)) << summary;
    EXPECT_EQ(summary,
              "replay: all 2 calls matched the trace (and 2 more came while the last recorded "
              "command was on its way, answered as the call before them)");
    EXPECT_TRUE(printed.empty());
}

// A command that ends the run lets the time step it ran in finish: one call of each instance
// after it is no difference, but a run that goes on past that differs all the same.
TEST_F(CommandTiming, CallsAfterTheCommandRanAreExtra) {
    auto replay = recordWithCommand();
    // The command is taken before the third call, at 30. That call is the one call the instance
    // may still make, so only the call at 40 is reported as extra.
    callAt({10, 20, 30, 40}, *replay, 2);
    std::string summary;
    EXPECT_FALSE(replay->finish(summary));
    EXPECT_EQ(printed, std::vector<std::string>{
                           "replay: difference at 40 ns in /top/u: a call the recording does "
                           "not have"});
}

}  // namespace

}  // namespace numeko
