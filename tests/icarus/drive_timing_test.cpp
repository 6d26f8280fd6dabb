// One bench in both simulators: the same registered design in Verilog (Icarus) and VHDL (GHDL),
// linked on the rising edge of its clock, must show the same values on the same cycles. A value
// that a call drives is seen by the processes woken after the edge's own, never by the edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ghdl_run.h"
#include "icarus_run.h"
#include "logged_functions.h"
#include "peer/transport_server.h"

namespace numeko {

namespace {

// One call as the server saw it, its time in nanoseconds and its inputs as unsigned numbers
// ("?" for a value with unknown bits).
struct SeenCall {
    std::string nfunc;
    int64_t ns;
    std::map<std::string, std::string> inputs;
    bool operator==(const SeenCall& other) const {
        return nfunc == other.nfunc && ns == other.ns && inputs == other.inputs;
    }
};

std::ostream& operator<<(std::ostream& out, const SeenCall& call) {
    out << call.nfunc << "@" << call.ns;
    for (const auto& input : call.inputs) {
        out << " " << input.first << "=" << input.second;
    }
    return out;
}

class CallLog {
  public:
    void add(const peer::Call& call) {
        int64_t ticksPerNs = 1;
        for (int e = int{call.instance.resolution}; e < -9; ++e) {
            ticksPerNs *= 10;
        }
        SeenCall seen{call.nfuncName(), call.time / ticksPerNs, {}};
        for (const peer::PortValue& input : call.inputs) {
            uint64_t value = 0;
            seen.inputs[input.port.name] =
                peer::portToUnsigned(input.port, input.bytes.data(), value) ? std::to_string(value)
                                                                            : "?";
        }
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(seen);
    }
    std::vector<SeenCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<SeenCall> calls_;
};

// Drives each named port of the call's instance with a number.
void driveNumbers(const peer::Call& call, peer::Reply& reply,
                  const std::map<std::string, uint64_t>& values) {
    for (uint32_t index : call.instance.drivenPorts) {
        const peer::PortDeclaration* port = call.port(index);
        auto value = port ? values.find(port->name) : values.end();
        if (value != values.end()) {
            peer::unsignedToPort(*port, value->second, reply.drive(index, port->valueBytes()));
        }
    }
}

// What the calls drive: the bench's register inputs d and e (nets, a vector and a bit) and the
// component's outputs v and s (regs in Verilog), each a function of the call's number.
uint64_t dAt(uint64_t call) {
    return (call * 37) % 256;
}
uint64_t eAt(uint64_t call) {
    return call % 2;
}
uint64_t vAt(uint64_t call) {
    return (100 + call * 3) % 256;
}
uint64_t sAt(uint64_t call) {
    return call / 2 % 2;
}

// clk rises at 5, 15, ...; q and rv register d and v on the rising edge; each falling edge shows
// what the design holds.
const char kVerilog[] = R"(
`timescale 1ns / 1ns
module dut(input clk, input [7:0] d, input e, output reg [7:0] q = 0, output reg qe = 0);
  always @(posedge clk) begin q <= d; qe <= e; end
endmodule
module src(output reg [7:0] v = 0, output reg s = 0);
endmodule
module top;
  reg clk = 0;
  wire [7:0] d, q, v;
  wire e, qe, s;
  reg [7:0] rv = 0;
  reg rs = 0;
  dut u_dut(.clk(clk), .d(d), .e(e), .q(q), .qe(qe));
  src u_src(.v(v), .s(s));
  always @(posedge clk) begin rv <= v; rs <= s; end
  always @(negedge clk)
    $display("edge %0d: d=%b e=%b q=%b qe=%b v=%b s=%b rv=%b rs=%b", $time, d, e, q, qe, v, s,
             rv, rs);
  initial begin
    repeat (12) #5 clk = ~clk;
  end
endmodule
)";

const char kVhdl[] = R"(
library ieee; use ieee.std_logic_1164.all;
entity dut is port (clk : in std_logic; d : in std_logic_vector(7 downto 0); e : in std_logic;
  q : out std_logic_vector(7 downto 0) := (others => '0'); qe : out std_logic := '0');
end entity;
architecture rtl of dut is begin
  process (clk) begin if rising_edge(clk) then q <= d; qe <= e; end if; end process;
end architecture;
library ieee; use ieee.std_logic_1164.all;
entity src is port (v : out std_logic_vector(7 downto 0); s : out std_logic);
end entity;
architecture empty of src is begin end architecture;
library ieee; use ieee.std_logic_1164.all; use std.textio.all;
entity top is end entity;
architecture a of top is
  -- Starts at 'U' and takes '0' at time 0, as the Verilog reg's initializer does: the link's
  -- first look at the clock is only its starting value.
  signal clk : std_logic;
  signal d, q, v, rv : std_logic_vector(7 downto 0) := (others => '0');
  signal e, qe, s, rs : std_logic := '0';
begin
  u_dut : entity work.dut port map (clk, d, e, q, qe);
  u_src : entity work.src port map (v, s);
  process begin
    clk <= '0';
    for i in 1 to 12 loop wait for 5 ns; clk <= not clk; end loop;
    wait;
  end process;
  process (clk) begin if rising_edge(clk) then rv <= v; rs <= s; end if; end process;
  process (clk)
    variable l : line;
  begin
    if falling_edge(clk) then
      write(l, "edge " & integer'image(now / 1 ns) & ": d=" & to_string(d) & " e=" & to_string(e)
        & " q=" & to_string(q) & " qe=" & to_string(qe) & " v=" & to_string(v) & " s="
        & to_string(s) & " rv=" & to_string(rv) & " rs=" & to_string(rs));
      writeline(output, l);
    end if;
  end process;
end architecture;
)";

std::string bits(uint64_t value, int width) {
    std::string text;
    for (int bit = width - 1; bit >= 0; --bit) {
        text += (value >> bit) & 1 ? '1' : '0';
    }
    return text;
}

std::vector<SeenCall> sorted(std::vector<SeenCall> calls) {
    std::stable_sort(calls.begin(), calls.end(), [](const SeenCall& a, const SeenCall& b) {
        return a.ns != b.ns ? a.ns < b.ns : a.nfunc < b.nfunc;
    });
    return calls;
}

std::vector<std::string> edgeLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("edge ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

class DriveTiming : public ::testing::Test {
  protected:
    // Serves the bench and the component with a fresh log and returns the link commands.
    std::string serve() {
        log = std::make_unique<CallLog>();
        std::map<std::string, peer::NFunction> functions;
        functions["bench"] = [](const peer::Call& call, peer::Reply& reply) {
            driveNumbers(call, reply, {{"d", dAt(call.callNumber)}, {"e", eAt(call.callNumber)}});
            reply.done();
        };
        functions["component"] = [](const peer::Call& call, peer::Reply& reply) {
            driveNumbers(call, reply, {{"v", vAt(call.callNumber)}, {"s", sAt(call.callNumber)}});
            reply.done();
        };
        server = peer::PeerServer::tcp(loggedOptions(functions, *log));
        const std::string socket = " -socket " + std::to_string(server->port()) + "@127.0.0.1";
        return "numekotb /top/u_dut -rising /top/clk -nfunc bench" + socket +
               "\nnumekocp /top/u_src -rising /top/clk -nfunc component" + socket + "\n";
    }
    std::unique_ptr<CallLog> log;
    std::unique_ptr<peer::PeerServer> server;
};

TEST_F(DriveTiming, OneBenchGivesTheSameCyclesInIcarusAndGhdl) {
    // Call 1 comes at time 0, call k + 1 at the k-th rising edge (5 + 10 (k - 1) ns). The edge
    // registers what the call before it drove; the falling edge after it sees the new drive.
    std::vector<std::string> expected;
    for (uint64_t k = 1; k <= 6; ++k) {
        expected.push_back("edge " + std::to_string(10 * k) + ": d=" + bits(dAt(k + 1), 8) +
                           " e=" + bits(eAt(k + 1), 1) + " q=" + bits(dAt(k), 8) +
                           " qe=" + bits(eAt(k), 1) + " v=" + bits(vAt(k + 1), 8) +
                           " s=" + bits(sAt(k + 1), 1) + " rv=" + bits(vAt(k), 8) +
                           " rs=" + bits(sAt(k), 1));
    }

    IcarusRun icarus("drive_timing");
    SimResult verilog = icarus.run(kVerilog, serve());
    ASSERT_EQ(verilog.exitCode, 0) << verilog.output;
    ASSERT_TRUE(server->waitForEndings(1, 10000)) << verilog.output;
    const std::vector<SeenCall> verilogCalls = log->calls();

    GhdlRun ghdl("drive_timing");
    SimResult vhdl = ghdl.run(kVhdl, serve());
    ASSERT_EQ(vhdl.exitCode, 0) << vhdl.output;
    ASSERT_TRUE(server->waitForEndings(1, 10000)) << vhdl.output;
    const std::vector<SeenCall> vhdlCalls = log->calls();

    EXPECT_EQ(edgeLines(verilog.output), expected) << verilog.output;
    EXPECT_EQ(edgeLines(vhdl.output), expected) << vhdl.output;
    // The calls see the same register outputs at the same times in both; the two links' calls at
    // one edge may come in either order.
    EXPECT_EQ(sorted(verilogCalls), sorted(vhdlCalls));
    EXPECT_GE(verilogCalls.size(), 12u);
}

const char kImmediate[] = R"(
`timescale 1ns / 1ns
module dut(input [7:0] d, input e, output [7:0] q);
  assign q = d;
endmodule
module follow(input [7:0] y, output reg [7:0] w = 0);
endmodule
module top;
  wire [7:0] d, q, w;
  wire e;
  dut u_dut(.d(d), .e(e), .q(q));
  follow u_follow(.y(q), .w(w));
  always @(q) $display("q=%b at %0t", q, $time);
  always @(w) $display("w=%b at %0t", w, $time);
  initial begin
    #5 $numeko({"numekotbeval /top/u_dut -nfunc bench", `SOCKET,
                "; puts \"examined [examine /top/u_dut/d] [examine /top/u_dut/e]\""});
    $display("same step: d=%b", d);
    #1 $display("at 6: d=%b e=%b q=%b w=%b", d, e, q, w);
  end
endmodule
)";

// An immediate call's writes, like a link's, land once the time step's processes have run: the
// command and the process that ran it still see the old values, the rest of the time step the new
// ones; a link woken by them writes in turn, still at the same time.
TEST_F(DriveTiming, WritesOfAnImmediateCallAndTheLinkItWakesLandInTheirTimeStep) {
    log = std::make_unique<CallLog>();
    std::map<std::string, peer::NFunction> functions;
    functions["bench"] = [](const peer::Call& call, peer::Reply& reply) {
        driveNumbers(call, reply, {{"d", 0xa5}, {"e", 1}});
        reply.done();
    };
    functions["follow"] = [](const peer::Call& call, peer::Reply& reply) {
        uint64_t y = 0;
        for (const peer::PortValue& input : call.inputs) {
            if (input.port.name == "y" && peer::portToUnsigned(input.port, input.bytes.data(), y)) {
                driveNumbers(call, reply, {{"w", y + 1}});
            }
        }
        reply.done();
    };
    server = peer::PeerServer::tcp(loggedOptions(functions, *log));
    const std::string socket = " -socket " + std::to_string(server->port()) + "@127.0.0.1";
    IcarusRun run("drive_timing_immediate");
    SimResult result =
        run.run("`define SOCKET \"" + socket + "\"\n" + kImmediate,
                "numekocp /top/u_follow -sensitivity /top/q -nfunc follow" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> lines = {
        "examined zzzzzzzz z",
        "same step: d=zzzzzzzz",
        "q=10100101 at 5",
        "w=10100110 at 5",
        "at 6: d=10100101 e=1 q=10100101 w=10100110",
    };
    size_t from = 0;
    for (const std::string& line : lines) {
        const size_t at = result.output.find(line + "\n", from);
        ASSERT_NE(at, std::string::npos) << line << "\n" << result.output;
        from = at;
    }
    std::vector<std::string> calls;
    for (const SeenCall& call : log->calls()) {
        calls.push_back(call.nfunc + "@" + std::to_string(call.ns));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"follow@0", "bench@5", "follow@5"}));
}

}  // namespace

}  // namespace numeko
