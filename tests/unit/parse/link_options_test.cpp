// The link command line parser: instance lists, explicit times at the simulator's resolution,
// every option and its abbreviations, repeated options, and every failure text.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "failure_text.h"
#include "parse/link_options.h"
#include "support/fake_hdl_api.h"

namespace numeko {

namespace {

using Names = std::vector<std::string>;
using Times = std::set<int64_t>;

class LinkOptionsTest : public ::testing::Test {
  protected:
    // Builds a fresh record holding only the command text; parseLinkCommand fills the record in
    // place and reports any fault by throwing.
    LinkOptions parse(const std::string& text) {
        LinkOptions options;
        options.commandText = text;
        parseLinkCommand(options);
        return options;
    }
    // Returns the TextException text of the parse, or "(no failure)" when the parse succeeds.
    std::string failure(const std::string& text) {
        return failureText([&] { parse(text); });
    }

    // The time tests set the resolution through this member; tests outside the fixture run without
    // it, and there any time in the command fails.
    FakeHdlApiScope api_;
};

// What a command line gives; fields not named in a case keep their defaults.
struct Expected {
    // instances has no default, so every case must give it first; the other fields default to
    // empty or kTimeNotGiven.
    Names instances;
    // A set, so order and duplicates on the line do not matter: "10ns 30ns,20 ns" gives {10, 20,
    // 30}. At the fake's default resolution 10 ns gives 10 and 1 s gives 10^9.
    Times times = {};
    int64_t repeat = kTimeNotGiven;
    int64_t cancel = kTimeNotGiven;
    Names rising = {};
    Names falling = {};
    Names sensitivity = {};
    std::string nfunc = {};
};

struct Case {
    const char* text;
    Expected expected;
};

}  // namespace

// These cases show that the command word may run into the first name ("numekotbtop"); a repeated
// -r or -n replaces the earlier value, while repeated -rising appends. Text from a ';' onward is
// dropped. A later -n with an invalid name ("9b") clears the earlier name, but a -nfunc with no
// name keeps it. -0.7 ns rounds down to -1, and "-repeat abc" gives 0.
TEST_F(LinkOptionsTest, FillsTheRecordFromTheCommandLine) {
    const Case cases[] = {
        {"  numekocp u1", {{"u1"}}},
        {"numekotb top , u2", {{"top", "u2"}}},
        {"numekotb /top/u1:x_2.y,u2 ,  u3,u2", {{"/top/u1:x_2.y", "u2", "u3", "u2"}}},
        {"numekotbtop", {{"top"}}},
        {"numekotb top\t", {{"top"}}},
        {"numekotb top, -nfunc f", {{"top"}, {}, kTimeNotGiven, kTimeNotGiven, {}, {}, {}, "f"}},
        {"numekotb top 10 ns, 20 ns -repeat 50 ns", {{"top"}, {10, 20}, 50}},
        {"numekotb top 10", {{"top"}, {10}}},
        {"numekotb top,u2 10ns 30ns,20 ns", {{"top", "u2"}, {10, 20, 30}}},
        {"numekotb top 10 ns xyz -repeat 5", {{"top"}, {10}, 5}},
        {"numekotb top 10 ns stray words", {{"top"}, {10}}},
        {"numekotb top 1 -c -0.7 ns", {{"top"}, {1}, kTimeNotGiven, -1}},
        {"numekotb top 1 -cancel 2 us -repeat 10 ns -r 20 ns", {{"top"}, {1}, 20, 2000}},
        {"numekotb top 1 - repeat 5", {{"top"}, {1}, 5}},
        {"numekotb top 1 -repeat abc", {{"top"}, {1}, 0}},
        {"numekotb top -rising", {{"top"}}},
        {"numekotb top -rising   ", {{"top"}}},
        {"numekotb top -rising /top/clk, /top/rst -falling a b -se x,y -ri c",
         {{"top"},
          {},
          kTimeNotGiven,
          kTimeNotGiven,
          {"/top/clk", "/top/rst", "c"},
          {"a", "b"},
          {"x", "y"}}},
        {"numekotb top -f clk ; junk -rising x",
         {{"top"}, {}, kTimeNotGiven, kTimeNotGiven, {}, {"clk"}}},
        {"numekotb top -sensitivity ,a", {{"top"}}},
        {"numekotb top -nfunc 9abc", {{"top"}}},
        {"numekotb top -nfunc my_func.x -rising clk",
         {{"top"}, {}, kTimeNotGiven, kTimeNotGiven, {"clk"}, {}, {}, "my_func"}},
        {"numekotb top -nfunc f stray words",
         {{"top"}, {}, kTimeNotGiven, kTimeNotGiven, {}, {}, {}, "f"}},
        {"numekotb top -n a -n b", {{"top"}, {}, kTimeNotGiven, kTimeNotGiven, {}, {}, {}, "b"}},
        {"numekotb top -n a -n 9b", {{"top"}}},
        {"numekotb top -n a -nfunc", {{"top"}, {}, kTimeNotGiven, kTimeNotGiven, {}, {}, {}, "a"}},
        {"numekotb top -n a -nfunc   ",
         {{"top"}, {}, kTimeNotGiven, kTimeNotGiven, {}, {}, {}, "a"}},
        {"numekotb top -n x", {{"top"}, {}, kTimeNotGiven, kTimeNotGiven, {}, {}, {}, "x"}},
    };
    // Names the command text in every failing expectation inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LinkOptions options = parse(c.text);
        EXPECT_EQ(options.instanceNames, c.expected.instances);
        EXPECT_EQ(options.explicitTimes.times, c.expected.times);
        EXPECT_EQ(options.repeatPeriod, c.expected.repeat);
        EXPECT_EQ(options.cancelTime, c.expected.cancel);
        EXPECT_EQ(options.risingEdgeSignals, c.expected.rising);
        EXPECT_EQ(options.fallingEdgeSignals, c.expected.falling);
        EXPECT_EQ(options.sensitivitySignals, c.expected.sensitivity);
        EXPECT_EQ(options.nfuncName, c.expected.nfunc);
        // No case gives a socket, so the channel must stay shared.
        EXPECT_EQ(options.channelKind, ChannelKind::kShared);
    }
}

TEST_F(LinkOptionsTest, ConvertsTimesWithTheResolutionTheSimulatorReports) {
    struct ResolutionCase {
        int32_t resolution;
        Times times;
        int64_t repeat;
        int64_t cancel;
    };
    // Each time is converted to units of 10^resolution seconds and rounded down. At -9, 1.5 ps
    // gives 0 and 2.5 ns gives 2. At -12, 1.5 ps gives 1 and 1 sec gives 10^12.
    const ResolutionCase cases[] = {
        {-9, {0, 10, 1000}, 2, 1000000000},
        {-12, {1, 10000, 1000000}, 2500, 1000000000000},
        {-15, {1500, 10000000, 1000000000}, 2500000, 1000000000000000},
    };
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(c.resolution);
        // Set before each parse; the record must also carry the resolution it used.
        api_->resolution = c.resolution;
        const LinkOptions options =
            parse("numekotb top 1.5 ps, 10 ns 1 us -repeat 2.5 ns -cancel 1 sec");
        EXPECT_EQ(options.explicitTimes.times, c.times);
        EXPECT_EQ(options.explicitTimes.resolution, c.resolution);
        EXPECT_EQ(options.repeatPeriod, c.repeat);
        EXPECT_EQ(options.cancelTime, c.cancel);
    }
}

// Text the parse skips is kept, so that the link command can name it; the record is filled as if
// the text were not there.
TEST_F(LinkOptionsTest, KeepsTheTextItDoesNotUse) {
    struct UnusedCase {
        const char* text;
        Names unused;
        Times times;
        int64_t repeat;
        std::string nfunc;
    };
    // A run of skipped words becomes one entry ("xyz 30 ns"), and separate runs become separate
    // entries ("x", "stray"). In "2O ns" the letter O ends the number, so 2 is taken as a time and
    // "O ns" is kept. A dotted suffix after the nfunc name is dropped without being kept, while
    // "-func" or "(1)" is kept. A comma before an option is kept rather than failing as an open
    // list.
    const UnusedCase cases[] = {
        {"numekotb top 10 ns, 20 ns -repeat 50 ns -rising clk -nfunc f.m", {}, {10, 20}, 50, "f"},
        {"numekotb top 1 s -repeat 2 s", {}, {1000000000}, 2000000000, ""},
        {"numekotb top -nfunc f rising clk", {"rising clk"}, {}, kTimeNotGiven, "f"},
        {"numekotb top 10 ns -repeat 50 ns 60 ns", {"60 ns"}, {10}, 50, ""},
        {"numekotb top 10 ns -repeat 5 ns extra -nfunc g", {"extra -nfunc g"}, {10}, 5, ""},
        {"numekotb top 10 ns 20 ns xyz 30 ns -repeat 50 ns", {"xyz 30 ns"}, {10, 20}, 50, ""},
        {"numekotb top 10 ns, 2O ns -nfunc f", {"O ns"}, {2, 10}, kTimeNotGiven, "f"},
        {"numekotb top 10 nsx   -nfunc f", {"x"}, {10}, kTimeNotGiven, "f"},
        {"numekotb top -nfunc 9abc", {"9abc"}, {}, kTimeNotGiven, ""},
        {"numekotb top -nfunc my-func -rising clk", {"-func"}, {}, kTimeNotGiven, "my"},
        {"numekotb top -nfunc f(1)", {"(1)"}, {}, kTimeNotGiven, "f"},
        {"numekotb top, -nfunc f", {","}, {}, kTimeNotGiven, "f"},
        {"numekotb top 1 ns, x -nfunc f stray  ", {"x", "stray"}, {1}, kTimeNotGiven, "f"},
    };
    for (const UnusedCase& c : cases) {
        SCOPED_TRACE(c.text);
        const LinkOptions options = parse(c.text);
        EXPECT_EQ(options.unusedText, c.unused);
        EXPECT_EQ(options.explicitTimes.times, c.times);
        EXPECT_EQ(options.repeatPeriod, c.repeat);
        EXPECT_EQ(options.nfuncName, c.nfunc);
    }
}

// The parse resets these fields to their defaults before reading, whatever the caller left in
// them, so a record can be reused.
TEST_F(LinkOptionsTest, StartsFromTheDefaultsWhateverTheRecordHeld) {
    LinkOptions options;
    options.repeatPeriod = 1;
    options.cancelTime = 2;
    options.channelKind = ChannelKind::kSocketWithPort;
    options.commandText = "numekotb top";
    parseLinkCommand(options);
    EXPECT_EQ(options.repeatPeriod, kTimeNotGiven);
    EXPECT_EQ(options.cancelTime, kTimeNotGiven);
    EXPECT_EQ(options.channelKind, ChannelKind::kShared);
    // kTimeNotGiven is the largest int64_t value.
    EXPECT_EQ(kTimeNotGiven, INT64_C(9223372036854775807));
}

TEST_F(LinkOptionsTest, SocketOptionFillsTheLastAddressAndTheRecord) {
    const LinkOptions options = parse("numekotb top -s localhost:4449 -nfunc f");
    EXPECT_EQ(options.socketAddress.port, 4449);
    EXPECT_EQ(options.socketAddress.host, resolveHostAddress("127.0.0.1"));
    EXPECT_EQ(options.channelKind, ChannelKind::kSocketWithPort);
    EXPECT_EQ(options.nfuncName, "f");
    EXPECT_EQ(lastSocketAddress.port, 4449);
    EXPECT_EQ(lastSocketAddress.host, options.socketAddress.host);

    // The last one given counts.
    const LinkOptions twice = parse("numekotb top -socket 127.0.0.1:1 -socket 2@127.0.0.1");
    EXPECT_EQ(twice.socketAddress.port, 2);
    EXPECT_EQ(twice.channelKind, ChannelKind::kSocketWithPort);

    // A failing address still leaves what it set in the last socket address.
    EXPECT_EQ(failure("numekotb top -socket 4000@nosuchhost.invalid"),
              "Unable to locate specified server: nosuchhost.invalid\n");
    // The port was stored before the host lookup failed, so lastSocketAddress already holds 4000.
    EXPECT_EQ(lastSocketAddress.port, 4000);
}

TEST_F(LinkOptionsTest, FailsWithTheTextOfTheFirstFault) {
    struct FailureCase {
        const char* text;
        const char* message;
    };
    const char* const kNoCommand = "Command was not recognized";
    const char* const kNoEntity = "nkentity requires at least one valid entity";
    const char* const kOpenList = "Open entity list (trailing comma)";
    const char* const kNoComma = "Entity lists require a comma between entity names";
    const char* const kLoneDash = "Empty parameter list was found, i.e. lone (-)";
    const char* const kNoValue = "Failed to extract a value from input string";
    // "-repeat" at the very end of the text asks for a time value, while "-repeat" followed only
    // by blanks fails to extract one. An unknown option is quoted with its dash, cut to 40
    // characters and followed by "...". The command word is matched case-sensitively and must come
    // first.
    const FailureCase cases[] = {
        {"", kNoCommand},
        {" \t\r\n", kNoCommand},
        {"numekotx top", kNoCommand},
        {"NUMEKOTB top", kNoCommand},
        {"numeko", kNoCommand},
        {"x numekotb top", kNoCommand},
        {"numekotb", kNoEntity},
        {"numekotb   ", kNoEntity},
        {"numekocp ,top", kNoEntity},
        {"numekotb -nfunc f", kNoEntity},
        {"numekotb top,", kOpenList},
        {"numekotb top,  ", kOpenList},
        {"numekotb top , u2,", kOpenList},
        {"numekotb top u2", kNoComma},
        {"numekotb top;u2", kNoComma},
        {"numekotb top, u2 u3", kNoComma},
        {"numekotb top -", kLoneDash},
        {"numekotb top 10 -", kLoneDash},
        {"numekotb top -n f -", kLoneDash},
        // The option is named as written, so that a typing error shows.
        {"numekotb top -REPEAT 5", "Unknown parameter option '-REPEAT'"},
        {"numekotb top -x", "Unknown parameter option '-x'"},
        {"numekotb top -repeats 5", "Unknown parameter option '-repeats'"},
        {"numekotb top -sockt 4449", "Unknown parameter option '-sockt'"},
        {"numekotb top 10 -   x", "Unknown parameter option '-'"},
        {"numekotb top -   ", "Unknown parameter option '-'"},
        {"numekotb top -5", "Unknown parameter option '-5'"},
        {"numekotb top 10 ns -n f -socketx\t1", "Unknown parameter option '-socketx'"},
        {"numekotb top -"
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz",
         "Unknown parameter option '-abcdefghijklmnopqrstuvwxyzabcdefghijklm...'"},
        {"numekotb top 10 -repeat", "The REPEAT command requires a time value"},
        {"numekotb top -r", "The REPEAT command requires a time value"},
        {"numekotb top 10 -repeat   ", kNoValue},
        {"numekotb top -r 10", "REPEAT is only valid when proceeded by a list of explicit times"},
        {"numekotb top -cancel", "The CANCEL command requires a time value"},
        {"numekotb top -c 5", "CANCEL is only valid when proceeded by a list of explicit times"},
        {"numekotb top 10 -c   ", kNoValue},
        {"numekotb top -socket",
         "The SOCKET option requires a parameters to defined the port number and optional the "
         "host computer"},
        {"numekotb top -s   ", "Null socket port description"},
        {"numekotb top -s ,x", "Null socket port description"},
        {"numekotb top -s 0", "Socket ports limited to values between 1 and 65535"},
        {"numekotb top -s 70000", "Socket ports limited to values between 1 and 65535"},
        {"numekotb top -s @localhost",
         "Syntax error in TCP/IP address; use one of the following forms:\n    port\n    "
         "port@host\n    host:port\n"},
        {"numekotb top -s nosuchservice",
         "nosuchservice is not a valid port number or service name"},
        {"numekotb top 10 ns,", "Dangling comma in list of times"},
        {"numekotb top 10 ns, -repeat 50 ns", "Dangling comma in list of times"},
        {"numekotb top 99999999999 sec", "Time value out of range"},
        {"numekotb top 1 -r 1e30", "Time value out of range"},
        // The first fault stops the parse, whatever follows.
        {"numekotb top -r 10 -x",
         "REPEAT is only valid when proceeded by a list of explicit times"},
        {"numekotb top -x -r 10", "Unknown parameter option '-x'"},
    };
    for (const FailureCase& c : cases) {
        EXPECT_EQ(failure(c.text), c.message) << c.text;
    }
}

// Outside the fixture no HDL API is installed, so a time value fails for lack of a resolution,
// while a line without times parses normally.
TEST(LinkOptions, TimesNeedTheSimulatorsResolution) {
    // Guards against an earlier test leaving a binding installed, which would hide the failure
    // under test.
    ASSERT_TRUE(hdlApi == nullptr);
    LinkOptions options;
    options.commandText = "numekotb top 10 ns";
    EXPECT_EQ(failureText([&] { parseLinkCommand(options); }),
              "The simulator's time resolution is not available");
    options.commandText = "numekotb top";
    EXPECT_NO_THROW(parseLinkCommand(options));
}

// parseSignalList appends to the given vector and returns where it stopped: at a '-' starting the
// next option (8 and 2), at a character that is not part of a name (';' at 1), or kEnd. Empty
// entries between commas are skipped.
TEST(SignalList, NamesAreSeparatedByCommasAndBlanks) {
    struct ListCase {
        const char* text;
        Pos pos;
        Names names;
        Pos next;
    };
    const ListCase cases[] = {
        {"/top/clk, /top/rst", 0, {"/top/clk", "/top/rst"}, kEnd},
        {"clk rst", 0, {"clk", "rst"}, kEnd},
        {"a,,  ,b -falling c", 0, {"a", "b"}, 8},
        {"a:b_c.d/e", 0, {"a:b_c.d/e"}, kEnd},
        {"a b ", 0, {"a", "b"}, kEnd},
        {"a b, ", 0, {"a", "b"}, kEnd},
        {"a;b", 0, {"a"}, 1},
        {"a -x", 0, {"a"}, 2},
        {"   ", 0, {}, kEnd},
        {"  -x", 0, {}, 2},
        {"x", kEnd, {}, kEnd},
        {"-rising clk", 7, {"clk"}, kEnd},
    };
    for (const ListCase& c : cases) {
        // Seeded with "earlier" to show the names are appended, not replacing the vector's
        // contents.
        Names names = {"earlier"};
        EXPECT_EQ(parseSignalList(c.text, names, c.pos), c.next) << c.text;
        Names expected = {"earlier"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(names, expected) << c.text;
    }
}

}  // namespace numeko
