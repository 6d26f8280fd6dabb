// Record and replay in GHDL: a component link traced with NUMEKO_TRACE against the reference
// adder, then answered from its trace, unchanged and with one input changed, over TCP and the
// shared pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ghdl_run.h"
#include "trace/trace_server.h"

namespace numeko {

namespace {

// The adder's inputs change at 10 and 20 ns; a starts at the given value.
std::string design(const std::string& start) {
    // The add entity's architecture is empty, so sum changes only when the link drives it; start
    // becomes a's initial value, and the last report expects 108, which is 8 from "1000" plus b's
    // 100.
    return R"(
library ieee; use ieee.std_logic_1164.all;
entity add is port (a : in std_logic_vector(3 downto 0); b : in integer; sum : out integer);
end entity;
architecture empty of add is begin end architecture;
library ieee; use ieee.std_logic_1164.all;
entity top is end entity;
architecture a of top is
  signal a : std_logic_vector(3 downto 0) := ")" +
           start + R"("; signal b, sum : integer := 0;
begin
  u_add : entity work.add port map (a, b, sum);
  process begin
    wait for 10 ns; a <= "0101"; b <= 37;
    wait for 10 ns; b <= 100; a <= "1000";
    wait for 10 ns; report "sum=" & integer'image(sum);
    wait;
  end process;
end architecture;
)";
}

TEST(GhdlTrace, ARecordedRunReplaysAndAChangedOneDiffers) {
    for (bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "TCP" : "shared pipe");
        // startServer fills option with the link's connection option, which is appended to the
        // script.
        std::string option;
        const std::string name = tcp ? "trace_tcp" : "trace_pipe";
        const std::string script = "numekocp /top/u_add -sensitivity /top/a,/top/b -nfunc adder";
        std::string tracePath;
        {
            auto server = trace_test::startServer(tcp, trace_test::referenceOptions(), option);
            GhdlRun run(name);
            run.environment = "NUMEKO_TRACE=run.trc";
            // The run changes into its own directory, so the relative NUMEKO_TRACE file lands
            // there.
            tracePath = run.dir() + "/run.trc";
            const GhdlResult result = run.run(design("0001"), script + option + "\n");
            ASSERT_EQ(result.exitCode, 0) << result.output;
            EXPECT_NE(result.output.find("sum=108"), std::string::npos) << result.output;
            EXPECT_TRUE(server->waitForEndings(1, 10000));
        }
        // "0001" repeats the recorded run; "0011" changes only a's starting value, so only the
        // first call, at time 0, differs.
        for (const char* start : {"0001", "0011"}) {
            SCOPED_TRACE(start);
            peer::Replay replay(tracePath);
            std::vector<std::string> printed;
            replay.setPrinter([&printed](const std::string& line) { printed.push_back(line); });
            auto server = trace_test::startServer(tcp, trace_test::replayOptions(replay), option);
            // A directory of its own keeps the recorded trace file from being wiped by
            // makeFreshDir.
            GhdlRun run(name + "_again");
            const GhdlResult result = run.run(design(start), script + option + "\n");
            ASSERT_EQ(result.exitCode, 0) << result.output;
            EXPECT_TRUE(server->waitForEndings(1, 10000));
            // The server is ended before finish reads the replay's tally.
            server.reset();
            std::string summary;
            if (std::string(start) == "0001") {
                EXPECT_TRUE(replay.finish(summary)) << summary;
                // Three calls: the first look at 0 fs, one at 10 ns for a and b changing together,
                // and one at 20 ns.
                EXPECT_EQ(summary, "replay: all 3 calls matched the trace");
                EXPECT_NE(result.output.find("sum=108"), std::string::npos) << result.output;
            } else {
                EXPECT_FALSE(replay.finish(summary));
                const std::string first =
                    "difference at 0 fs in /top/u_add, port /top/u_add/a: "
                    "recorded \"0001\", received \"0011\"";
                ASSERT_FALSE(printed.empty());
                EXPECT_EQ(printed[0], "replay: " + first);
                EXPECT_EQ(summary, "replay: 1 difference in 3 calls, the first " + first);
                // The difference also reaches the simulation as an N-Function failure, while the
                // exit code stays 0 as asserted above.
                EXPECT_NE(result.output.find("N-Function failure: " + first), std::string::npos)
                    << result.output;
            }
        }
    }
}

}  // namespace

}  // namespace numeko
