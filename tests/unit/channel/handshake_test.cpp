// The version handshake: greeting bytes, the three kinds of answer and how much each one reads.
#include <gtest/gtest.h>

#include "common/text_exception.h"
#include "support/memory_channel.h"

namespace numeko {

using Bytes = MemoryChannel::Bytes;

namespace {
// kForeign is the text for every failed handshake except an answer from another version: wrong
// bytes, an echo of the greeting, a stream that closes early and a failed send all end with it.
const std::string kForeign =
    "Handshaking with the server failed - Server was NOT an 'Ambryl' server, change the port\n";
const std::string kVersion =
    "Handshaking with the server failed - Libraries are from different versions\n";
}  // namespace

// The whole greeting has to leave as exactly one transmission. The scripted answer is an accepting
// one, so handshake returns and the bytes it sent can be checked.
TEST(Handshake, SendsTheGreetingInOneTransmission) {
    MemoryChannel channel;
    channel.script({0xC9, 0xC6, 0x0E, 0x09});
    channel.handshake(200);
    ASSERT_EQ(channel.transmissions().size(), 1u);
    EXPECT_EQ(channel.transmissions()[0], (Bytes{0xC8, 0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57}));
}

// consumed counts the scripted bytes that handshake read. The accepted case scripts five bytes and
// reads only four, so the fifth stays for the next read. An answer from another version is judged
// after its first byte.
TEST(Handshake, AnswersAndTheBytesTheyConsume) {
    struct Case {
        const char* name;
        Bytes answer;
        std::string error;  // empty: accepted
        size_t consumed;
    };
    const Case cases[] = {
        {"accepted; nothing beyond the answer is read", {0xC9, 0xC6, 0x0E, 0x09, 0x77}, "", 4},
        {"other version reads one byte", {0xCA, 0xC6, 0x0E, 0x09}, kVersion, 1},
        {"mismatch stops at the first wrong byte", {0xC9, 0xC6, 0x0F, 0x09}, kForeign, 3},
        {"last byte wrong", {0xC9, 0xC6, 0x0E, 0x08}, kForeign, 4},
        {"own code echoed back", {0xC8}, kForeign, 1},
        {"closed right after the greeting", {}, kForeign, 0},
        {"closed in the middle of the answer", {0xC9, 0xC6}, kForeign, 2},
    };
    for (const Case& c : cases) {
        MemoryChannel channel;
        channel.script(c.answer);
        // error stays empty when no TextException is thrown, so an accepted case is compared
        // against the empty expected text.
        std::string error;
        try {
            channel.handshake(200);
        } catch (const TextException& e) {
            error = e.text();
        }
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(channel.consumed(), c.consumed) << c.name;
    }
}

// The send failure's own socket text is not passed on; the caller only sees kForeign.
TEST(Handshake, AFailedSendIsReportedAsAForeignServer) {
    MemoryChannel channel;
    channel.failSendWith = "Socket Send Failed Sock Failure ID =10054 Connection reset by peer\n";
    try {
        channel.handshake(200);
        FAIL() << "handshake succeeded";
    } catch (const TextException& e) {
        EXPECT_EQ(e.text(), kForeign);
    }
}

// A channel in Client mode refuses accept and one in Server mode refuses connect, each with its
// own fixed text.
TEST(ChannelMode, WrongModeOperationsRaiseTheModeTexts) {
    MemoryChannel client(16, ClientMode::Client);
    MemoryChannel server(16, ClientMode::Server);
    try {
        client.accept();
        FAIL();
    } catch (const TextException& e) {
        EXPECT_EQ(e.text(), "Cannot accept when channel is in Client Mode\n");
    }
    try {
        server.connect();
        FAIL();
    } catch (const TextException& e) {
        EXPECT_EQ(e.text(), "Cannot use connect when channel is in Server Mode\n");
    }
}

}  // namespace numeko
