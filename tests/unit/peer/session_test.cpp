// The peer's side of the main connection: what it decodes, how it answers, how a test makes it
// misbehave, and how it refuses input it cannot decode.
#include <gtest/gtest.h>

#include <stdexcept>

#include "peer/session.h"
#include "support/script_stream.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

// What the peer receives first, and the 4 bytes it writes back when it accepts.
const Bytes kGreeting = {0xC8, 0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57};
const Bytes kAccept = {0xC9, 0xC6, 0x0E, 0x09};

// Greeting and opening byte, then the records.
Bytes connection(const Bytes& records) {
    // The byte 0x01 that must follow the greeting before any record.
    return WireBytes().raw(kGreeting).u8(1).raw(records);
}

// Ports 1 (std_logic a), 2 (std_logic_vector(3 downto 0) b), 3 (std_logic y).
Bytes declarations() {
    // Each record is code 17, the index, the name and the dimension list.
    return WireBytes()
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
        .list({1});
}

// Instance 0 of nfunc over inputs 1, 2 and output 3, with its first call at the time.
Bytes firstCall(const std::string& nfunc, int64_t time) {
    // Value records (25) set port 1 to 3 and port 2 to {2, 3, 4, 1}. Then come a registration (2)
    // of key 0 at resolution -9, sending ports 1 and 2 and driving port 3, and a call (4) of key 0
    // at the time.
    return WireBytes()
        .u8(25)
        .u32(1)
        .u8(3)
        .u8(25)
        .u32(2)
        .raw({2, 3, 4, 1})
        .u8(2)
        .u32(0)
        .str32(nfunc)
        .u8(0xF7)
        .list({1, 2})
        .list({3})
        .u8(4)
        .u32(0)
        .i64(time);
}

// Expected output: the accept bytes, then the replies in order.
Bytes answers(const Bytes& replies) {
    return WireBytes().raw(kAccept).raw(replies);
}

// What a session left behind: its end reason, the bytes it wrote, its write count, and whether it
// closed the stream.
struct Served {
    std::string reason;
    Bytes out;
    int writes;
    bool closed;
};

// Runs one session over the input until it ends.
Served serve(const Bytes& in, peer::NFunctionTable functions) {
    ScriptStream stream(in);
    peer::Session session(stream, std::move(functions));
    Served s;
    s.reason = session.run();
    s.out = stream.out;
    s.writes = stream.writes;
    s.closed = stream.closed();
    return s;
}

// After the first call, port 1 gets value 2, and a text call (5) of key 0 at 2000 carries "probe".
// The second call's inputs list only port 1, the one port given a value since the first call.
// callNumber counts the calls of the instance from 1.
TEST(PeerSession, DecodesACallAndHandsTheNFunctionWhatTheClientMeant) {
    ScriptStream stream(connection(WireBytes()
                                       .raw(declarations())
                                       .raw(firstCall("probe", 1000))
                                       .u8(25)
                                       .u32(1)
                                       .u8(2)
                                       .u8(5)
                                       .u32(0)
                                       .i64(2000)
                                       .str32("probe")));
    std::vector<std::string> seen;
    peer::NFunctionTable functions;
    functions["probe"] = [&](const peer::Call& call, peer::Reply& reply) {
        std::string line = call.nfuncName() + " key " + std::to_string(call.instanceKey) + " t " +
                           std::to_string(call.time) + " n " + std::to_string(call.callNumber) +
                           " text '" + call.text + "'";
        for (const peer::PortValue& in : call.inputs) {
            line += " " + in.port.name + "=";
            for (uint8_t byte : in.bytes) {
                line += std::to_string(byte);
            }
        }
        seen.push_back(line);
        reply.done();
    };
    peer::Session session(stream, functions);
    EXPECT_EQ(session.run(), "");
    EXPECT_EQ(seen, (std::vector<std::string>{"probe key 0 t 1000 n 1 text '' a=3 b=2341",
                                              "probe key 0 t 2000 n 2 text 'probe' a=2"}));
    // Port 2 still holds the value set before the first call.
    ASSERT_EQ(session.ports().size(), 3u);
    EXPECT_EQ(session.ports().at(2).declaration.dimensions, std::vector<uint32_t>{4});
    EXPECT_EQ(session.ports().at(2).value, (Bytes{2, 3, 4, 1}));
    const peer::Registration& r = session.instances().at(0).registration;
    EXPECT_EQ(r.nfuncName, "probe");
    EXPECT_EQ(r.resolution, -9);
    EXPECT_EQ(r.sentPorts, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(r.drivenPorts, std::vector<uint32_t>{3});
    EXPECT_EQ(session.calls(), 2u);
    // Each done reply is the single byte 7.
    EXPECT_EQ(stream.out, answers({7, 7}));
}

// Runs one first call of an n-function that replies as given.
Served replyWith(const std::function<void(const peer::Call&, peer::Reply&)>& f) {
    // The table holds only "f", the name firstCall registers.
    return serve(connection(WireBytes().raw(declarations()).raw(firstCall("f", 1000))), {{"f", f}});
}

// Each drive becomes a value record, in the order driven, so port 3 driven twice gives two
// records. A next time is 6 with an i64, and a failure is 9 with a 16-bit-length text that
// replaces anything driven. A bad size, an undeclared port or an exception becomes a failure text
// naming the n-function. A text longer than 65535 bytes is cut to fit the length field.
TEST(PeerSession, EncodesEachKindOfReplyInOneWrite) {
    struct Case {
        const char* what;
        std::function<void(const peer::Call&, peer::Reply&)> f;
        Bytes reply;
    };
    // std_logic codes that the number conversions read as 1 and 0.
    const uint8_t one = 3, zero = 2;
    const Case cases[] = {
        {"done", [](const peer::Call&, peer::Reply& r) { r.done(); }, {7}},
        {"done 8", [](const peer::Call&, peer::Reply& r) { r.end = peer::ReplyEnd::DoneAlt; }, {8}},
        {"next time", [](const peer::Call& c, peer::Reply& r) { r.next(c.time + 5000); },
         WireBytes().u8(6).i64(6000)},
        {"failure", [](const peer::Call&, peer::Reply& r) { r.fail("no luck"); },
         WireBytes().u8(9).str16("no luck")},
        {"several ports, one twice",
         [&](const peer::Call&, peer::Reply& r) {
             r.drive(3, &one, 1);
             r.drive(2, Bytes{2, 2, 3, 3}.data(), 4);
             r.drive(3, &zero, 1);
             r.next(1);
         },
         WireBytes()
             .u8(25)
             .u32(3)
             .u8(3)
             .u8(25)
             .u32(2)
             .raw({2, 2, 3, 3})
             .u8(25)
             .u32(3)
             .u8(2)
             .u8(6)
             .i64(1)},
        {"failure drops what was driven",
         [&](const peer::Call&, peer::Reply& r) {
             r.drive(3, &one, 1);
             r.fail("late");
         },
         WireBytes().u8(9).str16("late")},
        {"wrong size becomes a failure",
         [&](const peer::Call&, peer::Reply& r) {
             r.drive(3, Bytes{1, 2}.data(), 2);
         },
         WireBytes().u8(9).str16("f drove port 3 with 2 bytes instead of 1")},
        {"undeclared port becomes a failure",
         [&](const peer::Call&, peer::Reply& r) { r.drive(9, &one, 1); },
         WireBytes().u8(9).str16("f drove undeclared port 9")},
        {"n-function throws",
         [](const peer::Call&, peer::Reply&) { throw std::runtime_error("boom"); },
         WireBytes().u8(9).str16("f: boom")},
        {"long failure text is cut to the length field",
         [](const peer::Call&, peer::Reply& r) { r.fail(std::string(70000, 'x')); },
         WireBytes().u8(9).str16(std::string(65535, 'x'))},
        // Misbehaviour for tests of the client.
        {"unexpected code",
         [](const peer::Call&, peer::Reply& r) {
             // Raw sends exactly the given bytes as the reply, here code 3 alone.
             r.end = peer::ReplyEnd::Raw;
             r.raw = {3};
         },
         {3}},
        {"unknown port index",
         [&](const peer::Call&, peer::Reply& r) {
             // unchecked lets an undeclared index pass drive, so a client can be shown a port it
             // never declared.
             r.unchecked = true;
             r.drive(99, &one, 1);
             r.done();
         },
         WireBytes().u8(25).u32(99).u8(3).u8(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Served s = replyWith(c.f);
        EXPECT_EQ(s.reason, "");
        EXPECT_EQ(s.out, answers(c.reply));
        EXPECT_EQ(s.writes, 2);  // the handshake answer, then the whole reply
    }
}

// closeAfter is the number of reply bytes written before the stream is closed: 0 sends none, while
// 3 and 6 stop partway through the value record and the time record.
TEST(PeerSession, ClosesBeforeOrInTheMiddleOfAReplyWhenAsked) {
    for (size_t cut : {size_t(0), size_t(3), size_t(6)}) {
        const Served s = replyWith([&](const peer::Call&, peer::Reply& r) {
            const uint8_t one = 3;
            r.drive(3, &one, 1);
            r.next(10);
            r.closeAfter = cut;
        });
        const Bytes full = WireBytes().u8(25).u32(3).u8(3).u8(6).i64(10);
        EXPECT_EQ(s.reason, "closed on request during the reply");
        EXPECT_TRUE(s.closed);
        EXPECT_EQ(s.out, answers(Bytes(full.begin(), full.begin() + std::ptrdiff_t(cut))));
    }
}

TEST(PeerSession, MissingNFunctionIsAFailureReply) {
    // The reference table has no "nope", so the call is answered with a failure reply and not a
    // refusal.
    const Served s = serve(connection(WireBytes().raw(declarations()).raw(firstCall("nope", 0))),
                           peer::referenceNFunctions());
    EXPECT_EQ(s.out, answers(WireBytes().u8(9).str16("no n-function named 'nope' on this server")));
}

// Each refusal closes the stream right after reading the bytes that show the fault. Foreign
// greeting: the 7 bytes are read and the opening byte is left. Unknown code 14: only the code is
// read, so its 4 following bytes stay. Undeclared value: the index is read and its 1 value byte
// stays. Index over the limit: the index is read and the name, 4 + 1 bytes, stays. A truncated
// field reports how many of its bytes arrived.
TEST(PeerSession, RefusesWhatItCannotDecodeAndClosesTheConnection) {
    struct Case {
        const char* what;
        Bytes in;
        const char* reason;
        size_t unreadAfter;  // bytes the peer must leave unread
    };
    const Bytes decl = declarations();
    const Case cases[] = {
        {"foreign greeting", {0xC8, 0, 0, 0, 0, 0, 0, 1}, "the greeting was not the library's", 1},
        {"no opening byte", WireBytes().raw(kGreeting).u8(2),
         "expected the opening byte 0x01, got 0x02", 0},
        {"unknown record code", connection(WireBytes().u8(14).u32(1)),
         "unknown record code 14 (0x0E)", 4},
        {"value for an undeclared port", connection(WireBytes().u8(25).u32(5).u8(3)),
         "value for undeclared port 5", 1},
        {"truncated declaration", connection(WireBytes().u8(17).u32(1).u32(4).raw({'a'})),
         "truncated std_logic port declaration: connection closed after 1 of 4 bytes", 0},
        {"truncated value", connection(WireBytes().raw(decl).u8(25).u32(2).raw({1, 2})),
         "truncated port value: connection closed after 2 of 4 bytes", 0},
        {"port declared twice",
         connection(WireBytes().raw(decl).u8(17).u32(1).str32("z").list({1})),
         "port 1 declared twice", 0},
        {"registration of an undeclared port",
         connection(WireBytes().u8(2).u32(0).str32("f").u8(0xF7).list({1}).list({})),
         "instance 0 names undeclared port 1", 0},
        {"call of an unregistered instance", connection(WireBytes().u8(4).u32(3).i64(0)),
         "call of unregistered instance 3", 0},
        {"instance registered twice",
         connection(WireBytes()
                        .u8(2)
                        .u32(0)
                        .str32("f")
                        .u8(0xF7)
                        .list({})
                        .list({})
                        .u8(2)
                        .u32(0)
                        .str32("f")
                        .u8(0xF7)
                        .list({})
                        .list({})),
         "instance 0 registered twice", 0},
        {"truncated call", connection(WireBytes().u8(4).u32(0).u32(1)),
         "truncated call: connection closed after 4 of 8 bytes", 0},
        {"port index over the limit", connection(WireBytes().u8(17).u32(0x80000000).str32("p")),
         "port index 2147483648 is larger than the 1048576 accepted", 5},
        {"value for an index between declared ones",
         connection(WireBytes()
                        .u8(17)
                        .u32(1)
                        .str32("a")
                        .list({})
                        .u8(17)
                        .u32(9)
                        .str32("b")
                        .list({})
                        .u8(25)
                        .u32(5)
                        .u8(3)),
         "value for undeclared port 5", 1},
        {"value for an index past the highest declared",
         connection(WireBytes().raw(decl).u8(25).u32(4).u8(3)), "value for undeclared port 4", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptStream stream(c.in);
        peer::Session session(stream, peer::referenceNFunctions());
        EXPECT_EQ(session.run(), c.reason);
        EXPECT_TRUE(stream.closed());
        EXPECT_EQ(c.in.size() - stream.consumed(), c.unreadAfter);
    }
}

// Each declaration is Verilog logic (19) of width 2. echo pairs the i-th sent port with the i-th
// driven port: top's value goes to 0, 7's to top, 0's to 1000 and 1000's to 7. Iterating ports()
// gives ascending index order whatever the declaration order.
TEST(PeerSession, FindsPortsOfSparseAndLargestIndicesAtEveryStep) {
    // Declared out of order, with gaps, up to the largest index accepted; echo pairs them.
    const uint32_t top = peer::kMaxPortIndex;
    const uint32_t indices[] = {top, 7, 0, 1000};
    const Bytes values[] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    WireBytes wire;
    for (uint32_t index : indices) {
        wire.u8(19).u32(index).str32("p" + std::to_string(index)).list({2});
    }
    for (size_t i = 0; i < 4; ++i) {
        wire.u8(25).u32(indices[i]).raw(values[i]);
    }
    wire.u8(2).u32(0).str32("echo").u8(0xF7).list({top, 7, 0, 1000}).list({0, top, 1000, 7});
    wire.u8(4).u32(0).i64(1);
    ScriptStream stream(connection(wire));
    peer::Session session(stream, peer::referenceNFunctions());
    EXPECT_EQ(session.run(), "");
    EXPECT_EQ(stream.out, answers(WireBytes()
                                      .u8(25)
                                      .u32(0)
                                      .raw({1, 1})  // top's value
                                      .u8(25)
                                      .u32(top)
                                      .raw({1, 0})  // 7's
                                      .u8(25)
                                      .u32(1000)
                                      .raw({0, 1})  // 0's
                                      .u8(25)
                                      .u32(7)
                                      .raw({0, 0})  // 1000's
                                      .u8(7)));
    ASSERT_EQ(session.ports().size(), 4u);
    std::vector<uint32_t> walked;
    for (const auto& entry : session.ports()) {
        walked.push_back(entry.second.declaration.index);
    }
    EXPECT_EQ(walked, (std::vector<uint32_t>{0, 7, 1000, top}));
    EXPECT_EQ(session.ports().at(top).declaration.name, "p1048576");
    // Gaps between declared indices are absent: count gives 0, entry gives nullptr and at throws
    // std::out_of_range.
    EXPECT_EQ(session.ports().count(8), 0u);
    EXPECT_EQ(session.ports().entry(top + 1), nullptr);
    EXPECT_THROW(session.ports().at(6), std::out_of_range);
}

TEST(PeerPortTable, KeepsIndicesBeyondTheVectorInItsMap) {
    // Not from the wire (the codec refuses them) but from a server's own code.
    peer::PortTable table;
    table[5].declaration.name = "small";
    table[0xFFFFFFF0].declaration.name = "large";
    EXPECT_EQ(&table[5], table.entry(5));
    EXPECT_EQ(table.entry(0xFFFFFFF0)->declaration.name, "large");
    EXPECT_EQ(table.entry(0xFFFFFFF1), nullptr);
    EXPECT_EQ(table.entry(4), nullptr);
    // Only the two entries created are counted, even with an index near 2^32.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find(5)->second.declaration.name, "small");
    EXPECT_EQ(table.find(6), table.end());
}

TEST(PeerSession, ClientClosingBetweenRecordsEndsQuietly) {
    // The client closes right after the greeting, after the opening byte, or after declarations.
    // Each case ends the session with an empty reason and no error.
    for (const Bytes& in : {kGreeting, connection({}), connection(declarations())}) {
        const Served s = serve(in, peer::referenceNFunctions());
        EXPECT_EQ(s.reason, "");
    }
}

TEST(PeerSession, RefusedHandshakeEndsTheSession) {
    ScriptStream stream(connection({}));
    peer::SessionOptions options;
    options.handshake = peer::HandshakeAnswer::OtherVersion;
    // With OtherVersion the peer writes only 0xCA, closes the stream and names the refusal as its
    // reason.
    peer::Session session(stream, {}, options);
    EXPECT_EQ(session.run(), "handshake refused on request");
    EXPECT_EQ(stream.out, Bytes{0xCA});
    EXPECT_TRUE(stream.closed());
}

TEST(PeerSession, AfterHandshakeHookReadsTheEndpointBeforeTheOpeningByte) {
    // After the greeting come a u16 endpoint port and 4 address bytes, and only then the opening
    // byte.
    ScriptStream stream(WireBytes().raw(kGreeting).u16(4321).raw({127, 0, 0, 1}).u8(1));
    peer::SessionOptions options;
    uint16_t port = 0;
    // The hook reads from the stream after the handshake answer; the session reads the opening
    // byte only once the hook has returned.
    options.afterHandshake = [&](peer::ByteStream& s) {
        port = s.readU16();
        uint8_t address[4];
        s.readExact(address, 4);
    };
    peer::Session session(stream, {}, options);
    EXPECT_EQ(session.run(), "");
    EXPECT_EQ(port, 4321);
}

}  // namespace

}  // namespace numeko
