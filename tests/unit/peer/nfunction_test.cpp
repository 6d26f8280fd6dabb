// Number conversions of logic and integer ports, and the reference n-functions that use them.
#include <gtest/gtest.h>

#include <limits>

#include "peer/session.h"
#include "support/script_stream.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

// A one-dimensional port of width elements, sized by elementSizeOf. The character-literal kind
// gets the two characters of a bit type.
peer::PortDeclaration logicPort(uint8_t kind, uint32_t width) {
    peer::PortDeclaration p;
    p.kind = kind;
    p.dimensions = {width};
    p.elementCount = width;
    p.elementSize = peer::elementSizeOf(kind);
    if (kind == peer::kCharLiteral) {
        p.characters = {'0', '1'};  // bit
    }
    return p;
}

// The first element is the most significant bit: std_logic {2, 3, 2, 3} is 0101 = 5, and {7, 6}
// reads as 10 = 2. A value that is not fully known, or a kind with no conversion such as real,
// makes portToUnsigned return false and set the value to 0, overwriting the 99. A 4-byte integer
// -1 reads as 0xFFFFFFFF.
TEST(PeerNumbers, LogicAndIntegerPortsConvertBothWays) {
    struct Case {
        const char* what;
        peer::PortDeclaration port;
        Bytes bytes;
        bool known;
        uint64_t value;
    };
    peer::PortDeclaration integer = logicPort(peer::kInteger, 1);
    const Case cases[] = {
        {"std_logic 0101", logicPort(peer::kStdLogic, 4), {2, 3, 2, 3}, true, 5},
        {"std_logic L and H", logicPort(peer::kStdLogic, 2), {7, 6}, true, 2},
        {"std_logic with X", logicPort(peer::kStdLogic, 2), {3, 1}, false, 0},
        {"Verilog 1010", logicPort(peer::kVerilogLogic, 4), {1, 0, 1, 0}, true, 10},
        {"Verilog with Z", logicPort(peer::kVerilogLogic, 2), {1, 2}, false, 0},
        {"bit vector", logicPort(peer::kCharLiteral, 3), {1, 1, 0}, true, 6},
        {"integer -1", integer, {0xFF, 0xFF, 0xFF, 0xFF}, true, 0xFFFFFFFF},
        {"real", logicPort(peer::kReal, 1), Bytes(8, 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t value = 99;
        EXPECT_EQ(peer::portToUnsigned(c.port, c.bytes.data(), value), c.known);
        EXPECT_EQ(value, c.value);
        // std_logic is left out of the round trip because codes such as 7 and 6 are read but need
        // not be written back.
        if (c.known && c.port.kind != peer::kStdLogic) {
            Bytes back(c.bytes.size());
            EXPECT_TRUE(peer::unsignedToPort(c.port, c.value, back.data()));
            EXPECT_EQ(back, c.bytes);
        }
    }
    Bytes four(4);
    // Only the low 4 bits of 0x1F fit the width, so all four elements are written as code 3.
    EXPECT_TRUE(peer::unsignedToPort(logicPort(peer::kStdLogic, 4), 0x1F, four.data()));
    EXPECT_EQ(four, (Bytes{3, 3, 3, 3}));  // cut to the width
    // The Verilog kind can hold an unknown and leaves each element at 3. The bit type cannot, so
    // unknownToPort returns false.
    EXPECT_TRUE(peer::unknownToPort(logicPort(peer::kVerilogLogic, 4), four.data()));
    EXPECT_EQ(four, (Bytes{3, 3, 3, 3}));
    EXPECT_FALSE(peer::unknownToPort(logicPort(peer::kCharLiteral, 4), four.data()));
}

// One call of a reference n-function: ports 1 and 2 (4-bit std_logic inputs), 3 (output).
Bytes callReference(const std::string& nfunc, const Bytes& a, const Bytes& b, int64_t time = 500) {
    // Greeting and opening byte 1, three std_logic (17) declarations, values (25) for ports 1 and
    // 2, registration (2) of instance 0 at resolution -9, then one call (4) of instance 0.
    ScriptStream stream(WireBytes()
                            .raw({0xC8, 0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57, 1})
                            .u8(17)
                            .u32(1)
                            .str32("a")
                            .list({4})
                            .u8(17)
                            .u32(2)
                            .str32("b")
                            .list({4})
                            .u8(17)
                            .u32(3)
                            .str32("y")
                            .list({4})
                            .u8(25)
                            .u32(1)
                            .raw(a)
                            .u8(25)
                            .u32(2)
                            .raw(b)
                            .u8(2)
                            .u32(0)
                            .str32(nfunc)
                            .u8(0xF7)
                            .list({1, 2})
                            .list({3})
                            .u8(4)
                            .u32(0)
                            .i64(time));
    // The session must end with an empty reason, which marks a normal close.
    peer::Session session(stream, peer::referenceNFunctions());
    EXPECT_EQ(session.run(), "");
    // The first 4 bytes written are the handshake accept; the rest is the reply to the call.
    return Bytes(stream.out.begin() + 4, stream.out.end());
}

// three is 0011 and five is 0101. The adder writes 8 as 1000, {3, 2, 2, 2}, and an input with a
// non-0/1 code makes every output bit 1. The inverter swaps 2 and 3 but keeps code 1. The counter
// drives 0000 and asks for a call 10 ticks later (6 with 510). Code 7 ends a reply as done.
TEST(PeerReferenceNFunctions, ComputeTheirOutputs) {
    const Bytes three = {2, 2, 3, 3}, five = {2, 3, 2, 3}, unknown = {2, 1, 2, 2};
    struct Case {
        const char* nfunc;
        Bytes a, b;
        Bytes reply;
        int64_t time = 500;
    };
    // From last - 9, adding 10 would pass the int64_t maximum, so the counter ends with done. From
    // last - 10 it lands exactly on last.
    const int64_t last = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {"adder", three, five, WireBytes().u8(25).u32(3).raw({3, 2, 2, 2}).u8(7)},
        {"adder", three, unknown, WireBytes().u8(25).u32(3).raw({1, 1, 1, 1}).u8(7)},
        {"echo", three, five, WireBytes().u8(25).u32(3).raw(three).u8(7)},
        {"inverter", unknown, five, WireBytes().u8(25).u32(3).raw({3, 1, 3, 3}).u8(7)},
        {"counter", three, five, WireBytes().u8(25).u32(3).raw({2, 2, 2, 2}).u8(6).i64(510)},
        // a time so late that 10 ns more cannot be named: done, not a wrapped time
        {"counter", three, five, WireBytes().u8(25).u32(3).raw({2, 2, 2, 2}).u8(7), last - 9},
        {"counter", three, five, WireBytes().u8(25).u32(3).raw({2, 2, 2, 2}).u8(6).i64(last),
         last - 10},
        {"fail", three, five, WireBytes().u8(9).str16("fail: asked to fail at time 500")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nfunc);
        EXPECT_EQ(callReference(c.nfunc, c.a, c.b, c.time), c.reply);
    }
}

}  // namespace

}  // namespace numeko
