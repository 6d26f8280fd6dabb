// The peer's side of the handshake, and the library's handshake against it.
#include <gtest/gtest.h>

#include "common/text_exception.h"
#include "peer/handshake.h"
#include "support/memory_channel.h"
#include "support/script_stream.h"

namespace numeko {

using Bytes = std::vector<uint8_t>;

// The same greeting is answered four ways. Each answer is at most one write: 4 bytes to accept,
// one byte for the other two refusals, and nothing for Close, which shuts the stream. The greeting
// decodes as valid with code 200 whatever the answer.
TEST(PeerHandshake, AnswersEachWayATestAsks) {
    const Bytes greeting = {0xC8, 0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57};
    struct Case {
        peer::HandshakeAnswer answer;
        Bytes reply;
        bool closed;
    };
    const Case cases[] = {
        {peer::HandshakeAnswer::Accept, {0xC9, 0xC6, 0x0E, 0x09}, false},
        {peer::HandshakeAnswer::OtherVersion, {0xCA}, false},
        {peer::HandshakeAnswer::Foreign, {0xC8}, false},
        {peer::HandshakeAnswer::Close, {}, true},
    };
    for (const Case& c : cases) {
        ScriptStream stream(greeting);
        peer::HandshakeResult result = peer::answerHandshake(stream, c.answer);
        EXPECT_TRUE(result.greetingValid);
        EXPECT_EQ(result.code, 200);
        EXPECT_EQ(stream.out, c.reply);
        EXPECT_EQ(stream.closed(), c.closed);
        EXPECT_LE(stream.writes, 1);
    }
}

TEST(PeerHandshake, FlagsAGreetingThatIsNotTheLibrarys) {
    // Only the last byte differs from the valid greeting, and that is enough to mark it invalid.
    ScriptStream stream({0xC8, 0x2F, 0xDA, 0x16, 0x02, 0x03, 0x58});
    EXPECT_FALSE(peer::answerHandshake(stream).greetingValid);
}

TEST(PeerHandshake, ClientClosingBeforeTheGreetingEndsRaisesStreamClosed) {
    // The stream ends two bytes into the greeting.
    ScriptStream stream({0xC8, 0x2F});
    EXPECT_THROW(peer::answerHandshake(stream), peer::StreamClosed);
}

TEST(PeerHandshake, LibraryAndPeerAgree) {
    // Feed the library's greeting to the peer, and the peer's answer back to the library.
    for (auto answer : {peer::HandshakeAnswer::Accept, peer::HandshakeAnswer::OtherVersion,
                        peer::HandshakeAnswer::Foreign}) {
        MemoryChannel client;
        client.script({0xC9, 0xC6, 0x0E, 0x09});  // let the first handshake produce the greeting
        client.handshake(200);
        // The client's first transmission is its greeting.
        ScriptStream server(client.transmissions()[0]);
        peer::answerHandshake(server, answer);

        MemoryChannel second;
        // A fresh channel replays the peer's answer. Its handshake throws TextException for every
        // answer but Accept.
        second.script(server.out);
        bool accepted = true;
        try {
            second.handshake(200);
        } catch (const TextException&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, answer == peer::HandshakeAnswer::Accept);
    }
}

}  // namespace numeko
