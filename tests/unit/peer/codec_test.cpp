// The peer's decoding of port declarations of every kind, built by hand from the wire tables.
#include <gtest/gtest.h>

#include "peer/codec.h"
#include "support/script_stream.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

// The wire bytes start after the record's kind code, which readDeclaration receives separately as
// kind.
struct DeclarationCase {
    const char* what;
    Bytes wire;  // after the kind code
    uint8_t kind;
    peer::PortDeclaration expected;
};

// Builds the fields every kind has; callers then set the kind-specific fields on the result.
peer::PortDeclaration port(uint8_t kind, uint32_t index, std::string name,
                           std::vector<uint32_t> dimensions, uint32_t count, uint32_t size) {
    peer::PortDeclaration p;
    p.kind = kind;
    p.index = index;
    p.name = std::move(name);
    p.dimensions = std::move(dimensions);
    p.elementCount = count;
    p.elementSize = size;
    return p;
}

// The wire layout in every case is a u32 index, a 32-bit-length name, the fields of the kind, then
// the dimension list.
std::vector<DeclarationCase> declarationCases() {
    std::vector<DeclarationCase> cases;
    {
        auto p = port(10, 1, "state", {1}, 1, 1);
        // Kind 10 carries low, high and length as single bytes, then one 16-bit-length image per
        // literal.
        p.low = 0, p.high = 2, p.length = 3, p.literals = {"idle", "run", "stop"};
        cases.push_back({"enumeration",
                         WireBytes()
                             .u32(1)
                             .str32("state")
                             .u8(0)
                             .u8(2)
                             .u8(3)
                             .str16("idle")
                             .str16("run")
                             .str16("stop")
                             .list({1}),
                         10, p});
    }
    {
        // 256 literals: the length byte wraps to 0 and all images still follow.
        auto p = port(10, 2, "c", {1}, 1, 1);
        p.low = 0, p.high = 255, p.length = 0;
        WireBytes wire;
        wire.u32(2).str32("c").u8(0).u8(255).u8(0);
        for (int i = 0; i < 256; ++i) {
            p.literals.push_back("l" + std::to_string(i));
            wire.str16(p.literals.back());
        }
        wire.list({1});
        cases.push_back({"256-literal enumeration", wire, 10, p});
    }
    {
        // Kind 11 sends low, high and length as u32 instead of bytes.
        auto p = port(11, 3, "big", {2}, 2, 4);
        p.low = 0, p.high = 1, p.length = 2, p.literals = {"a", "b"};
        cases.push_back(
            {"large enumeration",
             WireBytes().u32(3).str32("big").u32(0).u32(1).u32(2).str16("a").str16("b").list({2}),
             11, p});
    }
    // No extra fields: 4 elements of 8 bytes each.
    cases.push_back(
        {"real vector", WireBytes().u32(4).str32("r").list({4}), 12, port(12, 4, "r", {4}, 4, 8)});
    {
        auto p = port(13, 5, "i", {1}, 1, 4);
        // The bounds travel as u32. 0xFFFFFFFB is -5 in two's complement.
        p.left = -5, p.right = 5;
        cases.push_back(
            {"integer", WireBytes().u32(5).str32("i").u32(0xFFFFFFFB).u32(5).list({1}), 13, p});
    }
    {
        auto p = port(16, 6, "t", {1}, 1, 8);
        p.resolution = -12;
        // The resolution byte comes before the name. 0xF4 read as a signed byte is -12.
        cases.push_back({"time", WireBytes().u32(6).u8(0xF4).str32("t").list({1}), 16, p});
    }
    // The element count is the product of the dimensions, 2 * 3 = 6.
    cases.push_back({"std_logic matrix", WireBytes().u32(7).str32("m").list({2, 3}), 17,
                     port(17, 7, "m", {2, 3}, 6, 1)});
    {
        auto p = port(18, 8, "b", {1}, 1, 1);
        // After low and high comes a count byte (2), then one byte per character.
        p.low = 0, p.high = 1, p.characters = {'0', '1'};
        cases.push_back({"character literal",
                         WireBytes().u32(8).str32("b").u8(0).u8(1).u8(2).u8('0').u8('1').list({1}),
                         18, p});
    }
    cases.push_back({"Verilog logic", WireBytes().u32(9).str32("v").list({40}), 19,
                     port(19, 9, "v", {40}, 40, 1)});
    // An empty dimension list gives 1 element, the empty product.
    cases.push_back({"no dimensions", WireBytes().u32(10).str32("s").list({}), 17,
                     port(17, 10, "s", {}, 1, 1)});
    // One zero dimension makes the product 0.
    cases.push_back({"empty array", WireBytes().u32(11).str32("e").list({3, 0}), 17,
                     port(17, 11, "e", {3, 0}, 0, 1)});
    return cases;
}

// A trailing byte is added so that reading too far would show up in consumed(). valueBytes must
// equal elementCount * elementSize.
TEST(PeerCodec, DecodesEveryDeclarationKindAndReadsNoFurther) {
    for (const DeclarationCase& c : declarationCases()) {
        SCOPED_TRACE(c.what);
        Bytes wire = c.wire;
        wire.push_back(0xEE);  // the next record's code stays unread
        ScriptStream stream(wire);
        const peer::PortDeclaration decoded = peer::readDeclaration(stream, c.kind);
        EXPECT_EQ(decoded, c.expected);
        EXPECT_EQ(decoded.valueBytes(), size_t(c.expected.elementCount) * c.expected.elementSize);
        EXPECT_EQ(stream.consumed(), c.wire.size());
    }
}

// Each case fails as soon as the field carrying the bad number is read, so consumed() equals the
// bytes given. "unknown kind" reads nothing. "huge name" reads the length but not the name.
TEST(PeerCodec, RejectsDeclarationsItCannotHold) {
    struct Case {
        const char* what;
        uint8_t kind;
        Bytes wire;
        const char* message;
    };
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. 0x10000 cubed is 2^48, so the limit of
    // 16777216 must be checked without relying on a 32-bit product.
    const Case cases[] = {
        {"unknown kind", 14, {}, "unknown port kind code 14"},
        {"huge name", 17, WireBytes().u32(1).u32(0xFFFFFFFF),
         "port name of 4294967295 bytes is longer than the 65536 accepted"},
        {"too many elements", 17, WireBytes().u32(1).str32("s").list({65536, 65536}),
         "port 1 (s) has more than 16777216 elements"},
        {"elements overflow 32 bits", 19,
         WireBytes().u32(2).str32("v").list({0x10000, 0x10000, 0x10000}),
         "port 2 (v) has more than 16777216 elements"},
        {"too many literals", 11, WireBytes().u32(3).str32("e").u32(0).u32(0).u32(0x7FFFFFFF),
         "port 3 declares 2147483647 literals; at most 1048576 are accepted"},
        // Ports are indexed through a vector: an index from the wire must not size it at will.
        {"index just over the limit", 17, WireBytes().u32(peer::kMaxPortIndex + 1),
         "port index 1048577 is larger than the 1048576 accepted"},
        {"largest index", 16, WireBytes().u32(0xFFFFFFFF),
         "port index 4294967295 is larger than the 1048576 accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptStream stream(c.wire);
        try {
            peer::readDeclaration(stream, c.kind);
            ADD_FAILURE() << "accepted";
        } catch (const peer::ProtocolError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(stream.consumed(), c.wire.size());
    }
}

// Every cut shorter than the whole record, including an empty stream, must end in StreamClosed and
// not in a partial declaration.
TEST(PeerCodec, TruncatedRecordsRaiseStreamClosed) {
    const Bytes full =
        WireBytes().u32(1).str32("state").u8(0).u8(1).u8(2).str16("no").str16("yes").list({1});
    for (size_t cut = 0; cut < full.size(); ++cut) {
        ScriptStream stream(Bytes(full.begin(), full.begin() + std::ptrdiff_t(cut)));
        EXPECT_THROW(peer::readDeclaration(stream, 10), peer::StreamClosed) << "cut at " << cut;
    }
}

// A registration is a key, the n-function name, a resolution byte (0xF7 is -9), the sent ports and
// the driven ports. A call is a key and an i64 time, followed by a 32-bit-length text only when
// readCall is told to expect one.
TEST(PeerCodec, ReadsRegistrationsAndCalls) {
    ScriptStream stream(WireBytes()
                            .u32(7)
                            .str32("echo")
                            .u8(0xF7)
                            .list({1, 2})
                            .list({3})
                            .u32(7)
                            .i64(-3)
                            .u32(7)
                            .i64(5000)
                            .str32("echo"));
    const peer::Registration r = peer::readRegistration(stream);
    EXPECT_EQ(r.key, 7u);
    EXPECT_EQ(r.nfuncName, "echo");
    EXPECT_EQ(r.resolution, -9);
    EXPECT_EQ(r.sentPorts, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(r.drivenPorts, std::vector<uint32_t>{3});
    const peer::CallHeader plain = peer::readCall(stream, false);
    EXPECT_EQ(plain.time, -3);
    EXPECT_FALSE(plain.withText);
    const peer::CallHeader text = peer::readCall(stream, true);
    EXPECT_EQ(text.time, 5000);
    EXPECT_EQ(text.text, "echo");
}

// 128 MiB are announced but only 100 bytes arrive.
TEST(PeerCodec, ReadBlockOfATruncatedHugeValueFailsWithoutReadingPastIt) {
    std::vector<uint8_t> target;
    ScriptStream stream(Bytes(100, 1));
    EXPECT_THROW(peer::readBlock(stream, target, size_t(128) << 20), peer::StreamClosed);
    // It grew with what arrived, in bounded steps, not to the declared size at once.
    EXPECT_LE(target.size(), size_t(1) << 20);
}

}  // namespace

}  // namespace numeko
