// Links end to end: minisim loads the built library and runs a VHDL design whose instances are
// linked to n-functions of the server peer running in this process, over the shared pipe and
// over TCP. Each test checks what the server saw, what minisim printed and the examined values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "minisim_run.h"
#include "peer/nfunction.h"
#include "peer/out_of_band.h"
#include "peer/transport.h"
#include "peer/transport_server.h"

namespace numeko {

namespace {

const char* const kSharedPipe = "C249D941-A976-95b1-A59A-FCEB72253D92";

// What the n-functions were called with, in call order; filled by the server's thread.
class CallLog {
  public:
    struct Entry {
        std::string nfunc;
        uint32_t key;
        int64_t time;
        bool withText;
        std::string text;
        std::vector<uint32_t> sent;
        std::vector<uint32_t> driven;
    };

    void add(const peer::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({call.nfuncName(), call.instanceKey, call.time, call.withText, call.text,
                            call.instance.sentPorts, call.instance.drivenPorts});
        changed_.notify_all();
    }
    std::vector<Entry> entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    std::vector<int64_t> times() const {
        std::vector<int64_t> result;
        for (const Entry& entry : entries()) {
            result.push_back(entry.time);
        }
        return result;
    }
    bool waitForCalls(size_t n, std::chrono::seconds timeout) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= n; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Entry> entries_;
};

class LinksTest : public ::testing::TestWithParam<Transport> {
  protected:
    void SetUp() override {
        peer::NFunctionTable reference = peer::referenceNFunctions();
        peer::PeerServerOptions options;
        auto logged = [this](const peer::NFunction& inner) {
            return [this, inner](const peer::Call& call, peer::Reply& reply) {
                log.add(call);
                inner(call, reply);
            };
        };
        options.functions["rec"] =
            logged([](const peer::Call&, peer::Reply& reply) { reply.done(); });
        options.functions["u1"] = options.functions["rec"];
        options.functions["inverter"] = logged(reference.at("inverter"));
        // Asks for calls 7 ticks apart, three times.
        options.functions["req"] = logged([](const peer::Call& call, peer::Reply& reply) {
            if (call.callNumber <= 3) {
                reply.next(call.time + 7);
            } else {
                reply.done();
            }
        });
        options.functions["fail"] = logged(
            [](const peer::Call&, peer::Reply& reply) { reply.fail("no model for this input"); });
        // The server dies in the middle of its second call.
        options.functions["dies"] = logged([](const peer::Call& call, peer::Reply& reply) {
            reply.done();
            if (call.callNumber == 2) {
                reply.closeAfter = 0;
            }
        });
        if (GetParam() == Transport::Tcp) {
            server = peer::PeerServer::tcp(std::move(options));
            socketOption = " -socket " + std::to_string(server->port()) + "@127.0.0.1";
        } else {
            server = peer::PeerServer::pipe(kSharedPipe, std::move(options));
        }
    }
    void TearDown() override { server.reset(); }

    // A design of two instances and a clock, the library loaded; body runs after it.
    MinisimResult run(const std::string& body) {
        const std::string script = std::string(R"(
region /top
region /top/u1
region /top/u2
signal /top/clk std_logic
signal /top/u1/a std_logic -mode in
signal /top/u1/b std_logic -mode out
signal /top/u1/c integer -mode inout
signal /top/u1/n std_logic
signal /top/u2/a std_logic -mode in
signal /top/u2/b std_logic -mode out
type record pair_t
region /top/u3
signal /top/u3/r pair_t -mode in
signal /top/u3/x std_logic -mode out
load )") + NUMEKO_LIBRARY + " numekoclient\n" +
                                   body;
        MinisimResult result = runMinisim(script);
        EXPECT_EQ(result.status, 0) << result.output;
        return result;
    }
    // Waits in the event loop until ::done is set, or 20 s. Checking for the variable and then
    // entering vwait would miss a command that runs between the two, at a command boundary.
    static std::string waitForDone() {
        return "after 20000 {set ::done timeout}\n"
               "proc checkDone {} { if {[info exists ::done]} { set ::waited 1 } "
               "else { after 5 checkDone } }\n"
               "after 0 checkDone\nvwait ::waited\n";
    }
    // The link command's server option for this transport.
    std::string sock() const { return socketOption; }

    CallLog log;
    std::unique_ptr<peer::PeerServer> server;
    std::string socketOption;
};

TEST_P(LinksTest, TestBenchAndComponentLinksSendAndDriveTheRightPorts) {
    MinisimResult result = run("numekotb /top/u1 -nfunc rec" + sock() +
                               "\nrun 5\nnumekocp /top/u1 -nfunc rec" + sock() + "\nrun 5\n");
    EXPECT_EQ(result.output, "");
    std::vector<CallLog::Entry> calls = log.entries();
    ASSERT_EQ(calls.size(), 2u);
    // a in, b out, c inout; the internal n is no port.
    EXPECT_EQ(calls[0].sent, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(calls[0].driven, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(calls[0].time, 0);
    // The relink closed the only holder's channel: new connection, indices from 1, key 0.
    EXPECT_EQ(calls[1].sent, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(calls[1].driven, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(calls[1].key, 0u);
    EXPECT_EQ(calls[1].time, 5);
    EXPECT_EQ(server->connections(), 2u);
}

TEST_P(LinksTest, ExplicitTimesRepeatUntilTheCancelTime) {
    run("numekotb /top/u1 10 ns, 20 ns -repeat 100 ns -cancel 150 ns -nfunc rec" + sock() +
        "\nrun 1000\n");
    EXPECT_EQ(log.times(), (std::vector<int64_t>{0, 10, 20, 110, 120}));
}

TEST_P(LinksTest, EdgesCallOnCleanTransitionsOnly) {
    struct Case {
        const char* option;
        std::vector<int64_t> times;
    };
    // The clock rises at 5, 15, 25 and falls at 10, 20, 30. Linked at 7, the first change the
    // link sees (at 10 or 15) is never an edge; the time base makes the first call at 7.
    const std::vector<Case> cases = {{"-rising /top/clk", {7, 15, 25}},
                                     {"-falling /top/clk", {7, 20, 30}}};
    size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        run("clockgen /top/clk 10\nrun 7\nnumekotb /top/u1 -nfunc rec " + std::string(c.option) +
            sock() + "\nrun 25\n");
        std::vector<int64_t> times = log.times();
        EXPECT_EQ(std::vector<int64_t>(times.begin() + before, times.end()), c.times);
        before = times.size();
    }
}

TEST_P(LinksTest, OneCallPerLinkAndTimeWhateverTriggersCoincide) {
    run("clockgen /top/clk 10\nnumekotb /top/u1 15 ns, 17 ns -nfunc rec -rising /top/clk "
        "-sensitivity /top/u1/b" +
        sock() + "\nforce /top/u1/b 1 -after 17\nforce /top/u1/b 0 -after 19\nrun 22\n");
    // 5 and 15: edges (the link saw the clock's '0' at time 0), 15 also an explicit time; 17: a
    // change and an explicit time; 19: a change.
    EXPECT_EQ(log.times(), (std::vector<int64_t>{0, 5, 15, 17, 19}));
}

TEST_P(LinksTest, ServerRequestedTimesWakeTheLink) {
    run("numekotb /top/u1 -nfunc req" + sock() + "\nrun 100\n");
    EXPECT_EQ(log.times(), (std::vector<int64_t>{0, 7, 14, 21}));
}

TEST_P(LinksTest, DrivenValuesReachTheDesign) {
    MinisimResult result =
        run("force /top/u2/b 1\nrun 1\nnumekotb /top/u2 -nfunc inverter" + sock() +
            "\nrun 1\nputs \"a=[examine /top/u2/a]\"\nforce /top/u2/b 0\nrun 1\n"
            "numekotbeval /top/u2\nrun 1\nputs \"a=[examine /top/u2/a]\"\n");
    EXPECT_EQ(result.output, "a=0\na=1\n");
}

TEST_P(LinksTest, LinksOfOneCommandShareOneConnection) {
    run("numekotb /top/u1,/top/u2 -nfunc rec" + sock() + "\nrun 3\nnonumekotb\nrun 3\n");
    std::vector<CallLog::Entry> calls = log.entries();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].key, 0u);
    EXPECT_EQ(calls[1].key, 1u);
    EXPECT_EQ(server->connections(), 1u);
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

TEST_P(LinksTest, AFailingCommandLeavesNoLinkAndPrintsOneError) {
    MinisimResult result = run("numekotb /top/u1 -nfunc rec" + sock() +
                               "\nrun 2\nnumekotb /top/u1,/top/nowhere -nfunc rec" + sock() +
                               "\nrun 50\nnumekotb /top/u1 10 ns, 20 ns -repeat 15 ns -nfunc rec" +
                               sock() + "\nrun 50\n");
    EXPECT_EQ(result.output,
              "\n NKerr - Entity '/top/nowhere' was not found in the loaded model\n\n"
              "\n NKerr - Period of -repeat must not be less than the waveform length\n");
    // Only the first link ever called; the failing commands removed it.
    EXPECT_EQ(log.times(), (std::vector<int64_t>{0}));
}

TEST_P(LinksTest, ImmediateCallUsesTheLinkOrItsOwnChannel) {
    MinisimResult result =
        run("numekotbeval /top/u1" + sock() + "\nnumekotb /top/u1 50 ns -nfunc rec" + sock() +
            "\nrun 10\nnumekotbeval /top/u1 -nfunc other" + sock() + "\nrun 100\n");
    std::vector<CallLog::Entry> calls = log.entries();
    ASSERT_EQ(calls.size(), 4u) << result.output;
    // Unlinked: its own registration under the instance's name, a call with text.
    EXPECT_EQ(calls[0].nfunc, "u1");
    EXPECT_TRUE(calls[0].withText);
    EXPECT_EQ(calls[0].text, "u1");
    // Linked: the link's instance, the given text, and the link's schedule unchanged.
    EXPECT_EQ(calls[2].nfunc, "rec");
    EXPECT_EQ(calls[2].key, calls[1].key);
    EXPECT_EQ(calls[2].text, "other");
    EXPECT_EQ(calls[2].time, 10);
    EXPECT_EQ(calls[3].time, 50);
    EXPECT_FALSE(calls[3].withText);
}

TEST_P(LinksTest, NFunctionFailureIsAWarningAndTheLinkGoesOn) {
    MinisimResult result = run("numekotb /top/u1 5 ns -nfunc fail" + sock() + "\nrun 10\n");
    EXPECT_EQ(result.output,
              "NKwarn - N-Function failure: no model for this input\n"
              "NKwarn - N-Function failure: no model for this input\n");
}

TEST_P(LinksTest, ADeadServerSilencesTheLinkAndTheSimulationRunsOn) {
    MinisimResult result =
        run("numekotb /top/u1 5 ns, 10 ns -nfunc dies" + sock() + "\nrun 20\nputs \"now=[now]\"\n");
    // A Windows pipe whose server went reports the end or, when the next write comes first, that
    // it is no longer connected.
    const std::vector<std::string> whys =
        GetParam() == Transport::Tcp
            ? std::vector<std::string>{"Socket connection was closed by the other side"}
            : std::vector<std::string>{"The pipe has been ended.", "Pipe not connected."};
    std::vector<std::string> expected;
    expected.reserve(whys.size());
    for (const std::string& why : whys) {
        expected.push_back("NKwarn - Link of /top/u1 ended: " + why + "\nnow=20\n");
    }
    EXPECT_THAT(expected, ::testing::Contains(result.output));
    EXPECT_EQ(log.times(), (std::vector<int64_t>{0, 5}));
}

TEST_P(LinksTest, RestartEndsLinksAndTheCommandsWorkAgain) {
    MinisimResult result = run("numekotb /top/u1 -nfunc rec" + sock() +
                               "\nrun 2\nrestart\nrun 2\nnumekotb /top/u1 -nfunc rec" + sock() +
                               "\nrun 2\nnonumekotb\nquit\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(log.times(), (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(server->connections(), 2u);
    EXPECT_TRUE(server->waitForEndings(2, 5000));
}

TEST_P(LinksTest, RestartAndRelinkCyclesLeaveNoThreadBehind) {
    // Threads of minisim's own process, counted after the first cycle (a sanitizer's runtime
    // starts a thread of its own with the first one the library makes) and after the last.
    const std::string cycle = "numekotb /top/u1,/top/u2 -nfunc rec" + sock() + "; run 2; restart\n";
    MinisimResult result =
        run(cycle + "set before [threads]\nfor {set i 1} {$i < 100} {incr i} {\n" + cycle +
            "}\nputs \"threads [expr {[threads] - $before}]\"\n");
    EXPECT_EQ(result.output, "threads 0\n");
    EXPECT_EQ(log.entries().size(), 200u);
    EXPECT_EQ(server->connections(), 100u);
}

TEST_P(LinksTest, UnsupportedPortsAreLeftOutWithTheirWarnings) {
    MinisimResult result = run("numekotb /top/u3 -nfunc rec" + sock() + "\nrun 1\n");
    // The binding's, the port registration's and the link command's.
    EXPECT_EQ(result.output,
              "NKwarn - RECORD type is not supported. Port: 'r' ignored\n"
              "NKwarn - type of r is not supported. Port ignored\n"
              "NKWarn - Port 'r' is an unsupported type. It will be ignored\n");
    std::vector<CallLog::Entry> calls = log.entries();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sent, std::vector<uint32_t>{1});
    EXPECT_TRUE(calls[0].driven.empty());
}

TEST_P(LinksTest, AnOutOfBandCommandRunsInTheSimulator) {
    std::thread sender([this] {
        if (log.waitForCalls(1, std::chrono::seconds(30)) && server->waitForClient(30000)) {
            server->sendCommand("set ::done [examine /top/u1/a]");
        }
    });
    MinisimResult result = run("force /top/u1/a 1\nnumekotb /top/u1 -nfunc rec" + sock() +
                               "\nrun 1\n" + waitForDone() + "puts \"done=$::done\"\n");
    sender.join();
    EXPECT_EQ(result.output, "done=1\n");
}

TEST_P(LinksTest, AnOutOfBandCommandLeavesTheResultOfTheCommandUnderWayAlone) {
    // Tcl runs the handler as soon as the command under way returns, before its caller takes the
    // result: minisim blocks in a read from this process while the command arrives, and prints
    // what the read returned.
    if (!hostTclHasSockets()) {
        GTEST_SKIP() << "the simulator's Tcl opens no sockets here; the Linux run covers the fault";
    }
    peer::TcpListener feed;
    std::thread sender([&] {
        try {
            std::unique_ptr<peer::SocketStream> reader = feed.accept();
            if (!reader) {
                return;
            }
            if (!log.waitForCalls(1, std::chrono::seconds(30)) || !server->waitForClient(30000)) {
                reader->writeAll("no call\n", 8);
                return;
            }
            std::unique_ptr<peer::ByteStream> command =
                GetParam() == Transport::Tcp ? peer::connectOutOfBand(server->endpoint())
                                             : peer::connectOutOfBandPipe(kSharedPipe);
            peer::writeOutOfBand(
                *command, peer::OutOfBandSend{peer::OutOfBandMessage::Command, "set ::done 7", 0});
            // Time for the library to take the command; should it take longer, the read returns
            // first and this run cannot show the fault, but it does not fail either.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            reader->writeAll("42\n", 3);
            peer::waitForClose(*command);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    });
    MinisimResult result =
        run("numekotb /top/u1 -nfunc rec" + sock() + "\nrun 1\nset feed [socket 127.0.0.1 " +
            std::to_string(feed.port()) + "]\nfconfigure $feed -translation lf\n" +
            "puts \"read=[gets $feed]\"\n" + waitForDone() + "puts \"done=$::done\"\n");
    feed.interrupt();
    sender.join();
    EXPECT_EQ(result.output, "read=42\ndone=7\n");
}

TEST_P(LinksTest, AFailingOutOfBandCommandIsOneWarningAndTheSimulationGoesOn) {
    std::thread sender([this] {
        if (log.waitForCalls(1, std::chrono::seconds(30)) && server->waitForClient(30000)) {
            server->sendCommand("no_such_command 1\n2");
            server->sendCommand("set ::done 1");
        }
    });
    MinisimResult result = run("numekotb /top/u1 -nfunc rec" + sock() + "\nrun 1\n" +
                               waitForDone() + "puts \"done=$::done\"\n");
    sender.join();
    EXPECT_EQ(result.output,
              "NKwarn - Server command failed: no_such_command 1 2: invalid command name "
              "\"no_such_command\"\ndone=1\n");
}

TEST_P(LinksTest, AnOutOfBandCommandMayEndTheLinkWhoseChannelCarriedIt) {
    struct Case {
        std::string command;
        std::string afterwards;  // script run once the command has
        std::string output;
        size_t calls;  // the first link's, and the new link's if there is one
    };
    // The command runs inside the channel's own handler and destroys that channel.
    const std::vector<Case> cases = {
        {"nonumekotb", "run 10\nputs [now]\n", "11\n", 1},
        {"numekotb /top/u1 -nfunc rec" + sock(), "run 10\nputs [now]\n", "11\n", 2},
        {"restart", "numekotb /top/u1 -nfunc rec" + sock() + "\nrun 10\nputs [now]\n", "10\n", 2},
    };
    size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::thread sender([this, &c, before] {
            if (log.waitForCalls(before + 1, std::chrono::seconds(30)) &&
                server->waitForClient(30000)) {
                server->sendCommand(c.command + "; set ::done 1");
            }
        });
        MinisimResult result = run("numekotb /top/u1 -nfunc rec" + sock() + "\nrun 1\n" +
                                   waitForDone() + "puts \"done=$::done\"\n" + c.afterwards);
        sender.join();
        EXPECT_EQ(result.output, "done=1\n" + c.output);
        EXPECT_EQ(log.entries().size() - before, c.calls);
        before = log.entries().size();
    }
}

TEST_P(LinksTest, LinksLeftAtExitAreEndedByTheLibrarysOwnTeardown) {
    // A child interpreter's exit is Tcl's own: the process ends without the quit callbacks, with
    // both links and their connection still open.
    MinisimResult result = run("numekotb /top/u1,/top/u2 -nfunc rec" + sock() +
                               "\nrun 1\ninterp create child\nchild eval exit 0\n");
    EXPECT_EQ(result.output, "");
    ASSERT_TRUE(server->waitForEndings(1, 5000));
    EXPECT_EQ(server->endings(), std::vector<std::string>{""});
}

TEST_P(LinksTest, QuitWithLinksOpenEndsThemAndExits) {
    // Both links still have wake-ups to come; quit ends them through the quit callbacks.
    const auto start = std::chrono::steady_clock::now();
    MinisimResult result =
        run("numekotb /top/u1,/top/u2 -nfunc req" + sock() + "\nrun 10\nquit\nputs unreached\n");
    EXPECT_EQ(result.output, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_TRUE(server->waitForEndings(1, 5000));
    EXPECT_EQ(server->endings(), std::vector<std::string>{""});
}

TEST_P(LinksTest, AnOutOfBandCommandThatEndsTheProcessEndsItCleanly) {
    // The process ends inside the handler of the channel that carried the command, while the
    // server thread still serves that exchange: through the quit callbacks, or through Tcl's own
    // exit and the library's teardown at process exit (on Windows inside DllMain).
    const std::vector<std::string> commands = {"quit", "child eval exit 0"};
    size_t before = 0;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        std::thread sender([this, &command, before] {
            if (log.waitForCalls(before + 1, std::chrono::seconds(30)) &&
                server->waitForClient(30000)) {
                try {
                    server->sendCommand(command);
                } catch (const std::exception&) {
                    // The endpoint may go before its close is read.
                }
            }
        });
        const auto start = std::chrono::steady_clock::now();
        MinisimResult result = run("interp create child\nnumekotb /top/u1 -nfunc req" + sock() +
                                   "\nrun 1\n" + waitForDone() + "puts unreached\n");
        sender.join();
        EXPECT_EQ(result.output, "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        ASSERT_TRUE(server->waitForEndings(before + 1, 5000));
        EXPECT_EQ(server->endings().back(), "");
        before = server->endings().size();
    }
}

TEST_P(LinksTest, LoadingTheLibraryAgainEndsTheLinksOfTheBindingItReplaces) {
    // An out-of-band command for a connection that outlived its binding would reach an
    // asynchronous handler deleted with it.
    std::thread sender([this] {
        if (log.waitForCalls(1, std::chrono::seconds(30)) && server->waitForClient(30000) &&
            !server->waitForEndings(1, 1000)) {
            server->sendCommand("set ::stale 1");
        }
    });
    MinisimResult result =
        run("numekotb /top/u1 -nfunc req" + sock() + "\nrun 1\nload " + NUMEKO_LIBRARY +
            " numekoclient\nafter 1500 {set ::slept 1}\nvwait ::slept\nrun 20\n"
            "puts \"[now] [info exists ::stale]\"\nnumekotb /top/u1 -nfunc rec" +
            sock() + "\nrun 1\n");
    sender.join();
    // (Each entry registered a quit callback; what the second one prints is not looked at.)
    EXPECT_EQ(result.output.rfind("21 0\n", 0), 0u) << result.output;
    // The requests of the first link no longer wake it; the commands still link.
    EXPECT_EQ(log.times(), (std::vector<int64_t>{0, 21}));
    EXPECT_EQ(server->connections(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Transports, LinksTest, ::testing::ValuesIn(hostTransports()),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::Pipe ? "SharedPipe" : "Tcp";
                         });

TEST(LinksWithoutServer, RefusedConnectionsPrintTheHint) {
    uint16_t port;
    {
        peer::TcpListener probe;  // a port that nobody listens on afterwards
        port = probe.port();
    }
    MinisimResult result = runMinisim(std::string("region /top\nregion /top/u1\nload ") +
                                      NUMEKO_LIBRARY + " numekoclient\nnumekotb /top/u1 -socket " +
                                      std::to_string(port) + "@127.0.0.1\n");
    EXPECT_NE(result.output.find("\nNUMEKO server may not be available, use cosimsrv('socket'," +
                                 std::to_string(port) + ")\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.rfind("\n NKerr - ", 0), 0u) << result.output;
}

}  // namespace

}  // namespace numeko
