// In GHDL a link's write holds its signal for good: a link that writes the clock its own trigger
// follows stops the design's clock, and GHDL ends the run as finished. The run must say so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ghdl_run.h"
#include "peer/transport_server.h"

namespace numeko {

namespace {

// The design's clock reaches the instance as its input clk; the run ends by itself after ten
// rising edges, saying so (then finishing when @END@ is std.env.finish), or earlier when the clock
// stops. ack follows the input d through the design.
const char kClocked[] = R"(
library ieee; use ieee.std_logic_1164.all;
entity dut is
  port (clk : in std_ulogic; d : in std_ulogic; q, ack : out std_ulogic := '0');
end entity;
architecture rtl of dut is begin
  process (clk) begin if rising_edge(clk) then q <= d; end if; end process;
  ack <= d;
end architecture;
library ieee; use ieee.std_logic_1164.all;
entity top is end entity;
architecture a of top is
  signal clk : std_ulogic := '0'; signal d, q, ack : std_ulogic := '0';
  signal edges : natural := 0;
begin
  clk <= not clk after 5 ns when edges < 10;
  u_dut : entity work.dut port map (clk, d, q, ack);
  process (clk) begin
    if rising_edge(clk) then
      edges <= edges + 1;
      if edges = 9 then report "design done after ten edges"; @END@ end if;
    end if;
  end process;
end architecture;
)";

const char kHeldLine[] =
    "numeko: /top/u_dut/clk: written by the link of /top/u_dut since 0 ns while /top/clk, which "
    "triggers that link, followed it: GHDL holds a written signal for good, so the design's own "
    "driver of it no longer acts; the run ended when nothing was left to simulate";

// Drives the named std_ulogic inputs of the instance with one character each.
peer::NFunction driving(const std::vector<std::pair<std::string, uint8_t>>& values) {
    return [values](const peer::Call& call, peer::Reply& reply) {
        for (uint32_t index : call.instance.drivenPorts) {
            const peer::PortDeclaration* port = call.port(index);
            for (const auto& value : values) {
                if (port && port->name == value.first) {
                    reply.drive(index, &value.second, 1);
                }
            }
        }
        reply.done();
    };
}

TEST(GhdlHeldSignals, ALinkThatWritesTheClockItsTriggerFollowsIsReported) {
    const uint8_t zero = 2, one = 3, unknown = 1;  // positions of '0', '1' and 'X'
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, uint8_t>> drives;
        bool held;
        std::string trigger;
        std::string end;  // the design's last statement
    };
    const std::vector<Case> cases = {
        // The instance's clock input is the design's clock: written, it stops for good.
        {"clock_x", {{"clk", unknown}, {"d", one}}, true, "-falling /top/clk", ""},
        {"clock_one", {{"clk", one}}, true, "-falling /top/clk", ""},
        // The level the clock already has at each call: no change to see, held all the same.
        {"clock_zero", {{"clk", zero}}, true, "-falling /top/clk", ""},
        // Only the data input: the clock runs on and the design ends as it means to.
        {"data_only", {{"d", one}}, false, "-falling /top/clk", ""},
        {"data_zero", {{"d", zero}}, false, "-falling /top/clk", ""},
        // A trigger that follows the written input through the design is a signal of its own.
        {"follower_any_change", {{"d", one}}, false, "-sensitivity /top/ack", ""},
        {"follower_edge_design_finish", {{"d", one}}, false, "-rising /top/ack", "std.env.finish;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer::PeerServerOptions options;
        options.functions["u_dut"] = driving(c.drives);
        std::unique_ptr<peer::PeerServer> server = peer::PeerServer::tcp(std::move(options));
        GhdlRun run("held_" + c.name);
        std::string design = kClocked;
        design.replace(design.find("@END@"), 5, c.end);
        GhdlResult result = run.run(design, "numekotb /top/u_dut " + c.trigger + " -socket " +
                                                std::to_string(server->port()) + "@127.0.0.1\n");
        EXPECT_EQ(countLines(result.output, kHeldLine), c.held ? 1 : 0) << result.output;
        EXPECT_EQ(countLines(result.output, "design done after ten edges"), c.held ? 0 : 1)
            << result.output;
        // A run cut short this way must not pass: the held signal fails it and is named last.
        EXPECT_EQ(result.exitCode, c.held ? 1 : 0) << result.output;
        EXPECT_EQ(result.output.find("written by the link of /top/u_dut") != std::string::npos,
                  c.held)
            << result.output;
        EXPECT_TRUE(server->waitForEndings(1, 10000)) << result.output;
    }
}

}  // namespace

}  // namespace numeko
