// The channel record's port and instance tables and the exchange of one call, byte for byte, over
// a scripted channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/assertion.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "signals/signal_base.h"
#include "support/fake_hdl_api.h"
#include "support/memory_channel.h"
#include "support/script_stream.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

int countOf(const std::vector<std::string>& lines, const std::string& line) {
    return int(std::count(lines.begin(), lines.end(), line));
}

// Declaration of a std_logic port as the library writes it.
Bytes stdLogicDeclaration(uint32_t index, const std::string& name, uint32_t length) {
    // Built as a code byte, the port index as u32, the name with a 32-bit length, a u16 field and
    // the element count as u32. ChannelRecord must emit this layout for each pending port ahead of
    // the first call that follows its registration.
    return WireBytes().u8(17).u32(index).str32(name).u16(1).u32(length);
}

// The record owns a MemoryChannel, and the fixture keeps only a raw pointer to it for scripting
// replies and reading transmissions. That pointer is valid only while the record still holds that
// channel.
class ExchangeTest : public testing::Test {
  protected:
    ExchangeTest() {
        auto owned = std::make_unique<MemoryChannel>();
        // The pointer is taken before the move, because after setChannel the unique_ptr is empty.
        channel = owned.get();
        record.setChannel(std::move(owned));
        // This time is what each call record carries in its i64 field unless a test changes it.
        api->nowTicks = 1000;
        // a is a scalar '1' (value 3), and b is a four-element vector with index range 3 downto 0
        // and values {2, 3, 4, 1}. Both are sent ports. y starts at 0 and is the port the replies
        // drive.
        a = api->addSignal("/top/dut/a", api->stdLogic(), kDirOut, {3});
        b = api->addSignal("/top/dut/b", api->arrayType(api->stdLogic(), 3, 0), kDirOut,
                           {2, 3, 4, 1});
        y = api->addSignal("/top/dut/y", api->stdLogic(), kDirIn, {0});
    }

    // Registers a, b (sent) and y (driven) and adds an "echo" instance over them.
    uint32_t linkEcho() {
        const uint32_t ia = record.registerPort(a);
        const uint32_t ib = record.registerPort(b);
        const uint32_t iy = record.registerPort(y);
        // On an empty table the three ports get indices 1, 2 and 3, so the instance lists are {1,
        // 2} and {3} and the key is 0. The expected bytes in the tests below rely on these
        // numbers.
        return record.addCallbackInstance("echo", {ia, ib}, {iy});
    }

    // Declared before the record, so the fake API is built first and destroyed last; the record
    // still prints through it when it closes.
    FakeHdlApiScope api;
    ChannelRecord record;
    // Not owned; the record owns the channel.
    MemoryChannel* channel = nullptr;
    SignalHandle a = nullptr, b = nullptr, y = nullptr;
};

TEST_F(ExchangeTest, RegisterPortGivesConsecutiveIndicesAndReusesAFullName) {
    // Same full name as a, but a different handle from the fake API.
    const SignalHandle sameAsA = api->addSignal("/top/dut/a", api->stdLogic());
    const SignalHandle unsupported = api->addSignal("/top/dut/r", api->otherType(kFliRecord));
    // Port indices start at 1, unlike instance keys.
    EXPECT_EQ(record.registerPort(a), 1u);
    EXPECT_EQ(record.registerPort(b), 2u);
    // Registering the same handle again returns its index and releases nothing.
    EXPECT_EQ(record.registerPort(a), 1u);
    EXPECT_TRUE(api->releasedHandles.empty());
    // Another handle for a registered full name is released; the port keeps its first one.
    EXPECT_EQ(record.registerPort(sameAsA), 1u);
    EXPECT_EQ(api->releasedHandles, std::vector<void*>{sameAsA});
    EXPECT_EQ(record.portTable.at(1)->signalHandle(), a);

    api->clearPrinted();
    // An unsupported type takes no index: y still gets 3 below and the table holds three entries.
    EXPECT_EQ(record.registerPort(unsupported), kUnsupportedPort);
    EXPECT_NE(api->transcript().find("NKwarn - type of r is not supported. Port ignored\n"),
              std::string::npos);
    EXPECT_EQ(record.registerPort(y), 3u);
    EXPECT_EQ(record.portTable.size(), 3u);
    // Declarations are only marked pending; they go out with the next flush or exchange.
    EXPECT_TRUE(channel->transmissions().empty());  // registering sends nothing
}

TEST_F(ExchangeTest, InstanceKeysCountFromZeroAndCopyTheirLists) {
    // Instance keys start at 0. The port lists are stored as given and are not checked against the
    // port table here; ports 1 and 2 are not registered.
    EXPECT_EQ(record.addCallbackInstance("f", {1}, {2}), 0u);
    EXPECT_EQ(record.addCallbackInstance("g", {}, {}), 1u);
    EXPECT_EQ(record.nextInstanceKey, 2u);
    const CallbackInstance& first = *record.callbackInstances.at(0);
    // It stays pending until the instance's first call sends the registration.
    EXPECT_TRUE(first.registrationPending);
    EXPECT_EQ(first.channel, channel);
    EXPECT_EQ(first.nfuncName, "f");
    EXPECT_EQ(first.sentPorts, std::vector<uint32_t>{1});
    EXPECT_EQ(first.drivenPorts, std::vector<uint32_t>{2});
}

// One transmission: a call that went out in a write after the declarations' own would wait for
// the acknowledgement of that write (Nagle) on TCP.
TEST_F(ExchangeTest, FirstCallSendsDeclarationsValuesRegistrationAndCallInOneTransmission) {
    // The reply is one value record for port 3 (y) with value 3, then the done code.
    const uint32_t key = linkEcho();
    channel->script(WireBytes().u8(25).u32(3).u8(3).u8(7));
    // A done reply makes exchange return -1.
    EXPECT_EQ(record.exchange(key, ""), -1);

    ASSERT_EQ(channel->transmissions().size(), 1u);
    Bytes declarations = stdLogicDeclaration(1, "a", 1);
    const Bytes b2 = stdLogicDeclaration(2, "b", 4), y3 = stdLogicDeclaration(3, "y", 1);
    declarations.insert(declarations.end(), b2.begin(), b2.end());
    declarations.insert(declarations.end(), y3.begin(), y3.end());
    // In order: declarations of ports 1 to 3, the values of sent ports a and b, the registration
    // of instance 0 named "echo" with its sent and driven lists, and finally the call for instance
    // 0 at time 1000.
    const Bytes call = WireBytes()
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
                           .list({3})
                           .u8(4)
                           .u32(0)
                           .i64(1000);
    EXPECT_EQ(channel->transmissions()[0], call);
    // Exchange consumes the whole reply and leaves nothing buffered.
    EXPECT_EQ(channel->unread(), 0u);
    // Driving y is the only write to the simulator; sent ports are read, not written.
    ASSERT_EQ(api->writes.size(), 1u);
    EXPECT_EQ(api->writes[0].signal, y);
    EXPECT_EQ(api->writes[0].bytes, Bytes{3});
    EXPECT_EQ(api->signal(y).value, Bytes{3});
}

TEST_F(ExchangeTest, LaterCallsCarryValuesAndTheCallOnly) {
    const uint32_t key = linkEcho();
    // Two done replies, one for each call.
    channel->script({7, 7});
    record.exchange(key, "");
    api->nowTicks = 2500;
    // a becomes '0' (value 2), which the second call's value record for port 1 shows.
    api->setValue(a, {2});
    record.exchange(key, "");
    ASSERT_EQ(channel->transmissions().size(), 2u);
    // There are no declarations and no registration. Every sent port's value is carried on each
    // call, including b, which did not change.
    const Bytes call =
        WireBytes().u8(25).u32(1).u8(2).u8(25).u32(2).raw({2, 3, 4, 1}).u8(4).u32(0).i64(2500);
    EXPECT_EQ(channel->transmissions()[1], call);
}

TEST_F(ExchangeTest, CallWithTextCarriesTheTextAfterTheTime) {
    const uint32_t key = record.addCallbackInstance("probe", {}, {});
    channel->script({7});
    record.exchange(key, "probe");
    // No ports: no declaration transmission, and the registration has two empty lists.
    ASSERT_EQ(channel->transmissions().size(), 1u);
    // There are no ports, so no declarations or values are sent. The call record uses a different
    // code than the textless one (5 against 4), and the text follows the time as a 32-bit-length
    // string.
    const Bytes call = WireBytes()
                           .u8(2)
                           .u32(0)
                           .str32("probe")
                           .u8(0xF7)
                           .list({})
                           .list({})
                           .u8(5)
                           .u32(0)
                           .i64(1000)
                           .str32("probe");
    EXPECT_EQ(channel->transmissions()[0], call);
}

TEST_F(ExchangeTest, APortRegisteredLaterIsDeclaredBeforeTheNextCall) {
    const uint32_t key = linkEcho();
    channel->script({7, 7});
    record.exchange(key, "");
    const SignalHandle c = api->addSignal("/top/dut/c", api->stdLogic());
    // The index continues after the three ports linkEcho registered.
    EXPECT_EQ(record.registerPort(c), 4u);
    // This is still at time 1000, since nowTicks is unchanged.
    record.exchange(key, "");
    ASSERT_EQ(channel->transmissions().size(), 2u);
    const Bytes call =
        WireBytes().u8(25).u32(1).u8(3).u8(25).u32(2).raw({2, 3, 4, 1}).u8(4).u32(0).i64(1000);
    // c's declaration goes first in the same transmission. Its value is not carried, because c is
    // in none of the instance's lists.
    EXPECT_EQ(channel->transmissions()[1],
              WireBytes().raw(stdLogicDeclaration(4, "c", 1)).raw(call).bytes());
}

TEST_F(ExchangeTest, UnknownInstanceKeySendsNothing) {
    linkEcho();
    // An unknown key gets -1 before anything is flushed or sent.
    EXPECT_EQ(record.exchange(42, ""), -1);
    EXPECT_TRUE(channel->transmissions().empty());
    // The declarations stay pending, so the next valid exchange still sends them.
    EXPECT_EQ(record.portTable.at(1)->declarationPending, true);
}

TEST_F(ExchangeTest, ReplyDrivesEveryNamedPortInReplyOrderAndTheSamePortTwice) {
    const uint32_t key = linkEcho();
    // Port 2 is one of the instance's inputs: the client accepts any port of the connection.
    channel->script(WireBytes()
                        .u8(25)
                        .u32(3)
                        .u8(2)
                        .u8(25)
                        .u32(2)
                        .raw({3, 3, 2, 2})
                        .u8(25)
                        .u32(3)
                        .u8(4)
                        .u8(6)
                        .i64(5000));
    // A next-time reply returns that time rather than -1.
    EXPECT_EQ(record.exchange(key, ""), 5000);
    ASSERT_EQ(api->writes.size(), 3u);
    EXPECT_EQ(api->writes[0].signal, y);
    EXPECT_EQ(api->writes[0].bytes, Bytes{2});
    EXPECT_EQ(api->writes[1].signal, b);
    // A vector port is written as an array and a scalar port as a scalar.
    EXPECT_FALSE(api->writes[1].scalar);
    EXPECT_EQ(api->writes[1].bytes, (Bytes{3, 3, 2, 2}));
    EXPECT_EQ(api->writes[2].signal, y);
    EXPECT_TRUE(api->writes[2].scalar);
    // The last write to a port is the value it keeps.
    EXPECT_EQ(api->signal(y).value, Bytes{4});
}

// Each case is either a reply that ends normally with a result, or a reply that throws the given
// text.
struct ReplyCase {
    const char* what;
    Bytes reply;
    int64_t result;       // when there is no error
    const char* printed;  // expected in the transcript, or null
    const char* error;    // TextException text, or null
};

TEST(ExchangeReply, EndingsAndFailures) {
    const ReplyCase cases[] = {
        {"next time", WireBytes().u8(6).i64(5000), 5000, nullptr, nullptr},
        {"negative next time", WireBytes().u8(6).i64(-2), -2, nullptr, nullptr},
        {"done 7", {7}, -1, nullptr, nullptr},
        {"done 8", {8}, -1, nullptr, nullptr},
        {"failure", WireBytes().u8(9).str16("bad input"), -1,
         "NKwarn - N-Function failure: bad input\n", nullptr},
        {"empty failure", WireBytes().u8(9).str16(""), -1, "NKwarn - N-Function failure: \n",
         nullptr},
        {"unexpected code", {3}, 0, nullptr, "Unexpected data from NUMEKO, check host:port"},
        {"code after a value", WireBytes().u8(25).u32(1).u8(3).u8(26), 0, nullptr,
         "Unexpected data from NUMEKO, check host:port"},
        {"unknown port index", WireBytes().u8(25).u32(99).u8(3).u8(7), 0, nullptr,
         "Unexpected data from NUMEKO, check host:port"},
        {"closed before the reply",
         {},
         0,
         nullptr,
         "Socket connection was closed by the other side"},
        {"closed inside a value", WireBytes().u8(25).u32(1), 0, nullptr,
         "Socket connection was closed by the other side"},
        {"closed inside the time", WireBytes().u8(6).u32(1), 0, nullptr,
         "Socket connection was closed by the other side"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHdlApiScope scope;
        // Each case uses its own API scope and record, so transcripts and failure state do not
        // carry over between cases.
        ChannelRecord fresh(std::make_unique<MemoryChannel>());
        // This cast is valid because the record was just built with a MemoryChannel.
        auto& wire = static_cast<MemoryChannel&>(*fresh.channel());
        // It becomes port 1, driven by the instance, so a value record for port 1 is accepted.
        // That is why only the record after it or index 99 counts as unexpected in the cases.
        const uint32_t port = fresh.registerPort(scope->addSignal("/t/y", scope->stdLogic()));
        const uint32_t key = fresh.addCallbackInstance("f", {}, {port});
        wire.script(c.reply);
        if (c.error) {
            try {
                fresh.exchange(key, "");
                ADD_FAILURE() << "no exception";
            } catch (const TextException& e) {
                EXPECT_EQ(e.text(), c.error);
            }
        } else {
            EXPECT_EQ(fresh.exchange(key, ""), c.result);
            // Successful replies are read to their end, including the eight time bytes.
            EXPECT_EQ(wire.unread(), 0u);
        }
        // A failed call leaves the connection unfit for any new link.
        EXPECT_EQ(fresh.failed(), c.error != nullptr);
        if (c.printed) {
            EXPECT_EQ(scope->transcript(), c.printed);
        } else {
            // The ending codes print nothing.
            EXPECT_EQ(scope->transcript(), "");
        }
    }
}

// A failure that comes back on every call is printed in full three times, then counted; the
// count is printed once, when a different failure comes, when the link asks for it at its end, or
// when the record closes. Steps: a failure's text, "." for a call that succeeds, "|" for the end
// of the link.
TEST(ExchangeReply, RepeatedFailuresAreCountedAfterThreeAndSummarisedOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> printed;
    };
    const auto full = [](const std::string& text) {
        return "NKwarn - N-Function failure: " + text + "\n";
    };
    const auto repeated = [](const std::string& count, const std::string& text) {
        return "NKwarn - N-Function failure repeated " + count + ": " + text + "\n";
    };
    const Case cases[] = {
        {"three are all shown", {"A", "A", "A"}, {full("A"), full("A"), full("A")}},
        {"the fourth is counted and summarised as the record closes",
         {"A", "A", "A", "A"},
         {full("A"), full("A"), full("A"), repeated("1 more time", "A")}},
        {"a different failure ends the run of repeats",
         {"A", "A", "A", "A", "A", "B", "A"},
         {full("A"), full("A"), full("A"), repeated("2 more times", "A"), full("B"), full("A")}},
        {"calls that succeed do not break the run",
         {"A", ".", "A", "A", ".", "A", "A", "."},
         {full("A"), full("A"), full("A"), repeated("2 more times", "A")}},
        {"the link's end summarises once, the record's close adds nothing",
         {"A", "A", "A", "A", "A", "|", "|"},
         {full("A"), full("A"), full("A"), repeated("2 more times", "A")}},
        {"after a summary the same text is still counted",
         {"A", "A", "A", "A", "|", "A", "A"},
         {full("A"), full("A"), full("A"), repeated("1 more time", "A"),
          repeated("2 more times", "A")}},
        {"an empty text is a text like any other",
         {"", "", "", "", "x"},
         {full(""), full(""), full(""), repeated("1 more time", ""), full("x")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHdlApiScope scope;
        {
            // Inner scope: the record's close, which prints a pending repeat summary, must happen
            // before printed() is checked.
            ChannelRecord record(std::make_unique<MemoryChannel>());
            auto& wire = static_cast<MemoryChannel&>(*record.channel());
            const uint32_t key = record.addCallbackInstance("f", {}, {});
            for (const std::string& step : c.steps) {
                // The link's end asks for the summary without making a call.
                if (step == "|") {
                    record.reportRepeatedFailures(key);
                    continue;
                }
                // "." scripts a done reply and any other step scripts a failure with that text.
                // The explicit Bytes conversion gives both ternary branches one type.
                wire.script(step == "." ? Bytes{7} : Bytes(WireBytes().u8(9).str16(step)));
                // Both a failure reply and done return -1.
                EXPECT_EQ(record.exchange(key, ""), -1);
                // Each call sets the flag afresh, so a success clears it.
                EXPECT_EQ(record.callbackInstances.at(key)->lastCallFailed, step != ".");
            }
        }
        EXPECT_EQ(scope->printed(), c.printed);
    }
}

// Each instance on a connection counts its own failures.
TEST_F(ExchangeTest, RepeatsAreCountedForEachInstanceApart) {
    // These instances have no ports, so each call carries only the registration and call records.
    const uint32_t first = record.addCallbackInstance("f", {}, {});
    const uint32_t second = record.addCallbackInstance("g", {}, {});
    // The loop alternates the two keys four times, so each instance gets four identical failures.
    for (int call = 0; call < 4; ++call) {
        for (uint32_t key : {first, second}) {
            channel->script(WireBytes().u8(9).str16("same"));
            record.exchange(key, "");
        }
    }
    // Three full prints for each instance give 6. Each instance's fourth failure is only counted.
    EXPECT_EQ(countOf(api->printed(), "NKwarn - N-Function failure: same\n"), 6);
    record.reportRepeatedFailures(first);
    // Only the first instance's count of 1 is summarised here.
    EXPECT_EQ(api->printed().back(), "NKwarn - N-Function failure repeated 1 more time: same\n");
    record.reportRepeatedFailures(second);
    // The second report prints nothing because the first reset that instance's count.
    record.reportRepeatedFailures(second);
    // One summary for each instance.
    EXPECT_EQ(countOf(api->printed(), "NKwarn - N-Function failure repeated 1 more time: same\n"),
              2);
}

TEST_F(ExchangeTest, FailedSendsDoNotRepeatDeclarationsOrRegistration) {
    const uint32_t key = linkEcho();
    // The values of a ('1') and b that every call carries.
    const Bytes values = WireBytes().u8(25).u32(1).u8(3).u8(25).u32(2).raw({2, 3, 4, 1});
    // The call for instance 0 at time 1000.
    const Bytes call = WireBytes().u8(4).u32(0).i64(1000);

    // The first call's transmission, which carries the declarations and the registration,
    // fails: neither is sent again.
    channel->failSendWith = "Socket Send Failed";
    // This send held the pending declarations and the registration. transmissions() records only
    // sends that succeed, so it stays empty.
    EXPECT_THROW(record.exchange(key, ""), TextException);
    channel->failSendWith.clear();
    channel->script({7});
    // The next call must find both marked as sent.
    record.exchange(key, "");
    ASSERT_EQ(channel->transmissions().size(), 1u);
    // The retry's transmission holds values and the call only.
    EXPECT_EQ(channel->transmissions()[0], WireBytes().raw(values).raw(call).bytes());

    // A failed call transmission is not replayed with the next call.
    channel->failSendWith = "Socket Send Failed";
    EXPECT_THROW(record.exchange(key, ""), TextException);
    channel->failSendWith.clear();
    channel->script({7});
    record.exchange(key, "");
    ASSERT_EQ(channel->transmissions().size(), 2u);
    // The second transmission holds only its own values and call, with no copy of the one that
    // failed.
    EXPECT_EQ(channel->transmissions()[1], WireBytes().raw(values).raw(call).bytes());
}

TEST_F(ExchangeTest, RegistrationLostWithAFailedCallTransmissionIsNotRepeated) {
    const uint32_t key = linkEcho();
    // The declarations are flushed first, so the failing send carries only the registration,
    // values and call.
    record.flushPortDeclarations();
    channel->failSendWith = "Socket Send Failed";
    EXPECT_THROW(record.exchange(key, ""), TextException);
    // The registration counts as sent even though its send failed.
    EXPECT_FALSE(record.callbackInstances.at(key)->registrationPending);
}

TEST_F(ExchangeTest, AFailedSendInTheCallLeavesNoHalfMessageBehind) {
    const uint32_t key = linkEcho();
    record.flushPortDeclarations();
    channel->failSendWith = "Socket Send Failed";
    EXPECT_THROW(record.exchange(key, ""), TextException);
    // A send failure marks the record failed, unlike an N-Function failure reply.
    EXPECT_TRUE(record.failed());
    // The channel's buffer and gather list are emptied, so no partial message waits to precede a
    // later send.
    EXPECT_EQ(channel->sendUsed(), 0u);
    EXPECT_TRUE(channel->gatherList().empty());
}

TEST_F(ExchangeTest, SentPortThatIsNotRegisteredSendsNothing) {
    // Rather than read past the port table, the call is refused before anything goes out.
    record.registerPort(a);
    record.flushPortDeclarations();
    // Port 7 is not registered, and adding the instance does not check it.
    const uint32_t key = record.addCallbackInstance("f", {1, 7}, {});
    // The assertion fires before any byte of the call is buffered.
    EXPECT_THROW(record.exchange(key, ""), dbg::assertionFailureC);
    EXPECT_FALSE(record.failed()) << "nothing reached the server";
    // This is the declaration transmission from the flush; nothing was added by the call.
    EXPECT_EQ(channel->transmissions().size(), 1u);
    EXPECT_EQ(channel->sendUsed(), 0u);
    EXPECT_TRUE(channel->gatherList().empty());
}

TEST_F(ExchangeTest, FlushPortDeclarationsSendsOnlyWhenSomethingIsPending) {
    // With nothing pending, nothing is sent.
    record.flushPortDeclarations();
    EXPECT_TRUE(channel->transmissions().empty());
    record.registerPort(a);
    record.flushPortDeclarations();
    // The second flush finds nothing pending and sends nothing.
    record.flushPortDeclarations();
    ASSERT_EQ(channel->transmissions().size(), 1u);
    EXPECT_FALSE(record.portTable.at(1)->declarationPending);
    // Flushing does not renumber the port.
    EXPECT_EQ(record.portTable.at(1)->index(), 1u);
}

TEST_F(ExchangeTest, AReplyLeftHalfReadIsNeverTakenForTheNextCallsReply) {
    // After these the rest of the reply is still on its way; read as the next call's reply, it
    // would drive stale values and answer that call one call late.
    struct Case {
        const char* what;
        Bytes reply;
    };
    // In both replies the bytes after the bad part form a valid value for port 1 followed by done.
    // A call that read them would succeed wrongly.
    const Case cases[] = {
        {"unexpected code", WireBytes().u8(3).u8(25).u32(1).u8(2).u8(7)},
        {"unknown port index", WireBytes().u8(25).u32(99).u8(3).u8(25).u32(1).u8(2).u8(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is fresh but uses the fixture's API, so writes accumulate across cases and
        // are compared by count.
        ChannelRecord fresh(std::make_unique<MemoryChannel>());
        auto& wire = static_cast<MemoryChannel&>(*fresh.channel());
        const uint32_t port = fresh.registerPort(y);
        const uint32_t key = fresh.addCallbackInstance("f", {}, {port});
        wire.script(c.reply);
        // The first call fails with the text the later ones give.
        try {
            fresh.exchange(key, "");
            ADD_FAILURE() << "no exception";
        } catch (const TextException& e) {
            EXPECT_EQ(e.text(), "Unexpected data from NUMEKO, check host:port");
        }
        // A snapshot taken after the failure; the second call must change none of these.
        const size_t sent = wire.transmissions().size();
        const size_t unread = wire.unread();
        const size_t writes = api->writes.size();
        try {
            // After a read failure the record refuses further calls with the same text, without
            // sending, reading or writing.
            fresh.exchange(key, "");
            ADD_FAILURE() << "the stale reply was taken";
        } catch (const TextException& e) {
            EXPECT_EQ(e.text(), "Unexpected data from NUMEKO, check host:port");
        }
        EXPECT_EQ(wire.transmissions().size(), sent);
        EXPECT_EQ(wire.unread(), unread);
        EXPECT_EQ(api->writes.size(), writes);
    }
}

}  // namespace

}  // namespace numeko
