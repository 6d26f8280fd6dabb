// The four commands up to the point where they need a server: inactive library, option and name
// errors with their exact texts, handles given back, earlier links removed by a failing command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cosim/link_instance.h"
#include "cosim/run_outcome.h"
#include "host/link_table.h"
#include "peer/transport_server.h"
#include "support/fake_hdl_api.h"

namespace numeko {

namespace {

// Fixture that installs a FakeHdlApi as the shared hdlApi, marks the simulation active and builds
// a small design: region /top/u1 with input a, plus /top/clk and the array /top/bus at top level.
class CommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto api = std::make_unique<FakeHdlApi>();
        fake = api.get();
        hdlApi = std::move(api);
        simulationActive = true;
        u1 = fake->addRegion("/top/u1");
        fake->addSignal("/top/u1/a", fake->stdLogic(), kDirIn);
        fake->addSignal("/top/clk", fake->stdLogic(), kDirNone);
        // An array of std logic from 7 down to 0, used wherever a signal must fail the
        // scalar-logic check.
        fake->addSignal("/top/bus", fake->arrayType(fake->stdLogic(), 7, 0), kDirNone);
    }
    // Links are cleared before the API goes, since ending a link gives handles back through the
    // API.
    void TearDown() override {
        linkTable.clear();
        simulationActive = false;
        hdlApi.reset();
    }
    // An existing link of /top/u1 without a channel.
    void linkU1() {
        linkTable["/top/u1"] =
            std::make_shared<LinkInstance>(0, std::make_shared<TriggerSignals>());
    }

    FakeHdlApi* fake = nullptr;
    RegionHandle u1 = nullptr;
};

TEST_F(CommandsTest, CommandsRefuseToWorkWhileInactive) {
    simulationActive = false;
    linkU1();
    // The second argument selects the numekocp form of the command, as the next line shows.
    linkCommand("numekotb /top/u1", false);
    linkCommand("numekocp /top/u1", true);
    immediateCallCommand("numekotbeval /top/u1");
    unlinkAllCommand();
    // Both link forms report as NUMEKOTB and unlink-all reports as NONUMEKOTB.
    EXPECT_EQ(fake->printed(),
              (std::vector<std::string>{"Command NUMEKOTB is only available during simulation",
                                        "Command NUMEKOTB is only available during simulation",
                                        "Command NUMEKOTBEVAL is only available during simulation",
                                        "Command NONUMEKOTB is only available during simulation"}));
    // The existing link survives all four commands, unlinkAllCommand included.
    EXPECT_EQ(linkTable.size(), 1u);
}

TEST_F(CommandsTest, LinkCommandNameErrorsPrintOneLineAndLinkNothing) {
    struct Case {
        const char* line;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"numekotb /top/u1,/top/none", "Entity '/top/none' was not found in the loaded model\n"},
        {"numekotb /top/u1 -rising /top/none",
         "Rising-edge signal '/top/none' was not found in the loaded model\n"},
        {"numekotb /top/u1 -rising /top/bus",
         "Rising-edge signals are limited to scalar logic signals: /top/bus\n"},
        {"numekocp /top/u1 -falling /top/none",
         "Falling-edge signal '/top/none' was not found in the loaded model\n"},
        {"numekocp /top/u1 -falling /top/clk,/top/bus",
         "Falling-edge signals are limited to scalar logic signals: /top/bus\n"},
        {"numekotb /top/u1 -sensitivity /top/clk,/top/none",
         "Sensitivity signal '/top/none' was not found in the loaded model\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fake->clearPrinted();
        fake->releasedHandles.clear();
        // Relinked in every case, because each failing command removes the link.
        linkU1();
        linkCommand(c.line, false);
        // Each name error is one line framed by a leading newline and space and an extra trailing
        // newline.
        EXPECT_EQ(fake->transcript(), std::string("\n NKerr - ") + c.message + "\n");
        // The earlier link of an instance the command named is gone too.
        EXPECT_TRUE(linkTable.empty());
        // The u1 handle is among those given back.
        EXPECT_NE(std::find(fake->releasedHandles.begin(), fake->releasedHandles.end(), u1),
                  fake->releasedHandles.end());
    }
}

TEST_F(CommandsTest, LinkCommandParseErrorLeavesLinksAlone) {
    linkU1();
    // A line with no entity fails in the parse, and unlike a name error it leaves the existing
    // link in place.
    linkCommand("numekotb", false);
    // rfind at position 0 tests that the transcript begins with the prefix.
    EXPECT_EQ(fake->transcript().rfind("\n NKerr - ", 0), 0u) << fake->transcript();
    EXPECT_EQ(linkTable.size(), 1u);
}

TEST_F(CommandsTest, ImmediateCallSyntaxErrorsHaveTheirOwnTexts) {
    struct Case {
        const char* line;
        const char* output;
    };
    // Texts differ in case and framing: syntax errors start with NKErr and the rest with NKerr,
    // and only the lone dash gets the leading newline and space. A blank line prints nothing. For
    // /top/none.u1 only '/top/none' is named.
    const std::vector<Case> cases = {
        {"   ", ""},
        {"numekotbeval", "NKErr - Syntax error, 'numekotbeval ' requires at least one entity\n"},
        {"numekotbeval   ", "NKErr - Syntax error, 'numekotbeval ' requires at least one entity\n"},
        {"numekotbeval .x", "NKErr - Syntax error, 'numekotbeval ' requires a valid entity\n"},
        {"numekotbeval /top/none",
         "NKerr - Entity '/top/none' was not found in the loaded model\n"},
        {"numekotbeval /top/none.u1",
         "NKerr - Entity '/top/none' was not found in the loaded model\n"},
        {"numekotbeval /top/u1 -", "\n NKerr - Empty parameter list was found, i.e. lone (-)\n"},
        {"numekotbeval /top/u1 -x", "NKerr - Unknown option: 'x'\n"},
        {"numekotbeval /top/u1 -sockets 4449", "NKerr - Unknown option: 'sockets'\n"},
        {"numekotbeval /top/u1 - x", "NKerr - Unknown option: ''\n"},
        {"numekotbeval /top/u1 -nfunc", "NKerr - nfunc option requires a n-function name\n"},
        {"numekotbeval /top/u1 -nfunc   ", "NKerr - nfunc option requires a n-function name\n"},
        {"numekotbeval /top/u1 -nf 9abc",
         "NKerr - nfunc option requires a VALID n-function name\n"},
        {"numekotbeval /top/u1 -n f1 -q", "NKerr - Unknown option: 'q'\n"},
    };
    fake->addRegion("/top");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fake->clearPrinted();
        fake->releasedHandles.clear();
        immediateCallCommand(c.line);
        EXPECT_EQ(fake->transcript(), c.output);
        // Where /top/u1 was resolved before an option failed, its handle, and nothing else, goes
        // back exactly once.
        if (std::string(c.line).find("/top/u1 ") != std::string::npos) {
            EXPECT_EQ(fake->releasedHandles, std::vector<void*>{u1});
        }
    }
}

// Every failing link or immediate-call command is kept for the run's summary: the time, the
// command as given, and the first line it printed without its prefix. Nothing else is kept.
TEST_F(CommandsTest, FailedCommandsAreKeptWithTheirTimeAndFirstLine) {
    struct Case {
        const char* line;
        bool component;
        const char* kept;  // null: nothing
    };
    const std::vector<Case> cases = {
        {"numekotb /top/u1,/top/none", false,
         "at 0 ns: numekotb /top/u1,/top/none: Entity '/top/none' was not found in the loaded "
         "model"},
        {"numekocp /top/u1 -sockt 4449", true,
         "at 0 ns: numekocp /top/u1 -sockt 4449: Unknown parameter option '-sockt'"},
        {"  numekotb  ", false, "at 0 ns: numekotb: nkentity requires at least one valid entity"},
        {"numekotbeval", false,
         "at 0 ns: numekotbeval: Syntax error, 'numekotbeval ' requires at least one entity"},
        {"numekotbeval /top/none", false,
         "at 0 ns: numekotbeval /top/none: Entity '/top/none' was not found in the loaded model"},
        {"numekotbeval /top/u1 -q", false, "at 0 ns: numekotbeval /top/u1 -q: Unknown option: 'q'"},
        {"numekotbeval /top/u1 -nfunc", false,
         "at 0 ns: numekotbeval /top/u1 -nfunc: nfunc option requires a n-function name"},
        {"numekotbeval /top/u1 -", false,
         "at 0 ns: numekotbeval /top/u1 -: Empty parameter list was found, i.e. lone (-)"},
        {"   ", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        runOutcome().clear();
        // Lines naming numekotbeval and blank lines go to the immediate-call command; the rest go
        // to the link command.
        if (std::string(c.line).find("numekotbeval") != std::string::npos ||
            std::string(c.line).find_first_not_of(' ') == std::string::npos) {
            immediateCallCommand(c.line);
        } else {
            linkCommand(c.line, c.component);
        }
        // A blank line is not a failure and keeps nothing.
        if (c.kept == nullptr) {
            EXPECT_EQ(runOutcome().count(), 0u);
        } else {
            EXPECT_EQ(runOutcome().lines(), std::vector<std::string>{c.kept});
        }
    }
    // Refused while inactive: kept too, as the time goes on.
    runOutcome().clear();
    simulationActive = false;
    // With ticks of 1 ns, as the 0 ns above shows, 1500000 ticks are 1500 us, the largest unit
    // that divides them whole.
    fake->nowTicks = 1500000;
    linkCommand("numekotb /top/u1", false);
    EXPECT_EQ(runOutcome().lines(),
              std::vector<std::string>{"at 1500 us: numekotb /top/u1: Command NUMEKOTB is only "
                                       "available during simulation"});
}

TEST(RunOutcome, KeepsTheFirstLinesAndCountsAll) {
    RunOutcome outcome;
    for (std::size_t i = 0; i < RunOutcome::kMaxKept + 5; ++i) {
        outcome.add("failure " + std::to_string(i));
    }
    EXPECT_EQ(outcome.count(), RunOutcome::kMaxKept + 5);
    ASSERT_EQ(outcome.lines().size(), RunOutcome::kMaxKept);
    // The lines kept are the earliest ones; later failures are only counted.
    EXPECT_EQ(outcome.lines().back(), "failure " + std::to_string(RunOutcome::kMaxKept - 1));
    outcome.clear();
    EXPECT_EQ(outcome.count(), 0u);
    EXPECT_TRUE(outcome.lines().empty());
}

TEST(RunOutcome, TimesAreWrittenInTheLargestWholeUnit) {
    struct Case {
        int64_t ticks;
        int32_t exponent;
        const char* text;
    };
    // 15000 ps is whole ns, so it becomes 15 ns, while 1500 ps stays in ps. 7 ticks of 1e-11 s
    // scale to 70 ps, and 3 of 1e-1 s to 300 ms. 1e-16 and 1e3 have no unit, so ticks are named.
    // INT64_MAX scaled by 100 to ps would overflow, so its exponent is written out.
    const Case cases[] = {
        {0, -12, "0 ps"},
        {1500, -12, "1500 ps"},
        {15000, -12, "15 ns"},
        {35, -9, "35 ns"},
        {1000000, -15, "1 ns"},
        {7, -11, "70 ps"},
        {3, -1, "300 ms"},
        {2, 0, "2 s"},
        {5000, 0, "5000 s"},
        {-3000, -9, "-3 us"},
        {1, -16, "1 ticks"},
        {1, 3, "1 ticks"},
        {INT64_MAX, -10, "9223372036854775807 ticks of 1e-10 s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simulationTimeText(c.ticks, c.exponent), c.text)
            << c.ticks << " at 1e" << c.exponent;
    }
}

// A server on a loopback port whose n-function f answers with what drive puts in the reply.
class ServedCommandsTest : public CommandsTest {
  protected:
    // Starts a TCP peer server whose one n-function, f, runs drive and then completes the reply;
    // socket holds the option text that points a link command at that server.
    void serve(const peer::NFunction& drive) {
        peer::PeerServerOptions options;
        options.functions["f"] = [drive](const peer::Call& call, peer::Reply& reply) {
            drive(call, reply);
            reply.done();
        };
        server = peer::PeerServer::tcp(std::move(options));
        socket = " -socket " + std::to_string(server->port()) + "@127.0.0.1";
    }
    // Drives the port of that name with bytes.
    static void drive(const peer::Call& call, peer::Reply& reply, const std::string& name,
                      const std::vector<uint8_t>& bytes) {
        // Only the ports the instance drives are looked at, and each one whose name matches is
        // driven with the bytes.
        for (uint32_t index : call.instance.drivenPorts) {
            const peer::PortDeclaration* port = call.port(index);
            if (port && port->name == name) {
                reply.drive(index, bytes.data(), bytes.size());
            }
        }
    }
    // Links end before the server they talk to is stopped.
    void TearDown() override {
        CommandsTest::TearDown();
        server.reset();
    }
    std::unique_ptr<peer::PeerServer> server;
    std::string socket;
};

TEST_F(ServedCommandsTest, TextTheParseDoesNotUseIsNamedInOneLineAndTheLinkIsMade) {
    serve([](const peer::Call&, peer::Reply&) {});
    linkCommand(
        ("numekotb /top/u1 10 ns -repeat 50 ns" + socket + " -nfunc f rising /top/clk").c_str(),
        false);
    EXPECT_EQ(fake->transcript(), "NKwarn - Link command text not used: 'rising /top/clk'\n");
    ASSERT_EQ(linkTable.count("/top/u1"), 1u);
    // The 50 ns repeat is stored as 50 ticks.
    EXPECT_EQ(linkTable["/top/u1"]->repeatPeriod, 50);
    // Failing links name the unused text too: it is often the reason.
    fake->clearPrinted();
    linkCommand("numekotb /top/none -nfunc f rising /top/clk", false);
    // The unused text is named first, then the error, in the same transcript.
    EXPECT_EQ(fake->transcript(),
              "NKwarn - Link command text not used: 'rising /top/clk'\n"
              "\n NKerr - Entity '/top/none' was not found in the loaded model\n\n");
}

// One port gets a value its type cannot hold: that port is not driven, every other port is, and
// the warning comes once for the link, not at every call.
TEST_F(ServedCommandsTest, ValueOutsideItsTypeLeavesOnlyItsPortUndrivenAndIsNamedOnce) {
    // n holds 0 to 9 and v is a two-element logic array; a is std logic, whose range the warning
    // gives as 0 to 8.
    SignalHandle n = fake->addSignal("/top/u1/n", fake->integerType(0, 9), kDirIn);
    SignalHandle v = fake->addSignal("/top/u1/v", fake->arrayType(fake->stdLogic(), 1, 0), kDirIn);
    serve([](const peer::Call& call, peer::Reply& reply) {
        drive(call, reply, "a", {9});
        drive(call, reply, "n", {3, 0, 0, 0});
        drive(call, reply, "v", {2, 3});
    });
    linkCommand(("numekotb /top/u1 -nfunc f" + socket).c_str(), false);
    ASSERT_EQ(fake->transcript(), "");
    ProcessHandle timeBase = linkTable.at("/top/u1")->timeBaseProcess;
    // Firing the time base at 0 and at 10 makes two calls to f.
    for (int64_t t : {0, 10}) {
        fake->nowTicks = t;
        fake->fire(timeBase);
    }
    EXPECT_EQ(fake->transcript(),
              "NKwarn - Port 'a' not driven: value 9 is outside its type's range 0 to 8\n");
    std::vector<SignalHandle> written;
    for (const FakeHdlApi::Write& write : fake->writes) {
        written.push_back(write.signal);
    }
    // Each call writes n and v and never a.
    EXPECT_EQ(written, (std::vector<SignalHandle>{n, v, n, v}));
}

// The command owns the instance handles until it ends; the links share the trigger signals, which
// go back once, in the order the command named them, with the last link or with the failure.
TEST_F(ServedCommandsTest, TriggerSignalsGoBackWithTheLastLinkOrTheFailure) {
    serve([](const peer::Call&, peer::Reply&) {});
    RegionHandle u2 = fake->addRegion("/top/u2");
    fake->addSignal("/top/u2/b", fake->stdLogic(), kDirIn);
    SignalHandle clk = fake->findSignal("/top/clk");
    SignalHandle a = fake->findSignal("/top/u1/a");
    SignalHandle bus = fake->findSignal("/top/bus");
    // Trigger handles in the order the command names them: rising, falling, sensitivity.
    const std::vector<void*> triggers = {clk, a, bus};
    struct Case {
        const char* what;
        std::string line;
        std::vector<void*> releasedByCommand;  // when the command ends
        std::vector<void*> releasedByLinks;    // when its links end
    };
    // The failing case names /top/none last, so the command gives back the instances and every
    // trigger it had resolved, and no link is made.
    const std::vector<Case> cases = {
        {"linked",
         "numekotb /top/u1,/top/u2 -nfunc f -rising /top/clk -falling /top/u1/a "
         "-sensitivity /top/bus" +
             socket,
         {u1, u2},
         triggers},
        {"failed",
         "numekotb /top/u1,/top/u2 -nfunc f -rising /top/clk -falling /top/u1/a "
         "-sensitivity /top/bus,/top/none" +
             socket,
         {u1, u2, clk, a, bus},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake->releasedHandles.clear();
        linkCommand(c.line.c_str(), false);
        EXPECT_EQ(fake->releasedHandles, c.releasedByCommand);
        fake->releasedHandles.clear();
        // Removing u1's link releases nothing while u2's link still shares the triggers.
        linkTable.erase("/top/u1");
        EXPECT_EQ(fake->releasedHandles, std::vector<void*>{}) << "u2 still watches them";
        // Ending u2, the last link, gives the triggers back; in the failed case nothing is left to
        // give.
        unlinkAllCommand();
        EXPECT_EQ(fake->releasedHandles, c.releasedByLinks);
    }
}

TEST_F(CommandsTest, UnlinkAllEndsEveryLinkSilently) {
    linkU1();
    // The same instance is entered under two names.
    linkTable["/top/u2"] = linkTable["/top/u1"];
    ProcessHandle timeBase = linkTable["/top/u1"]->timeBaseProcess;
    unlinkAllCommand();
    EXPECT_TRUE(linkTable.empty());
    // The shared instance is cancelled once, though it sits under two keys.
    EXPECT_EQ(fake->process(timeBase).cancelled, 1);
    EXPECT_EQ(fake->transcript(), "");
    // With no links left, unlink-all is silent as well.
    unlinkAllCommand();
    EXPECT_EQ(fake->transcript(), "");
}

TEST_F(CommandsTest, ShutdownEndsLinksAndMakesCommandsInactive) {
    linkU1();
    // Ends the link without printing anything and turns the commands inactive.
    shutdownLinks(nullptr);
    EXPECT_TRUE(linkTable.empty());
    EXPECT_FALSE(simulationActive);
    EXPECT_EQ(fake->transcript(), "");
    // A second shutdown (quit after restart) only prints the inactive text.
    shutdownLinks(nullptr);
    EXPECT_EQ(fake->transcript(), "Command NONUMEKOTB is only available during simulation");
}

}  // namespace

}  // namespace numeko
