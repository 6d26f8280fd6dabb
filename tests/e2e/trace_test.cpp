// A minisim run recorded with NUMEKO_TRACE while the reference server answers it (with an
// out-of-band command, an immediate call and a failing n-function), then the same run answered
// by numeko_server -replay from that trace, and a changed design against it, over each transport.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "minisim_run.h"
#include "peer/trace_reader.h"

namespace numeko {

namespace {

// The design; stepInit is the value the u_acc instance sends with every call.
std::string design(const std::string& stepInit) {
    return "region /top\nregion /top/u_acc\nsignal /top/clk std_logic\n"
           "signal /top/u_acc/total integer -mode in\n"
           "signal /top/u_acc/step integer -mode out -init " +
           stepInit +
           "\nregion /top/u_mon\nsignal /top/u_mon/probe integer -mode in\n"
           "signal /top/u_mon/level integer -mode out -init 7\n"
           "region /top/u_bad\nsignal /top/u_bad/q std_logic -mode out\n"
           "proc oob_ran {} { puts \"command ran\"; set ::ran 1 }\n";
}

// The links and runs, after the design and the load.
std::string links(const std::string& option) {
    return "clockgen /top/clk 10\nnumekotb /top/u_acc -rising /top/clk -nfunc adder" + option +
           "\nnumekotb /top/u_mon 5 ns -repeat 40 ns -nfunc echo" + option +
           "\nrun 50\nnumekotbeval /top/u_mon -nfunc echo" + option +
           "\nnumekotbeval /top/u_bad -nfunc fail" + option +
           "\nrun 50\nputs \"total [examine /top/u_acc/total] probe "
           "[examine /top/u_mon/probe]\"\n"
           // The server's command runs when it arrives, which on a loaded machine can be after
           // the last run: wait for it rather than quit first.
           "if {![info exists ::ran]} { after 20000 {set ::ran late}; vwait ::ran }\nquit\n";
}

std::string loadLine(const SharedFile* trace) {
    std::string text;
    if (trace != nullptr) {
        // Braces keep a Windows path's backslashes.
        text = "set env(NUMEKO_TRACE) {" + trace->forSimulator() + "}\n";
    }
    return text + "load " NUMEKO_LIBRARY " numekoclient\n";
}

// The server's link option for the transport, read from its first line.
std::string linkOption(bool tcp, const ServerProgram& server) {
    if (!tcp) {
        return "";
    }
    std::smatch port;
    const std::string& line = server.firstLine();
    if (!std::regex_match(line, port, std::regex("listening on port ([0-9]+)"))) {
        ADD_FAILURE() << line;
        return "";
    }
    return " -socket " + port[1].str() + "@127.0.0.1";
}

const char* const kFailure = "NKwarn - N-Function failure: fail: asked to fail at time 50\n";

TEST(Trace, ARecordedRunReplaysAndAChangedOneShowsItsFirstDifference) {
    for (Transport transport : hostTransports()) {
        const bool tcp = transport == Transport::Tcp;
        SCOPED_TRACE(tcp ? "TCP" : "shared pipe");
        const std::string serve = tcp ? "-socket 0" : "-pipe";
        const SharedFile trace(std::string("run-") + (tcp ? "tcp" : "pipe") + ".trc");

        MinisimResult recorded;
        {
            ServerProgram server(serve + " -connections 1 -command-at 3 oob_ran");
            recorded = runMinisim(design("3") + loadLine(&trace) + links(linkOption(tcp, server)));
            std::string output;
            EXPECT_EQ(server.wait(30, output), 0) << output;
        }
        EXPECT_EQ(recorded.status, 0);
        EXPECT_NE(recorded.output.find("command ran\n"), std::string::npos) << recorded.output;
        EXPECT_NE(recorded.output.find(kFailure), std::string::npos) << recorded.output;
        EXPECT_NE(recorded.output.find("total 3 probe 7\n"), std::string::npos) << recorded.output;

        {
            ServerProgram server(serve + " -replay " + trace.forTest());
            const MinisimResult replayed =
                runMinisim(design("3") + loadLine(nullptr) + links(linkOption(tcp, server)));
            std::string output;
            EXPECT_EQ(server.wait(30, output), 0) << output;
            EXPECT_EQ(output, "connection 1 ended\nreplay: all 17 calls matched the trace\n");
            EXPECT_EQ(replayed.status, 0);
            // The same values, failure and command as in the recorded run.
            EXPECT_NE(replayed.output.find("command ran\n"), std::string::npos);
            EXPECT_NE(replayed.output.find(kFailure), std::string::npos) << replayed.output;
            EXPECT_NE(replayed.output.find("total 3 probe 7\n"), std::string::npos);
        }

        {
            ServerProgram server(serve + " -replay " + trace.forTest());
            const MinisimResult changed =
                runMinisim(design("4") + loadLine(nullptr) + links(linkOption(tcp, server)));
            std::string output;
            EXPECT_EQ(server.wait(30, output), 3) << output;
            const std::string first =
                "difference at 0 ns in /top/u_acc, port /top/u_acc/step: recorded 3, received 4";
            EXPECT_EQ(output.rfind("replay: " + first + "\n", 0), 0u) << output;
            EXPECT_NE(
                output.find("\nreplay: 11 differences in 17 calls, the first " + first + "\n"),
                std::string::npos)
                << output;
            EXPECT_NE(changed.output.find("NKwarn - N-Function failure: " + first + "\n"),
                      std::string::npos)
                << changed.output;
        }
    }
}

TEST(Trace, ReplayStopsAtTheFirstDifferenceWhenAsked) {
    const SharedFile trace("stop.trc");
    {
        ServerProgram server("-socket 0 -connections 1");
        runMinisim(design("3") + loadLine(&trace) + links(linkOption(true, server)));
        std::string output;
        EXPECT_EQ(server.wait(30, output), 0) << output;
    }
    ServerProgram server("-socket 0 -replay " + trace.forTest() + " -stop-on-difference");
    const MinisimResult changed =
        runMinisim(design("4") + loadLine(nullptr) + links(linkOption(true, server)));
    std::string output;
    EXPECT_EQ(server.wait(30, output), 3) << output;
    EXPECT_EQ(output,
              "replay: difference at 0 ns in /top/u_acc, port /top/u_acc/step: recorded 3, "
              "received 4\nconnection 1 ended: peer failure: replay stopped at the first "
              "difference\nreplay: 1 difference in 1 calls, the first difference at 0 ns in "
              "/top/u_acc, port /top/u_acc/step: recorded 3, received 4; the run ended before "
              "the trace did: 16 recorded calls not made, from 5 ns in /top/u_acc\n");
    // The simulation goes on without its server.
    EXPECT_EQ(changed.status, 0);
}

TEST(Trace, AKilledRunKeepsWholeRecordsUpToItsLastWrite) {
    if (!hostIsPosix()) {
        GTEST_SKIP() << "the script kills its simulator with the POSIX kill";
    }
    const SharedFile trace("killed.trc");
    ServerProgram server("-socket 0 -connections 1");
    // The pause makes the first call after it write the buffer; the kill loses what follows.
    runMinisim(design("3") + loadLine(&trace) + "clockgen /top/clk 10\nnumekotb /top/u_acc " +
               "-rising /top/clk -nfunc adder" + linkOption(true, server) +
               "\nrun 50\nafter 1100\nrun 20\nexec kill -9 [pid]\n");
    std::string output;
    server.wait(30, output);
    peer::TraceReader reader = peer::TraceReader::open(trace.forTest());
    peer::TraceEvent event;
    std::vector<int64_t> callTimes;
    while (reader.next(event)) {
        if (event.kind == peer::kTraceCall) {
            callTimes.push_back(event.time);
        }
    }
    EXPECT_EQ(reader.stopMessage(), "");
    // The calls at 0, 5, ..., 45 and the one at 55 that wrote them.
    ASSERT_GE(callTimes.size(), 7u);
    EXPECT_EQ(callTimes[0], 0);
    EXPECT_EQ(callTimes[5], 45);
    EXPECT_EQ(callTimes[6], 55);
}

TEST(Trace, AFileThatCannotBeOpenedIsSaidOnceAndTheRunGoesOn) {
    ServerProgram server("-socket 0 -connections 1");
    const std::string script = design("3") +
                               "set env(NUMEKO_TRACE) /no-such-folder/run.trc\n"
                               "load " NUMEKO_LIBRARY " numekoclient\n" +
                               links(linkOption(true, server));
    const MinisimResult result = runMinisim(script);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        result.output.rfind("NKwarn - Trace file /no-such-folder/run.trc cannot be opened (No "
                            "such file or directory), the run is not traced\n",
                            0),
        0u)
        << result.output;
    EXPECT_NE(result.output.find("total 3 probe 7\n"), std::string::npos) << result.output;
    std::string output;
    EXPECT_EQ(server.wait(30, output), 0) << output;
}

}  // namespace

}  // namespace numeko
