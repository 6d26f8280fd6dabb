// The seven VHDL value kinds over a fake simulator and an in-memory channel: declaration records,
// value bytes per call, and which write drives a received value.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "signals/vhdl_value_kinds.h"
#include "support/fake_hdl_api.h"
#include "support/memory_channel.h"
#include "wire.h"

namespace numeko {

using Bytes = std::vector<uint8_t>;

namespace {

// Each test gets a fresh fake simulator and channel; port() builds the value object for an input
// signal, and declaration() and value() capture what one call appended as one transmission.
class VhdlKinds : public ::testing::Test {
  protected:
    FakeHdlApiScope scope;
    // api is a reference into scope, so it must be declared after scope to be initialised from it.
    FakeHdlApi& api = scope.api();
    MemoryChannel channel;

    // Registers the signal with its type and initial simulator value, then asks the fake for the
    // matching value object; a null result fails the test but is still returned, so callers ASSERT
    // on it before use.
    std::unique_ptr<signalBaseC> port(TypeHandle type, Bytes value = {},
                                      const std::string& path = "/top/dut/p") {
        SignalHandle signal = api.addSignal(path, type, kDirIn, std::move(value));
        std::unique_ptr<signalBaseC> made = api.createPortValue(signal, channel);
        EXPECT_TRUE(made) << path;
        return made;
    }
    // One transmission holding exactly what the call appended.
    template <typename Append>
    Bytes transmitted(Append append) {
        append();
        channel.send();
        // The last transmission is the one send() just produced, so bytes sent by earlier calls
        // never leak into the result.
        return channel.transmissions().back();
    }
    Bytes declaration(signalBaseC& p, uint32_t index) {
        return transmitted([&] { p.declarePort(index); });
    }
    Bytes value(signalBaseC& p) {
        return transmitted([&] { p.sendValue(); });
    }
    // Literal images of an enumeration type as the fake stores them; used to build the expected
    // character declaration.
    std::vector<std::string> images(TypeHandle type) { return api.type(type).literals; }
    // Builds an enumeration of identifier literals "lit0" to "lit<count-1>"; 300 gives positions 0
    // to 299, more than one byte holds.
    TypeHandle identifierEnum(int count) {
        std::vector<std::string> literals;
        literals.reserve(count);
        for (int i = 0; i < count; ++i) {
            literals.push_back("lit" + std::to_string(i));
        }
        return api.enumType(literals);
    }
};

TEST_F(VhdlKinds, DeclarationRecordOfEveryKind) {
    // The time declaration carries this resolution as one signed byte: -12 is sent as 0xF4 (256 -
    // 12), as the time row below expects.
    api.resolution = -12;
    struct Case {
        const char* name;
        TypeHandle type;
        uint8_t kind;
        Bytes expected;
    };
    TypeHandle stdLogicVector = api.arrayType(api.stdLogic(), 7, 0);
    TypeHandle enum300 = identifierEnum(300);
    // Character declaration: kind 10, index 5, the name, then lowest position 0, highest 255 and
    // the literal count as one byte; 256 does not fit, so that byte is 0, followed by every image
    // with a 16-bit length.
    Wire character = Wire().u8(10).u32(5).str32("p").u8(0).u8(255).u8(0);
    for (const std::string& image : images(api.character())) {
        character.str16(image);
    }
    // Kind 11 sends the same three numbers as 32-bit values, so 300 literals give 0, 299 and 300
    // before their images.
    Wire many = Wire().u8(11).u32(5).str32("p").u32(0).u32(299).u32(300);
    for (int i = 0; i < 300; ++i) {
        many.str16("lit" + std::to_string(i));
    }
    // Each row is the kind byte, index 5, the name with a 32-bit length, kind-specific fields,
    // then the dimension list (16-bit count, 32-bit lengths); the std_logic_vector row spells that
    // list out as u16(1).u32(8), equal to dims({8}). Integer bounds are 32-bit two's complement,
    // so -5 is 0xFFFFFFFB, and a downto range keeps its left bound first. Bit uses kind 18 with
    // the characters '0' and '1' as raw bytes; time puts the resolution byte before the name.
    const Case cases[] = {
        {"std_logic", api.stdLogic(), 17, Wire().u8(17).u32(5).str32("p").dims({1})},
        {"std_logic_vector(7 downto 0)", stdLogicVector, 17,
         Wire().u8(17).u32(5).str32("p").u16(1).u32(8)},
        {"array of 4 std_logic_vector(15 downto 0)",
         api.arrayType(api.arrayType(api.stdLogic(), 15, 0), 0, 3), 17,
         Wire().u8(17).u32(5).str32("p").dims({4, 16})},
        {"bit", api.bit(), 18,
         Wire().u8(18).u32(5).str32("p").u8(0).u8(1).u8(2).u8(0x30).u8(0x31).dims({1})},
        {"boolean", api.boolean(), 10,
         Wire().u8(10).u32(5).str32("p").u8(0).u8(1).u8(2).str16("false").str16("true").dims({1})},
        {"character: 256 literals send length byte 0", api.character(), 10,
         Wire(character).dims({1})},
        {"300 identifiers", enum300, 11, Wire(many).dims({1})},
        {"integer range -5 to 5", api.integerType(-5, 5), 13,
         Wire().u8(13).u32(5).str32("p").u32(0xFFFFFFFB).u32(5).dims({1})},
        {"integer range 5 downto -5 sends left then right", api.integerType(5, -5), 13,
         Wire().u8(13).u32(5).str32("p").u32(5).u32(0xFFFFFFFB).dims({1})},
        {"real vector", api.arrayType(api.realType(), 0, 3), 12,
         Wire().u8(12).u32(5).str32("p").dims({4})},
        {"time with 1 ps ticks", api.timeType(), 16,
         Wire().u8(16).u32(5).u8(0xF4).str32("p").dims({1})},
    };
    // Every case uses the same path, so the name sent is always "p"; declarePort sets the index,
    // checked after the record.
    for (const Case& c : cases) {
        std::unique_ptr<signalBaseC> p = port(c.type, {}, std::string("/top/dut/p"));
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->kind(), c.kind) << c.name;
        EXPECT_EQ(declaration(*p, 5), c.expected) << c.name;
        EXPECT_EQ(p->index(), 5u) << c.name;
    }
}

TEST_F(VhdlKinds, TimeDeclarationCarriesTheResolutionOfTheRun) {
    // -9 is sent as 0xF7, so the byte follows whatever resolution the fake reports when the port
    // is declared.
    api.resolution = -9;
    std::unique_ptr<signalBaseC> p = port(api.timeType(), {}, "/top/t");
    EXPECT_EQ(declaration(*p, 1), Bytes(Wire().u8(16).u32(1).u8(0xF7).str32("t").dims({1})));
}

TEST_F(VhdlKinds, CharacterLiteralKindMapsPositionsToCharacters) {
    // Literals written as quoted characters give kind 18; the image "'''" stands for the
    // apostrophe itself.
    TypeHandle type = api.enumType({"'a'", "'%'", "'''", "'z'"});
    std::unique_ptr<signalBaseC> p = port(api.arrayType(type, 1, 2));
    auto* literal = dynamic_cast<signalCharLiteral*>(p.get());
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->literalCharacters(), (std::vector<uint8_t>{'a', '%', '\'', 'z'}));
    // Kind 18 sends positions 0 to 3 and count 4, then the four characters with no length prefix,
    // since the count already gives it; the range 1 to 2 gives one dimension of length 2.
    EXPECT_EQ(declaration(*p, 2),
              Bytes(Wire().u8(18).u32(2).str32("p").u8(0).u8(3).u8(4).text("a%'z").dims({2})));
}

TEST_F(VhdlKinds, GeometryAndNamesComeFromTheSignal) {
    struct Case {
        const char* name;
        TypeHandle type;
        std::vector<uint32_t> dimensions;
        uint32_t count;
        uint32_t elementSize;
        bool vector;
    };
    // Element sizes: std_logic and boolean take 1 byte, integer and a 300-literal enumeration 4,
    // real and time 8; the 4 x 16 array flattens to 64 elements, with the outer length listed
    // first.
    const Case cases[] = {
        {"std_logic", api.stdLogic(), {1}, 1, 1, false},
        {"std_logic_vector(7 downto 0)", api.arrayType(api.stdLogic(), 7, 0), {8}, 8, 1, true},
        {"array of 4 x 16",
         api.arrayType(api.arrayType(api.stdLogic(), 15, 0), 0, 3),
         {4, 16},
         64,
         1,
         true},
        {"integer", api.integer(), {1}, 1, 4, false},
        {"enum of 300", identifierEnum(300), {1}, 1, 4, false},
        {"real", api.realType(), {1}, 1, 8, false},
        {"time vector", api.arrayType(api.timeType(), 0, 2), {3}, 3, 8, true},
        {"boolean", api.boolean(), {1}, 1, 1, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A distinct path per case keeps each signal a separate entry in the fake.
        std::string path = "/top/dut/s" + std::to_string(n++);
        std::unique_ptr<signalBaseC> p = port(c.type, {}, path);
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->dimensions(), c.dimensions) << c.name;
        EXPECT_EQ(p->elementCount(), c.count) << c.name;
        EXPECT_EQ(p->elementSize(), c.elementSize) << c.name;
        EXPECT_EQ(p->valueBytes(), c.count * c.elementSize) << c.name;
        EXPECT_EQ(p->isVector(), c.vector) << c.name;
        EXPECT_EQ(p->fullName(), path) << c.name;
        // name() is the part after the last '/', fullName() the whole path.
        EXPECT_EQ(p->name(), path.substr(path.rfind('/') + 1)) << c.name;
        EXPECT_EQ(p->index(), 0u) << c.name;
        // A fresh port has index 0 and still owes its declaration record.
        EXPECT_TRUE(p->declarationPending) << c.name;
        EXPECT_EQ(Bytes(p->valueBuffer(), p->valueBuffer() + p->valueBytes()),
                  Bytes(p->valueBytes(), 0))
            << c.name << ": the buffer starts zero-filled";
    }
}

TEST_F(VhdlKinds, SendValueAppendsTheSimulatorsBytes) {
    struct Case {
        const char* name;
        TypeHandle type;
        Bytes simulator;  // the signal's value as the simulator holds it
        Bytes expected;
    };
    // Values pass through unchanged, little-endian: real 1.5 has the bit pattern
    // 0x3FF8000000000000, so its bytes run 0 ... 0xF8, 0x3F, and 10 ns in 1 ps ticks is 10000 =
    // 0x2710, sent as 0x10, 0x27.
    const Case cases[] = {
        {"std_logic '1'", api.stdLogic(), {3}, {3}},
        {"std_logic_vector(3 downto 0) = \"01ZX\"",
         api.arrayType(api.stdLogic(), 3, 0),
         {2, 3, 4, 1},
         {2, 3, 4, 1}},
        {"bit '1'", api.bit(), {1}, {1}},
        {"boolean true", api.boolean(), {1}, {1}},
        {"character at position 255", api.character(), {255}, {255}},
        {"enum of 300 at position 299", identifierEnum(300), Wire().u32(299), Wire().u32(299)},
        {"integer -7", api.integer(), Wire().u32(uint32_t(-7)), {0xF9, 0xFF, 0xFF, 0xFF}},
        {"integer array", api.arrayType(api.integer(), 0, 1), Wire().u32(1).u32(0x80000000),
         Wire().u32(1).u32(0x80000000)},
        {"real 1.5", api.realType(), Wire().f64(1.5), {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"real vector of 4", api.arrayType(api.realType(), 0, 3),
         Wire().f64(1).f64(-2).f64(0.5).f64(1e300), Wire().f64(1).f64(-2).f64(0.5).f64(1e300)},
        {"time 10 ns in 1 ps ticks",
         api.timeType(),
         Wire().u64(10000),
         {0x10, 0x27, 0, 0, 0, 0, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::unique_ptr<signalBaseC> p = port(c.type, c.simulator, "/v/s" + std::to_string(n++));
        ASSERT_TRUE(p) << c.name;
        int readsBefore = api.reads;
        EXPECT_EQ(value(*p), c.expected) << c.name;
        // sendValue reads the simulator exactly once per call, whatever the element count.
        EXPECT_EQ(api.reads, readsBefore + 1) << c.name << ": one read per call";
    }
}

TEST_F(VhdlKinds, SendValueReadsAfreshOnEveryCall) {
    std::unique_ptr<signalBaseC> p = port(api.arrayType(api.stdLogic(), 1, 0), {2, 2});
    EXPECT_EQ(value(*p), (Bytes{2, 2}));
    // The changed value must show up in the next send, so nothing read by the first call is
    // reused.
    api.setValue(p->signalHandle(), {3, 1});
    EXPECT_EQ(value(*p), (Bytes{3, 1}));
}

TEST_F(VhdlKinds, ReceivedValueIsDrivenThroughTheRightWrite) {
    struct Case {
        const char* name;
        TypeHandle type;
        Bytes received;
        bool scalar;
    };
    // The scalar flag is true for single non-array values except real and time, which go through
    // the vector write even as scalars.
    const Case cases[] = {
        {"std_logic gets '0'", api.stdLogic(), {2}, true},
        {"std_logic gets 'Z'", api.stdLogic(), {4}, true},
        {"std_logic_vector", api.arrayType(api.stdLogic(), 3, 0), {3, 3, 2, 1}, false},
        {"bit", api.bit(), {1}, true},
        {"bit_vector", api.arrayType(api.bit(), 0, 2), {1, 0, 1}, false},
        {"boolean", api.boolean(), {1}, true},
        {"character at 255", api.character(), {255}, true},
        {"enum of 300", identifierEnum(300), Wire().u32(299), true},
        {"array of enum of 300", api.arrayType(identifierEnum(300), 0, 1), Wire().u32(1).u32(2),
         false},
        {"integer", api.integer(), Wire().u32(uint32_t(-5)), true},
        {"integer array", api.arrayType(api.integer(), 0, 2), Wire().u32(1).u32(2).u32(3), false},
        {"real scalar always as a vector", api.realType(), Wire().f64(-2.25), false},
        {"time scalar always as a vector", api.timeType(), Wire().u64(7), false},
        {"real vector", api.arrayType(api.realType(), 0, 3), Wire().f64(1).f64(2).f64(3).f64(4),
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::unique_ptr<signalBaseC> p = port(c.type, {}, "/r/s" + std::to_string(n++));
        ASSERT_TRUE(p) << c.name;
        // Clearing the log limits each case's checks to the one write receiveValue makes.
        api.writes.clear();
        channel.script(c.received);
        p->receiveValue();
        // Every byte of the value must be consumed, so a following message on the channel starts
        // in the right place.
        EXPECT_EQ(channel.unread(), 0u) << c.name << ": exactly the value's bytes are read";
        ASSERT_EQ(api.writes.size(), 1u) << c.name;
        EXPECT_EQ(api.writes[0].signal, p->signalHandle()) << c.name;
        EXPECT_EQ(api.writes[0].scalar, c.scalar) << c.name;
        // A scalar write drives the one element; a vector write the whole buffer.
        EXPECT_EQ(api.writes[0].bytes, c.received) << c.name;
        // The fake applies the write, so the simulator then holds exactly the received bytes.
        EXPECT_EQ(api.signal(p->signalHandle()).value, c.received) << c.name;
    }
}

// An array that happens to have one element still is an array for the simulator: it must get the
// buffer's address, never a scalar value.
TEST_F(VhdlKinds, SingleElementArrayIsDrivenAsAnArray) {
    struct Case {
        const char* name;
        TypeHandle type;
        Bytes received;
    };
    // Every type here is an array of length one, nested ones included, so elementCount is 1 while
    // isVector stays true.
    const Case cases[] = {
        {"std_logic_vector(0 downto 0)", api.arrayType(api.stdLogic(), 0, 0), {3}},
        {"bit_vector(1 to 1)", api.arrayType(api.bit(), 1, 1), {1}},
        {"boolean array", api.arrayType(api.boolean(), 0, 0), {1}},
        {"integer array", api.arrayType(api.integer(), 3, 3), Wire().u32(9)},
        {"array of enum of 300", api.arrayType(identifierEnum(300), 0, 0), Wire().u32(5)},
        {"array of one array of one",
         api.arrayType(api.arrayType(api.stdLogic(), 0, 0), 0, 0),
         {2}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::unique_ptr<signalBaseC> p = port(c.type, {}, "/one/s" + std::to_string(n++));
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->elementCount(), 1u) << c.name;
        EXPECT_TRUE(p->isVector()) << c.name;
        api.writes.clear();
        channel.script(c.received);
        p->receiveValue();
        ASSERT_EQ(api.writes.size(), 1u) << c.name;
        EXPECT_FALSE(api.writes[0].scalar) << c.name;
        EXPECT_EQ(api.writes[0].bytes, c.received) << c.name;
    }
}

TEST_F(VhdlKinds, ChannelFailureWhileReceivingDrivesNothing) {
    std::unique_ptr<signalBaseC> p = port(api.arrayType(api.integer(), 0, 1));
    // Two integers need eight bytes; the channel runs dry after three and receiveValue throws.
    channel.script({1, 0, 0});  // three of the eight bytes
    api.writes.clear();
    EXPECT_THROW(p->receiveValue(), TextException);
    // A partial value must not reach the simulator.
    EXPECT_TRUE(api.writes.empty());
}

// A value the element type cannot hold is not driven: a simulator that does not check would keep
// an impossible literal position or integer and index its own tables with it.
TEST_F(VhdlKinds, ValuesOutsideTheElementTypeAreNotDriven) {
    struct Case {
        const char* name;
        TypeHandle type;
        Bytes received;
        const char* warning;  // null: driven
    };
    // Accepted ranges: std_logic positions 0 to 8, bit and boolean 0 to 1, enumerations 0 to
    // count-1, integers their declared bounds in either direction; the full integer type accepts
    // 0x80000000, its lowest value. For an array the warning names the element by its buffer
    // position, as value 200 at position 2. Real and time are never checked.
    const Case cases[] = {
        {"std_logic position 9",
         api.stdLogic(),
         {9},
         "NKwarn - Port 'p' not driven: value 9 is outside its type's range 0 to 8\n"},
        {"std_logic '-'", api.stdLogic(), {8}, nullptr},
        {"std_logic_vector with one bad element",
         api.arrayType(api.stdLogic(), 3, 0),
         {2, 3, 200, 2},
         "NKwarn - Port 'p' not driven: value 200 of element 2 is outside its type's range 0 to "
         "8\n"},
        {"bit position 2",
         api.bit(),
         {2},
         "NKwarn - Port 'p' not driven: value 2 is outside its type's range 0 to 1\n"},
        {"character literals 'a' 'b' 'c' at 3",
         api.enumType({"'a'", "'b'", "'c'"}),
         {3},
         "NKwarn - Port 'p' not driven: value 3 is outside its type's range 0 to 2\n"},
        {"boolean position 2",
         api.boolean(),
         {2},
         "NKwarn - Port 'p' not driven: value 2 is outside its type's range 0 to 1\n"},
        {"character at 255", api.character(), {255}, nullptr},
        {"enum of 300 at 300", identifierEnum(300), Wire().u32(300),
         "NKwarn - Port 'p' not driven: value 300 is outside its type's range 0 to 299\n"},
        {"enum of 300 at 299", identifierEnum(300), Wire().u32(299), nullptr},
        {"integer range -5 to 5 gets 6", api.integerType(-5, 5), Wire().u32(6),
         "NKwarn - Port 'p' not driven: value 6 is outside its type's range -5 to 5\n"},
        {"integer range -5 to 5 gets -6", api.integerType(-5, 5), Wire().u32(uint32_t(-6)),
         "NKwarn - Port 'p' not driven: value -6 is outside its type's range -5 to 5\n"},
        {"integer range -5 to 5 gets -5", api.integerType(-5, 5), Wire().u32(uint32_t(-5)),
         nullptr},
        {"integer range 5 downto -5 gets 5", api.integerType(5, -5), Wire().u32(5), nullptr},
        {"integer gets its lowest value", api.integer(), Wire().u32(0x80000000), nullptr},
        {"integer array range 0 to 9", api.arrayType(api.integerType(0, 9), 0, 1),
         Wire().u32(1).u32(20),
         "NKwarn - Port 'p' not driven: value 20 of element 1 is outside its type's range 0 to "
         "9\n"},
        {"real is not checked", api.realType(), Wire().f64(-1e300), nullptr},
        {"time is not checked", api.timeType(), Wire().u64(uint64_t(-1)), nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // SCOPED_TRACE labels every failure of this iteration with the case name.
        SCOPED_TRACE(c.name);
        // Each path has its own region but the same port name "p", which is what the warning
        // shows.
        std::unique_ptr<signalBaseC> p = port(c.type, {}, "/range" + std::to_string(n++) + "/p");
        ASSERT_TRUE(p);
        api.writes.clear();
        api.clearPrinted();
        channel.script(c.received);
        p->receiveValue();
        // A refused value is still read in full, so the channel stays aligned.
        EXPECT_EQ(channel.unread(), 0u) << "the whole value is read, driven or not";
        // One write when accepted, none when refused, and the warning is the only printed text.
        EXPECT_EQ(api.writes.size(), c.warning ? 0u : 1u);
        EXPECT_EQ(api.transcript(), c.warning ? c.warning : "");
    }
}

TEST_F(VhdlKinds, RefusedValueIsNamedOnceAndLaterGoodValuesAreDriven) {
    std::unique_ptr<signalBaseC> p = port(api.stdLogic());
    // 9 and 255 are refused, 3 is driven and 42 is refused again; only the first refusal prints,
    // and later ones stay silent even after a good value.
    for (uint8_t value : {9, 255, 3, 42}) {
        channel.script({value});
        p->receiveValue();
    }
    EXPECT_EQ(api.printed().size(), 1u) << api.transcript();
    ASSERT_EQ(api.writes.size(), 1u);
    EXPECT_EQ(api.writes[0].bytes, Bytes{3});
}

// The element count and the byte size once wrapped in 32 bits, leaving a buffer far smaller than
// the value the simulator writes into it; such ports are refused before anything is allocated.
TEST_F(VhdlKinds, PortTooLargeForOneValueIsRefusedWithAWarning) {
    struct Case {
        const char* name;
        TypeHandle type;
    };
    // Products: 65536 x 65536 = 2^32 wraps to 0; 65537 x 65536 = 2^32 + 65536 wraps to 65536; 2^29
    // integers x 4 bytes = 2^31 bytes; 2^30 times x 8 bytes = 2^33, which wraps to 0. The boolean
    // row also prepares value access before it is refused.
    const Case cases[] = {
        {"65536 x 65536 std_logic: the count wrapped to 0",
         api.arrayType(api.arrayType(api.stdLogic(), 65535, 0), 0, 65535)},
        {"65536 x 65537 std_logic: the count wrapped to 65536",
         api.arrayType(api.arrayType(api.stdLogic(), 65536, 0), 0, 65535)},
        {"65536 x 65536 booleans (enum8, prepared access)",
         api.arrayType(api.arrayType(api.boolean(), 65535, 0), 0, 65535)},
        {"2^30 x 2 std_logic: one byte past the largest value",
         api.arrayType(api.arrayType(api.stdLogic(), 1, 0), 0, (1 << 30) - 1)},
        {"2^29 integers: the byte size past the largest value",
         api.arrayType(api.integer(), 0, (1 << 29) - 1)},
        {"2^30 times: the byte size wrapped to 0", api.arrayType(api.timeType(), 0, (1 << 30) - 1)},
    };
    int n = 0;
    for (const Case& c : cases) {
        api.clearPrinted();
        // Counters are reset per case so the balance check below covers this port alone.
        api.prepareCalls = api.releaseCalls = 0;
        // A token value: the fake would otherwise hold the whole value itself.
        SignalHandle signal = api.addSignal("/big/s" + std::to_string(n++), c.type, kDirIn, {0});
        std::unique_ptr<signalBaseC> made = api.createPortValue(signal, channel);
        EXPECT_FALSE(made) << c.name;
        ASSERT_EQ(api.printed().size(), 1u) << c.name;
        // The single warning starts with the NKwarn prefix and names the port by its last path
        // component.
        EXPECT_EQ(api.printed()[0].rfind("NKwarn - ", 0), 0u) << api.printed()[0];
        EXPECT_NE(
            api.printed()[0].find("is too large. Port: 's" + std::to_string(n - 1) + "' ignored\n"),
            std::string::npos)
            << api.printed()[0];
        // Any value access prepared before the refusal must be released.
        EXPECT_EQ(api.prepareCalls, api.releaseCalls) << c.name;
    }
}

TEST_F(VhdlKinds, OnlyEnum8AndTimePrepareAndReleaseValueAccess) {
    struct Case {
        const char* name;
        TypeHandle type;
        int calls;
    };
    // Only boolean, a byte-wide enumeration, and time prepare access, once when the port is made.
    const Case cases[] = {
        {"boolean (enum8)", api.boolean(), 1},
        {"time", api.timeType(), 1},
        {"std_logic", api.stdLogic(), 0},
        {"bit", api.bit(), 0},
        {"enum of 300", identifierEnum(300), 0},
        {"integer", api.integer(), 0},
        {"real", api.realType(), 0},
    };
    for (const Case& c : cases) {
        api.prepareCalls = api.releaseCalls = 0;
        {
            // The inner block destroys the port, so release is counted only after it is gone.
            std::unique_ptr<signalBaseC> p = port(c.type);
            EXPECT_EQ(api.prepareCalls, c.calls) << c.name;
            EXPECT_EQ(api.releaseCalls, 0) << c.name;
        }
        // Destruction releases exactly as many times as creation prepared.
        EXPECT_EQ(api.releaseCalls, c.calls) << c.name;
    }
}

}  // namespace

}  // namespace numeko
