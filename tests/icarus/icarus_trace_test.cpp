// Record and replay on Icarus Verilog: a run traced with NUMEKO_TRACE against the reference
// n-functions, then answered from its trace, unchanged and with one output changed, over TCP and
// the shared pipe.
#include <gtest/gtest.h>

#include <string>

#include "icarus_run.h"
#include "trace/trace_server.h"

namespace numeko {

namespace {

// u_dut's output y is sent with every call; echo drives a with it.
std::string design(const std::string& y) {
    // The top module drives nothing onto a, so a shows only what the n-function drove back. With
    // the clock toggling every 5 ns and $finish at 42 ns, the rising edges at 5, 15, 25 and 35
    // plus the call at 0 ns give the five calls the replay counts.
    return R"(
`timescale 1ns / 1ns
module dut(input [3:0] a, output [3:0] y);
  assign y = )" +
           y + R"(;
endmodule
module top;
  reg clk = 0;
  wire [3:0] a, y;
  dut u_dut(.a(a), .y(y));
  always #5 clk = ~clk;
  initial #42 begin $display("a=%b", a); $finish; end
endmodule
)";
}

TEST(IcarusTrace, ARecordedRunReplaysAndAChangedOneDiffers) {
    // Both transports record a trace and then replay it, once with the design unchanged and once
    // with y changed.
    for (bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "TCP" : "shared pipe");
        std::string option;
        const std::string name = tcp ? "trace_tcp" : "trace_pipe";
        const std::string script = "numekotb /top/u_dut -rising /top/clk -nfunc echo";
        // NUMEKO_TRACE names a relative file, and vvp runs inside the run's directory, so the
        // recording lands here.
        const std::string tracePath = "vpihost_runs/" + name + "/run.trc";
        {
            // startServer fills option with the link words this transport needs; they are appended
            // to the script's numekotb command.
            auto server = trace_test::startServer(tcp, trace_test::referenceOptions(), option);
            IcarusRun run(name);
            const IcarusResult result =
                run.run(design("4'b01z1"), script + option + "\n", "NUMEKO_TRACE=run.trc");
            ASSERT_EQ(result.exitCode, 0) << result.output;
            EXPECT_NE(result.output.find("a=01z1"), std::string::npos) << result.output;
            // Leaving this scope destroys the recording server and run before the trace is opened
            // below.
            EXPECT_TRUE(server->waitForEndings(1, 10000));
        }
        for (const char* y : {"4'b01z1", "4'b0111"}) {
            SCOPED_TRACE(y);
            // Each replay reads the same trace afresh, so the changed design is compared against
            // the recording and not against the first replay.
            peer::Replay replay(tracePath);
            std::vector<std::string> printed;
            replay.setPrinter([&printed](const std::string& line) { printed.push_back(line); });
            auto server = trace_test::startServer(tcp, trace_test::replayOptions(replay), option);
            // A name of its own, because a run object built with the recording's name would start
            // a fresh directory and lose run.trc.
            IcarusRun run(name + "_again");
            const IcarusResult result = run.run(design(y), script + option + "\n");
            ASSERT_EQ(result.exitCode, 0) << result.output;
            EXPECT_TRUE(server->waitForEndings(1, 10000));
            // The server is destroyed before finish, so every call has reached the replay before
            // the summary is taken.
            server.reset();
            std::string summary;
            if (std::string(y) == "4'b01z1") {
                EXPECT_TRUE(replay.finish(summary)) << summary;
                EXPECT_EQ(summary, "replay: all 5 calls matched the trace");
                EXPECT_NE(result.output.find("a=01z1"), std::string::npos) << result.output;
            } else {
                // With y at 0111 against the recorded 01z1, all 5 calls differ. The first
                // difference is printed, summarised, and reported back to vvp as an N-Function
                // failure.
                EXPECT_FALSE(replay.finish(summary));
                const std::string first =
                    "difference at 0 ns in top.u_dut, port top.u_dut.y: "
                    "recorded \"01z1\", received \"0111\"";
                ASSERT_FALSE(printed.empty());
                EXPECT_EQ(printed[0], "replay: " + first);
                EXPECT_EQ(summary, "replay: 5 differences in 5 calls, the first " + first);
                EXPECT_NE(result.output.find("N-Function failure: " + first), std::string::npos)
                    << result.output;
            }
        }
    }
}

}  // namespace

}  // namespace numeko
