// FliApi over a fake FLI in the host services table: type classification, the literal scan and
// edge detection, names, time, processes, value access and the shared command operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_fli.h"
#include "hdl/fli_api.h"
#include "signals/signal_base.h"
#include "support/memory_channel.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

// The fli member is built before SetUp runs, so the fake is already installed in the host services
// table when the FliApi is made.
class FliApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        api = new FliApi;
        // hdlApi owns the instance; api is a non-owning alias that stays valid until TearDown
        // resets it.
        hdlApi.reset(api);
        // Signals added through add() live in /top, which gives full names such as "/top/p".
        top = fli.region("/top");
    }
    // The API is released here, before the members are destroyed and FakeFli's destructor empties
    // the table.
    void TearDown() override { hdlApi.reset(); }

    FakeFli::Signal* add(const std::string& name, FakeFli::Type* type, Bytes value = {},
                         int mode = kFliModeIn) {
        return fli.signal(top, name, type, mode, std::move(value));
    }
    // An enumeration of plain identifiers "v0", "v1" and so on, so no image is a character
    // literal.
    FakeFli::Type* identifiers(int count) {
        std::vector<std::string> images;
        images.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            images.push_back("v" + std::to_string(i));
        }
        return fli.enumType(images);
    }
    // An enumeration of count character literals, each a quote, one character and a quote,
    // starting at the space character: count 2 gives "' '" and "'!'".
    FakeFli::Type* characters(int count) {
        std::vector<std::string> images;
        images.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            images.push_back(std::string("'") + char(' ' + i) + "'");
        }
        return fli.enumType(images);
    }

    FakeFli fli;
    FliApi* api = nullptr;
    FakeFli::Region* top = nullptr;
    MemoryChannel channel;
};

// Each case adds a port signal p of its type, then checks the kind, dimensions, handle and names
// of the port value that createPortValue makes, or that none is made and which warning is printed.
// The mixed list holds nine character literals followed by one identifier.
TEST_F(FliApiTest, CreatePortValueClassifiesTheElementType) {
    std::vector<std::string> mixed;  // character literals except the last one
    mixed.reserve(10);
    for (int i = 0; i < 9; ++i) {
        mixed.push_back(std::string("'") + char('a' + i) + "'");
    }
    mixed.push_back("last");
    // Codes below 32 become identifiers "c0" to "c31", so this list mixes 32 identifiers with 224
    // character literals.
    std::vector<std::string> character;  // 256 literals, the control ones identifiers
    character.reserve(256);
    for (int code = 0; code < 256; ++code) {
        character.push_back(code < 32 ? "c" + std::to_string(code)
                                      : std::string("'") + char(code) + "'");
    }
    struct Case {
        const char* name;
        FakeFli::Type* type;
        uint8_t kind;  // 0: no port value
        std::vector<uint32_t> dimensions;
        std::vector<std::string> printed;
    };
    // A record type made through scalarType, used both on its own and as an array element.
    FakeFli::Type* record = fli.scalarType(kFliRecord);
    // std_logic images only count in their exact order, and nested arrays give one dimension per
    // level, outermost first ({4, 16}). Up to 128 character literals give the character-literal
    // kind; 129 literals, or one identifier among them, give the 8-bit enumeration, which still
    // takes 256 literals; 257 or more give the 32-bit one.
    const Case cases[] = {
        {"std_logic", fli.stdLogic(), kKindStdLogic, {1}, {}},
        {"std_logic_vector(7 downto 0)",
         fli.arrayType(fli.stdLogic(), 7, 0),
         kKindStdLogic,
         {8},
         {}},
        {"array of 4 std_logic_vector(15 downto 0)",
         fli.arrayType(fli.arrayType(fli.stdLogic(), 15, 0), 0, 3),
         kKindStdLogic,
         {4, 16},
         {}},
        {"std_logic literals in another order are character literals",
         fli.enumType({"'X'", "'U'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"}),
         kKindCharLiteral,
         {1},
         {}},
        {"bit", fli.bit(), kKindCharLiteral, {1}, {}},
        {"bit_vector(0 to 2)", fli.arrayType(fli.bit(), 0, 2), kKindCharLiteral, {3}, {}},
        {"128 character literals", characters(128), kKindCharLiteral, {1}, {}},
        {"129 character literals", characters(129), kKindEnum8, {1}, {}},
        {"character literals ending in an identifier", fli.enumType(mixed), kKindEnum8, {1}, {}},
        {"boolean", fli.boolean(), kKindEnum8, {1}, {}},
        {"character (256 literals)", fli.enumType(character), kKindEnum8, {1}, {}},
        {"256 identifiers", identifiers(256), kKindEnum8, {1}, {}},
        {"257 identifiers", identifiers(257), kKindEnum32, {1}, {}},
        {"300 identifiers", identifiers(300), kKindEnum32, {1}, {}},
        {"integer", fli.scalarType(kFliInteger, -5, 5), kKindInteger, {1}, {}},
        {"real", fli.scalarType(kFliReal), kKindReal, {1}, {}},
        {"time", fli.scalarType(kFliTime), kKindTime, {1}, {}},
        {"record", record, 0, {}, {"NKwarn - RECORD type is not supported. Port: 'p' ignored\n"}},
        {"array of records",
         fli.arrayType(record, 0, 1),
         0,
         {},
         {"NKwarn - RECORD type is not supported. Port: 'p' ignored\n"}},
        {"physical",
         fli.scalarType(kFliPhysical),
         0,
         {},
         {"NKwarn - PHYSICAL  type is not supported. Port: 'p' ignored\n"}},
        {"access",
         fli.scalarType(kFliAccess),
         0,
         {},
         {"NKwarn - ACCESS type is not supported. Port: 'p' ignored\n"}},
        {"file",
         fli.scalarType(kFliFile),
         0,
         {},
         {"NKwarn - FILE type is not supported. Port: 'p' ignored\n"}},
        {"any other kind", fli.scalarType(4), 0, {}, {}},
    };
    // Every case adds a signal under the same name p. printed is cleared each time, so only that
    // case's warning is compared.
    for (const Case& c : cases) {
        fli.printed.clear();
        FakeFli::Signal* signal = add("p", c.type);
        std::unique_ptr<signalBaseC> port = api->createPortValue(signal, channel);
        EXPECT_EQ(fli.printed, c.printed) << c.name;
        if (c.kind == 0) {
            EXPECT_EQ(port, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(port, nullptr) << c.name;
        EXPECT_EQ(port->kind(), c.kind) << c.name;
        EXPECT_EQ(port->dimensions(), c.dimensions) << c.name;
        EXPECT_EQ(port->signalHandle(), static_cast<SignalHandle>(signal)) << c.name;
        EXPECT_EQ(port->name(), "p") << c.name;
        EXPECT_EQ(port->fullName(), "/top/p") << c.name;
    }
    // No text reached printFormatted as a format, and every simulator string handed out during
    // classification was freed.
    EXPECT_TRUE(fli.badFormats.empty());
    EXPECT_EQ(fli.allocated, fli.freed);
}

TEST_F(FliApiTest, NoPortValueForAMissingSignal) {
    // A null signal handle gives no port value and prints nothing.
    EXPECT_EQ(api->createPortValue(nullptr, channel), nullptr);
    EXPECT_TRUE(fli.printed.empty());
}

// isScalarLogic and createEdgeWatcher must agree. Only a scalar enumeration whose images are all
// one-character literals, with both '0' and '1' present in either order, passes; even a
// one-element array fails.
TEST_F(FliApiTest, LiteralScanAcceptsOnlyScalarCharacterEnumerationsWithZeroAndOne) {
    struct Case {
        const char* name;
        FakeFli::Type* type;
        bool logic;
    };
    const Case cases[] = {
        {"std_logic", fli.stdLogic(), true},
        {"bit", fli.bit(), true},
        {"'1' before '0'", fli.enumType({"'1'", "'0'"}), true},
        {"std_logic_vector", fli.arrayType(fli.stdLogic(), 7, 0), false},
        {"one-element bit_vector", fli.arrayType(fli.bit(), 0, 0), false},
        {"boolean", fli.boolean(), false},
        {"integer", fli.scalarType(kFliInteger, 0, 1), false},
        {"no '1'", fli.enumType({"'0'", "'X'"}), false},
        {"no '0'", fli.enumType({"'1'", "'X'"}), false},
        {"an identifier among character literals", fli.enumType({"'0'", "'1'", "x"}), false},
        {"a quoted image of four characters", fli.enumType({"'0'", "'1'", "'ab'"}), false},
        {"an empty image", fli.enumType({"'0'", "'1'", ""}), false},
    };
    for (const Case& c : cases) {
        FakeFli::Signal* signal = add("s", c.type);
        EXPECT_EQ(api->isScalarLogic(signal), c.logic) << c.name;
        EdgeWatcher watcher;
        EXPECT_EQ(api->createEdgeWatcher(signal, watcher), c.logic) << c.name;
    }
    EXPECT_FALSE(api->isScalarLogic(nullptr));
}

// Each case sets the signal to each listed position in turn and records detectEdge after each one:
// 1 for a rise, -1 for a fall, 0 for neither.
TEST_F(FliApiTest, DetectEdgeFollowsTheLiteralPositions) {
    // Positions of std_logic: U0 X1 '0'2 '1'3 Z4 W5 L6 H7 -8.
    struct Case {
        const char* name;
        FakeFli::Type* type;
        std::vector<int32_t> values;  // the signal's value at each look, the first at creation
        std::vector<int> edges;
    };
    // In "X breaks the chain", '0', then X, then '1' gives no rise, because the last look must
    // have been at the other level. L (6) and H (7) count as neither level. In the reversed
    // enumeration position 0 is '1', so going from 1 to 0 is a rise.
    const Case cases[] = {
        {"first look never an edge", fli.stdLogic(), {2, 3, 2}, {0, 1, -1}},
        {"no change, no edge", fli.stdLogic(), {2, 2, 3, 3}, {0, 0, 1, 0}},
        {"X breaks the chain", fli.stdLogic(), {2, 2, 1, 3, 1, 2}, {0, 0, 0, 0, 0, 0}},
        {"L and H are no edges", fli.stdLogic(), {2, 2, 7, 6, 3}, {0, 0, 0, 0, 0}},
        {"bit", fli.bit(), {0, 0, 1, 0}, {0, 0, 1, -1}},
        {"'1' at position 0", fli.enumType({"'1'", "'0'"}), {1, 1, 0, 1}, {0, 0, 1, -1}},
    };
    for (const Case& c : cases) {
        // The first listed value is also the initial byte, so the watcher's first look sees no
        // change.
        FakeFli::Signal* signal = add("clk", c.type, {uint8_t(c.values[0])});
        EdgeWatcher watcher;
        ASSERT_TRUE(api->createEdgeWatcher(signal, watcher)) << c.name;
        EXPECT_EQ(watcher.signal, static_cast<SignalHandle>(signal));
        std::vector<int> edges;
        for (int32_t value : c.values) {
            fli.setScalar(signal, value);
            edges.push_back(api->detectEdge(watcher));
        }
        EXPECT_EQ(edges, c.edges) << c.name;
    }
}

// The test expects three simulator copies, each given back, and no call that passes a buffer to
// mti_GetSignalNameIndirect.
TEST_F(FliApiTest, NamesAreCopiedAndTheSimulatorsTextsGivenBack) {
    FakeFli::Region* dut = fli.region("/top/dut");
    FakeFli::Signal* clk = fli.signal(dut, "clk", fli.bit());
    EXPECT_EQ(api->findRegion("/top/dut"), static_cast<RegionHandle>(dut));
    EXPECT_EQ(api->findRegion("/top/none"), nullptr);
    EXPECT_EQ(api->findSignal("/top/dut/clk"), static_cast<SignalHandle>(clk));
    EXPECT_EQ(api->findSignal("/top/dut/none"), nullptr);
    EXPECT_EQ(api->regionName(dut), "dut");
    EXPECT_EQ(api->regionFullName(dut), "/top/dut");
    EXPECT_EQ(api->signalName(clk), "clk");
    EXPECT_EQ(api->signalFullName(clk), "/top/dut/clk");
    EXPECT_EQ(fli.allocated, 3);
    EXPECT_EQ(fli.freed, fli.allocated);
    EXPECT_EQ(fli.calls, std::vector<std::string>{}) << "names come without a caller's buffer";
}

TEST_F(FliApiTest, EnumeratesSignalsAndMapsPortModes) {
    FakeFli::Region* dut = fli.region("/top/dut");
    // Modes 0 and 4 are outside the three known modes and map to kDirNone.
    const int modes[] = {kFliModeIn, kFliModeOut, kFliModeInout, 0, 4};
    const int32_t directions[] = {kDirIn, kDirOut, kDirInout, kDirNone, kDirNone};
    std::vector<SignalHandle> made;
    made.reserve(5);
    for (int i = 0; i < 5; ++i) {
        made.push_back(fli.signal(dut, "s" + std::to_string(i), fli.bit(), modes[i]));
    }
    // A signal in /top must not appear when /top/dut is enumerated; the expected list also fixes
    // the creation order.
    add("elsewhere", fli.bit());
    std::vector<SignalHandle> seen;
    std::vector<int32_t> seenDirections;
    // The loop ends when nextSignal gives null after the last signal of the region.
    for (SignalHandle s = api->firstSignal(dut); s; s = api->nextSignal()) {
        seen.push_back(s);
        seenDirections.push_back(api->signalDirection(s));
    }
    EXPECT_EQ(seen, made);
    EXPECT_EQ(seenDirections, std::vector<int32_t>(std::begin(directions), std::end(directions)));
    EXPECT_EQ(api->signalDirection(nullptr), kDirNone);
}

TEST_F(FliApiTest, TypeQueriesPassTheSimulatorsAnswers) {
    // The element type is found through both array levels down to the scalar 7 downto -3: low -3,
    // high 7 and length 7 - (-3) + 1 = 11. A type that is not an enumeration gives no literals.
    FakeFli::Type* range = fli.scalarType(kFliInteger, 7, -3);
    FakeFli::Signal* vector = add("v", fli.arrayType(fli.arrayType(range, 0, 1), 3, 0));
    TypeHandle element = api->elementType(vector);
    EXPECT_EQ(element, static_cast<TypeHandle>(range));
    EXPECT_EQ(api->typeLeft(element), 7);
    EXPECT_EQ(api->typeRight(element), -3);
    EXPECT_EQ(api->typeLow(element), -3);
    EXPECT_EQ(api->typeHigh(element), 7);
    EXPECT_EQ(api->typeLength(element), 11);
    EXPECT_EQ(api->enumLiterals(fli.boolean()), (std::vector<std::string>{"false", "true"}));
    EXPECT_TRUE(api->enumLiterals(range).empty());
    FakeFli::Type* bit = fli.bit();
    EXPECT_EQ(api->elementType(add("s", bit)), static_cast<TypeHandle>(bit));
    EXPECT_EQ(api->elementType(nullptr), nullptr);
}

// now() joins an unsigned low word and a signed high word as high * 2^32 + low: low 5 with high 1
// gives 0x100000005, and low 0x80000000 stays positive, so the low word is not sign-extended.
TEST_F(FliApiTest, TimeIsJoinedFromTwoWordsAndDelaysPassWhole) {
    struct Case {
        uint32_t low;
        int32_t high;
        int64_t ticks;
    };
    const Case cases[] = {
        {0, 0, 0},
        {0x80000000u, 0, 0x80000000LL},
        {5, 1, 0x100000005LL},
        {0xFFFFFFFFu, 0x7FFFFFFF, INT64_MAX},
    };
    for (const Case& c : cases) {
        fli.now = FliTime64{c.low, c.high};
        EXPECT_EQ(api->now(), c.ticks);
    }
    fli.resolution = -12;
    EXPECT_EQ(api->resolutionLimit(), -12);
}

namespace {
// Counts process runs; countRun adds the step its data points to.
int runs = 0;
void countRun(void* data) {
    runs += *static_cast<int*>(data);
}
}  // namespace

// createProcess passes no name, and sensitize registers with 1, run on every event. Delays pass
// through unchanged, wakeupDone records nothing, and cancelWakeup records -1.
TEST_F(FliApiTest, ProcessesAreCreatedSensitizedWokenAndStopped) {
    FakeFli::Signal* clk = add("clk", fli.stdLogic());
    int step = 2;
    ProcessHandle handle = api->createProcess(&countRun, &step);
    ASSERT_NE(handle, nullptr);
    FakeFli::Process& process = fli.processes.back();
    EXPECT_EQ(process.name, nullptr);
    EXPECT_EQ(process.parameter, &step);
    runs = 0;
    // The stored function is run by hand, as the simulator would run it, to check that the
    // function and parameter were passed through.
    process.function(process.parameter);
    EXPECT_EQ(runs, 2);

    api->sensitize(handle, clk);
    ASSERT_EQ(process.sensitivities.size(), 1u);
    EXPECT_EQ(process.sensitivities[0].first, clk);
    EXPECT_EQ(process.sensitivities[0].second, 1) << "run on every event";
    api->desensitize(handle);
    EXPECT_EQ(process.desensitized, 1);

    api->scheduleWakeup(handle, 0);
    api->scheduleWakeup(handle, 0x123456789LL);
    api->wakeupDone(handle);
    api->cancelWakeup(handle);
    EXPECT_EQ(process.wakeups, (std::vector<int64_t>{0, 0x123456789LL, -1}));

    // A null handle is accepted and creates nothing.
    api->cancelWakeup(nullptr);  // accepted, nothing happens
    EXPECT_EQ(fli.processes.size(), 1u);
}

// A port value stand-in with a chosen element size, to drive through the binding directly.
class RawPort : public signalBaseC {
  public:
    // Allocates a value buffer for the chosen element size. The three overrides do nothing, so
    // only the API calls under test reach the simulator.
    RawPort(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
            uint32_t size)
        : signalBaseC(kKindInteger, signal, channel, std::move(dimensions)) {
        allocateValue(size);
    }
    void declarePort(uint32_t) override {}
    void sendValue() override {}
    void receiveValue() override {}
};

// A one-byte element is zero-extended, so 255 stays 255, and a four-byte one is read as an int32
// in host order, so FB FF FF FF gives -5. Any other size prints the complaint: eight bytes drive
// the first word 7, and two bytes drive 0x1234 without reading past the buffer.
TEST_F(FliApiTest, WriteScalarDrivesTheFirstElementByItsSize) {
    struct Case {
        const char* name;
        uint32_t size;
        Bytes buffer;
        intptr_t value;
        bool complaint;
    };
    const Case cases[] = {
        {"byte 255 stays positive", 1, {255}, 255, false},
        {"byte 2", 1, {2}, 2, false},
        {"word -5", 4, {0xFB, 0xFF, 0xFF, 0xFF}, -5, false},
        {"word 300", 4, {0x2C, 0x01, 0, 0}, 300, false},
        {"8-byte element: the first word, with a complaint", 8, {7, 0, 0, 0, 9, 9, 9, 9}, 7, true},
        {"2-byte element: no read past the buffer", 2, {0x34, 0x12}, 0x1234, true},
    };
    for (const Case& c : cases) {
        fli.printed.clear();
        fli.drives.clear();
        FakeFli::Signal* signal = add("w", fli.scalarType(kFliInteger, 0, 1));
        RawPort port(signal, channel, {1}, c.size);
        std::copy(c.buffer.begin(), c.buffer.end(), port.valueBuffer());
        api->writeScalar(port);
        ASSERT_EQ(fli.drives.size(), 1u) << c.name;
        EXPECT_EQ(fli.drives[0].signal, signal) << c.name;
        EXPECT_EQ(fli.drives[0].value, c.value) << c.name;
        std::vector<std::string> complaint;
        if (c.complaint) {
            complaint.push_back(
                "NKerror - bad sizeOfElement.  Cannot guarantee data is correct.\n");
        }
        EXPECT_EQ(fli.printed, complaint) << c.name;
    }
}

// readValue copies the signal's bytes into the port buffer, and writeVector drives the buffer's
// address rather than its contents. signalValue reads the four bytes F7 FF FF FF as -9.
TEST_F(FliApiTest, WriteVectorHandsOverTheBufferAndReadValueFillsIt) {
    FakeFli::Signal* signal = add("v", fli.arrayType(fli.stdLogic(), 3, 0), {2, 3, 4, 1});
    RawPort port(signal, channel, {4}, 1);
    api->readValue(port);
    EXPECT_EQ(Bytes(port.valueBuffer(), port.valueBuffer() + 4), (Bytes{2, 3, 4, 1}));
    api->writeVector(port);
    ASSERT_EQ(fli.drives.size(), 1u);
    EXPECT_EQ(fli.drives[0].value, reinterpret_cast<intptr_t>(port.valueBuffer()));
    EXPECT_EQ(
        api->signalValue(add("i", fli.scalarType(kFliInteger, -9, 9), {0xF7, 0xFF, 0xFF, 0xFF})),
        -9);
}

// A null range (a generic width of 0) leaves an empty buffer, whose address is null: handed to
// the simulator it would ask for a copy of its own on every read and drive from no address.
TEST_F(FliApiTest, ZeroLengthArrayPortIsNeitherReadNorDriven) {
    // The length is forced to 0 after creation, as a null range would leave it.
    FakeFli::Type* empty = fli.arrayType(fli.stdLogic(), 0, 0);
    empty->length = 0;
    FakeFli::Signal* signal = add("none", empty);
    std::unique_ptr<signalBaseC> port = api->createPortValue(signal, channel);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->dimensions(), std::vector<uint32_t>{0});
    EXPECT_EQ(port->valueBytes(), 0u);
    // Sending twice and receiving once must leave no drive and no simulator copy unfreed.
    port->sendValue();
    port->sendValue();
    port->receiveValue();
    EXPECT_EQ(fli.allocated, fli.freed) << "no simulator copy left behind";
    EXPECT_TRUE(fli.drives.empty());
}

// The bounds a received value is checked against are the element type's, as the FLI reports
// them; a value outside them never reaches mti_SetSignalValue.
TEST_F(FliApiTest, ReceivedValuesAreCheckedAgainstTheElementTypesBounds) {
    // Each case feeds bytes through the channel to receiveValue. Range -9 to 9 rejects 10, and 9
    // downto -9 takes -9. Three identifiers take position 2 but reject 3, the array of three
    // characters rejects element 3, and std_logic_vector takes 8, its last position.
    struct Case {
        const char* name;
        FakeFli::Type* type;
        Bytes received;
        bool driven;
    };
    const Case cases[] = {
        {"integer range -9 to 9 gets 10", fli.scalarType(kFliInteger, -9, 9), {10, 0, 0, 0}, false},
        {"integer range 9 downto -9 gets -9",
         fli.scalarType(kFliInteger, 9, -9),
         {0xF7, 0xFF, 0xFF, 0xFF},
         true},
        {"three identifiers at 2", identifiers(3), {2}, true},
        {"three identifiers at 3", identifiers(3), {3}, false},
        {"array of three characters", fli.arrayType(characters(3), 0, 1), {0, 3}, false},
        {"std_logic_vector", fli.arrayType(fli.stdLogic(), 1, 0), {8, 0}, true},
    };
    // n gives each port a fresh name: p0, p1 and so on.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<signalBaseC> port =
            api->createPortValue(add("p" + std::to_string(n++), c.type), channel);
        ASSERT_NE(port, nullptr);
        fli.drives.clear();
        fli.printed.clear();
        channel.script(c.received);
        port->receiveValue();
        EXPECT_EQ(fli.drives.size(), c.driven ? 1u : 0u);
        ASSERT_EQ(fli.printed.size(), c.driven ? 0u : 1u);
        if (!c.driven) {
            // A rejected value gives exactly one warning, which names the port and starts with
            // "NKwarn - Port 'p".
            EXPECT_EQ(fli.printed[0].rfind("NKwarn - Port 'p", 0), 0u) << fli.printed[0];
        }
    }
}

// The command goes through mti_Cmd, and the result is then reset on the same interpreter the fake
// hands out, in that order.
TEST_F(FliApiTest, ExecuteCommandRunsTheTextThenClearsTheResult) {
    api->executeCommand("run 10");
    EXPECT_EQ(fli.commands, std::vector<std::string>{"run 10"});
    EXPECT_EQ(fli.calls, (std::vector<std::string>{"mti_Cmd", "Tcl_ResetResult"}));
}

// An action that does nothing; only its address is compared.
void quitRestartAction(void* /*userData*/) {}

// The same action is registered for restart, then for quit, each time without user data.
TEST_F(FliApiTest, QuitAndRestartBothRunTheGivenAction) {
    api->registerQuitRestart(&quitRestartAction);
    EXPECT_EQ(fli.calls, (std::vector<std::string>{"mti_AddRestartCB", "mti_AddQuitCB"}));
    EXPECT_EQ(fli.restartCallbacks, std::vector<FliCallback>{&quitRestartAction});
    EXPECT_EQ(fli.quitCallbacks, std::vector<FliCallback>{&quitRestartAction});
}

TEST_F(FliApiTest, CommandLineIsTheParameterItself) {
    const char text[] = "numekotb dut";
    // commandLine returns the very pointer it was given, not a copy.
    EXPECT_EQ(api->commandLine(text), text);
}

}  // namespace

}  // namespace numeko
