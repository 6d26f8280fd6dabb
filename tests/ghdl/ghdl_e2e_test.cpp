// End to end in GHDL: VHDL designs run with numeko_ghdl.vpi against the server peer in this
// process, over TCP on the loopback address and over the shared pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ghdl_run.h"
#include "logged_functions.h"
#include "peer/transport_server.h"

namespace numeko {

namespace {

const char kPipeName[] = "C249D941-A976-95b1-A59A-FCEB72253D92";
const int64_t kNs = 1000000;  // GHDL's ticks are femtoseconds
const char kLogic[] = "UX01ZWLH-";

// One call as the server saw it: each input as text (std_logic as its characters, integers in
// decimal, 8-bit enumerations as the position in decimal).
struct SeenCall {
    std::string nfunc;
    int64_t time;
    std::string text;
    std::map<std::string, std::string> inputs;
    std::map<std::string, peer::PortDeclaration> ports;
};

int32_t wordOf(const std::vector<uint8_t>& bytes) {
    int32_t word = 0;
    std::memcpy(&word, bytes.data(), std::min(bytes.size(), sizeof word));
    return word;
}

std::string textOf(const peer::PortValue& value) {
    if (value.port.elementSize == 4) {
        return std::to_string(wordOf(value.bytes));
    }
    if (value.port.literals.size() == 9 || value.port.length == 9 || value.port.kind == 0 ||
        value.port.elementCount > 1 || value.port.literals.empty()) {
        std::string text;
        for (uint8_t byte : value.bytes) {
            text += byte < 9 ? kLogic[byte] : '?';
        }
        return text;
    }
    return std::to_string(value.bytes.at(0));
}

class CallLog {
  public:
    void add(const peer::Call& call) {
        SeenCall seen{call.nfuncName(), call.time, call.withText ? call.text : "", {}, {}};
        for (const peer::PortValue& input : call.inputs) {
            seen.inputs[input.port.name] = textOf(input);
        }
        for (const auto& entry : call.ports) {
            seen.ports[entry.second.declaration.name] = entry.second.declaration;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(seen);
    }
    std::vector<SeenCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    bool waitForCalls(size_t count, int milliseconds) const {
        for (int waited = 0; waited < milliseconds; waited += 10) {
            if (calls().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<int64_t> times(const std::string& nfunc) const {
        std::vector<int64_t> found;
        for (const SeenCall& call : calls()) {
            if (call.nfunc == nfunc) {
                found.push_back(call.time / kNs);
            }
        }
        return found;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<SeenCall> calls_;
};

const peer::PortDeclaration* drivenPort(const peer::Call& call, const std::string& name) {
    for (uint32_t index : call.instance.drivenPorts) {
        const peer::PortDeclaration* port = call.port(index);
        if (port && port->name == name) {
            return port;
        }
    }
    ADD_FAILURE() << "no driven port " << name;
    return nullptr;
}

// Drives std_logic characters, left to right.
void driveLogic(const peer::Call& call, peer::Reply& reply, const std::string& name,
                const std::string& characters) {
    if (const peer::PortDeclaration* port = drivenPort(call, name)) {
        std::vector<uint8_t> bytes;
        for (char c : characters) {
            bytes.push_back(uint8_t(std::strchr(kLogic, c) - kLogic));
        }
        reply.drive(port->index, bytes.data(), bytes.size());
    }
}

void driveWord(const peer::Call& call, peer::Reply& reply, const std::string& name, int32_t word) {
    if (const peer::PortDeclaration* port = drivenPort(call, name)) {
        uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        reply.drive(port->index, bytes, port->elementSize == 4 ? 4 : 1);
    }
}

enum class Transport { kTcp, kPipe };

class GhdlTest : public ::testing::TestWithParam<Transport> {
  protected:
    // A server with the given n-functions, each of which is logged; socket is the link option.
    void serve(const std::map<std::string, peer::NFunction>& functions) {
        peer::PeerServerOptions options = loggedOptions(functions, log);
        if (GetParam() == Transport::kPipe) {
            server = peer::PeerServer::pipe(kPipeName, std::move(options));
        } else {
            server = peer::PeerServer::tcp(std::move(options));
            socket = " -socket " + std::to_string(server->port()) + "@127.0.0.1";
        }
    }
    std::unique_ptr<peer::PeerServer> server;
    std::string socket;
    CallLog log;
};

const char kCopies[] = R"(
package states is type state_t is (idle, busy, done); end package;
library ieee; use ieee.std_logic_1164.all; use ieee.numeric_std.all; use work.states.all;
entity dut is port (st : in state_t; qst : out state_t; bv : in bit_vector(3 downto 0);
  qbv : out bit_vector(3 downto 0); bo : in boolean; qbo : out boolean; nat : in natural;
  qnat : out natural;
  a : in std_logic; v8 : in std_logic_vector(7 downto 0); v40 : in std_logic_vector(0 to 39);
  u4 : in unsigned(3 downto 0); n : in integer; c : in character; b : in bit;
  qa : out std_ulogic; q8 : out std_logic_vector(7 downto 0); q40 : out std_logic_vector(0 to 39);
  s4 : out signed(3 downto 0); m : out integer; qc : out character; qb : out bit);
end entity;
architecture rtl of dut is
begin
  qst <= st; qbv <= bv; qbo <= bo; qnat <= nat; qa <= a; q8 <= v8; q40 <= v40; s4 <= signed(u4); m <= n; qc <= c; qb <= b;
end architecture;
library ieee; use ieee.std_logic_1164.all; use ieee.numeric_std.all; use work.states.all;
entity top is end entity;
architecture a of top is
  signal st, qst : state_t; signal a, qa : std_logic; signal v8, q8 : std_logic_vector(7 downto 0);
  signal v40, q40 : std_logic_vector(0 to 39); signal u4 : unsigned(3 downto 0);
  signal s4 : signed(3 downto 0); signal n, m : integer; signal c, qc : character;
  signal b, qb : bit; signal bv, qbv : bit_vector(3 downto 0); signal bo, qbo : boolean;
  signal nat, qnat : natural;
begin
  u_dut : entity work.dut port map (st, qst, bv, qbv, bo, qbo, nat, qnat, a, v8, v40, u4, n, c, b, qa, q8, q40, s4, m, qc, qb);
  process begin
    wait for 95 ns;
    report "at 95: q8=" & to_string(q8) & " m=" & integer'image(m) & " qc=" & integer'image(character'pos(qc)) & " qst=" & state_t'image(qst);
    wait;
  end process;
end architecture;
)";

// What the n-function drives at its k-th call and reads back, through the design, at k + 1:
// every std_logic value in every position, integers to their bounds, characters to theirs.
struct Drive {
    std::string a, v8, v40, u4;
    int32_t n;
    int32_t c;
    std::string b;
    int32_t st;
    std::string bv, bo;
    int32_t nat;
};

TEST_P(GhdlTest, ValueKindsAndNineStdLogicValuesBothWays) {
    const std::string nine = kLogic;
    std::vector<Drive> drives;
    for (size_t k = 0; k < 9; ++k) {
        std::string rotated = nine.substr(k) + nine.substr(0, k);
        // The rotation four times over and the start of a fifth.
        std::string repeated;
        for (int copy = 0; copy < 4; ++copy) {
            repeated += rotated;
        }
        repeated += rotated.substr(0, 4);
        drives.push_back({std::string(1, nine[k]), rotated.substr(0, 8), repeated,
                          rotated.substr(1, 4), k % 2 ? INT_MIN + int32_t(k) : INT_MAX - int32_t(k),
                          int32_t(k * 31), k % 2 ? "1" : "0", int32_t(k % 3),
                          k % 2 ? "1H0L" : "0110", k % 2 ? "H" : "0", int32_t(k * 1000)});
    }
    serve({{"u_dut", [&](const peer::Call& call, peer::Reply& reply) {
                size_t k = size_t(call.callNumber - 1);
                if (k < drives.size()) {
                    driveLogic(call, reply, "a", drives[k].a);
                    driveLogic(call, reply, "v8", drives[k].v8);
                    driveLogic(call, reply, "v40", drives[k].v40);
                    driveLogic(call, reply, "u4", drives[k].u4);
                    driveWord(call, reply, "n", drives[k].n);
                    driveWord(call, reply, "c", drives[k].c);
                    driveLogic(call, reply, "b", drives[k].b);
                    driveWord(call, reply, "st", drives[k].st);
                    driveLogic(call, reply, "bv", drives[k].bv);
                    driveLogic(call, reply, "bo", drives[k].bo);
                    driveWord(call, reply, "nat", drives[k].nat);
                }
                reply.done();
            }}});
    GhdlRun run(GetParam() == Transport::kPipe ? "values_pipe" : "values_tcp");
    GhdlResult result = run.run(
        kCopies, "numekotb /top/u_dut 10 ns 20 ns 30 ns 40 ns 50 ns 60 ns 70 ns 80 ns 90 ns" +
                     socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "NK"), 0) << result.output;
    std::vector<SeenCall> calls = log.calls();
    ASSERT_EQ(calls.size(), 10u) << result.output;
    EXPECT_EQ(log.times("u_dut"), (std::vector<int64_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    for (size_t k = 1; k < calls.size(); ++k) {
        SCOPED_TRACE(k);
        const Drive& sent = drives[k - 1];
        EXPECT_EQ(calls[k].inputs["qa"], sent.a);
        EXPECT_EQ(calls[k].inputs["q8"], sent.v8);
        EXPECT_EQ(calls[k].inputs["q40"], sent.v40);
        EXPECT_EQ(calls[k].inputs["s4"], sent.u4);
        EXPECT_EQ(calls[k].inputs["m"], std::to_string(sent.n));
        EXPECT_EQ(calls[k].inputs["qc"], std::to_string(sent.c));
        // bit reads as std_logic: GHDL cannot tell the two apart.
        EXPECT_EQ(calls[k].inputs["qb"], sent.b);
        // An enumeration carries its positions; GHDL gives no literal names.
        EXPECT_EQ(calls[k].inputs["qst"], std::to_string(sent.st));
        // bit_vector and boolean too; a weak 'H' or 'L' drives its strong value.
        EXPECT_EQ(calls[k].inputs["qbv"], k % 2 ? "0110" : "1100");
        EXPECT_EQ(calls[k].inputs["qbo"], k % 2 ? "0" : "1");
        EXPECT_EQ(calls[k].inputs["qnat"], std::to_string(sent.nat));
        EXPECT_EQ(calls[k].inputs.count("a"), 0u);  // inputs are driven, not sent
    }
    // The declarations as the server got them.
    const std::map<std::string, peer::PortDeclaration>& ports = calls.back().ports;
    EXPECT_EQ(ports.at("q40").dimensions, std::vector<uint32_t>{40});
    EXPECT_EQ(ports.at("qc").literals.size(), 256u);
    EXPECT_EQ(ports.at("qc").literals.at('A'), "'A'");
    EXPECT_EQ(ports.at("m").left, INT_MIN);
    EXPECT_EQ(ports.at("m").right, INT_MAX);
    EXPECT_NE(result.output.find("at 95: q8=" + drives[8].v8 + " m=" + std::to_string(drives[8].n) +
                                 " qc=" + std::to_string(drives[8].c) + " qst=done"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

const char kAdder[] = R"(
library ieee; use ieee.std_logic_1164.all;
entity add is port (a : in std_logic_vector(3 downto 0); b : in integer; sum : out integer);
end entity;
architecture empty of add is begin end architecture;
library ieee; use ieee.std_logic_1164.all;
entity top is end entity;
architecture a of top is
  signal a : std_logic_vector(3 downto 0) := "0001"; signal b, sum : integer := 0;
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

// A component link: the entity's architecture is empty and the n-function is its behaviour.
TEST_P(GhdlTest, ComponentLinkDrivesTheOutputsOfAnEmptyArchitecture) {
    peer::PeerServerOptions reference;
    reference.functions = peer::referenceNFunctions();
    serve({{"adder", reference.functions.at("adder")}});
    GhdlRun run(GetParam() == Transport::kPipe ? "component_pipe" : "component_tcp");
    GhdlResult result = run.run(
        kAdder, "numekocp /top/u_add -sensitivity /top/a,/top/b -nfunc adder" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(log.times("adder"), (std::vector<int64_t>{0, 10, 20})) << result.output;
    EXPECT_NE(result.output.find("sum=108"), std::string::npos) << result.output;
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

const char kTriggers[] = R"(
library ieee; use ieee.std_logic_1164.all;
entity dut is port (d : in std_logic; q : out std_logic); end entity;
architecture rtl of dut is begin q <= d; end architecture;
library ieee; use ieee.std_logic_1164.all;
entity top is end entity;
architecture a of top is
  signal clk, d, q1, q2, q3, q4, q5, q6 : std_logic := '0'; signal level : std_logic := '0';
begin
  u_time : entity work.dut port map (level, q1);
  u_rise : entity work.dut port map (level, q2);
  u_fall : entity work.dut port map (level, q3);
  u_sens : entity work.dut port map (level, q4);
  u_next : entity work.dut port map (level, q5);
  u_relink : entity work.dut port map (level, q6);
  -- Edges: rising at 10, falling at 20, through X at 30/40 (neither), rising at 50.
  process begin
    wait for 10 ns; clk <= '1'; wait for 10 ns; clk <= '0'; wait for 10 ns; clk <= 'X';
    wait for 10 ns; clk <= '1'; wait for 10 ns; clk <= '0'; wait for 5 ns; clk <= '1';
    wait for 5 ns; d <= '1'; wait for 7 ns; d <= '0';
    wait for 200 ns; wait;
  end process;
end architecture;
)";

// Explicit times with repeat and cancel, clean edges only, sensitivity, and times the server
// asks for, each on an instance of its own.
TEST_P(GhdlTest, TimesEdgesSensitivityAndRequestedTimes) {
    std::map<std::string, peer::NFunction> functions;
    for (const char* name : {"u_time", "u_rise", "u_fall", "u_sens", "u_relink"}) {
        functions[name] = [](const peer::Call&, peer::Reply& reply) { reply.done(); };
    }
    functions["u_next"] = [](const peer::Call& call, peer::Reply& reply) {
        if (call.time < 100 * kNs) {
            reply.next(call.time + 33 * kNs);
        } else {
            reply.done();
        }
    };
    serve(functions);
    GhdlRun run(GetParam() == Transport::kPipe ? "triggers_pipe" : "triggers_tcp");
    GhdlResult result =
        run.run(kTriggers, "numekotb /top/u_time 10 ns 20 ns -repeat 50 ns -cancel 120 ns" +
                               socket + "\nnumekotb /top/u_rise -rising /top/clk" + socket +
                               "\nnumekotb /top/u_fall -falling /top/clk" + socket +
                               "\nnumekotb /top/u_sens -sensitivity top/d" + socket +
                               "\nnumekotb Top.U_Next" + socket +
                               // Linked again before time moves: the first link's pending
                               // wake-ups, which GHDL cannot remove, must call nothing.
                               "\nnumekotb /top/u_relink 30 ns" + socket +
                               "\nnumekotb /top/u_relink 40 ns" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "NK"), 0) << result.output;
    EXPECT_EQ(log.times("u_time"), (std::vector<int64_t>{0, 10, 20, 60, 70, 110, 120}));
    // The first change after the link only records the clock's value: the edge at 10 calls
    // nothing, and the one through X at 40 is no edge.
    EXPECT_EQ(log.times("u_rise"), (std::vector<int64_t>{0, 55}));
    EXPECT_EQ(log.times("u_fall"), (std::vector<int64_t>{0, 20, 50}));
    EXPECT_EQ(log.times("u_sens"), (std::vector<int64_t>{0, 60, 67}));
    EXPECT_EQ(log.times("u_next"), (std::vector<int64_t>{0, 33, 66, 99, 132}));
    EXPECT_EQ(log.times("u_relink"), (std::vector<int64_t>{0, 40}));
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

const char kQuiet[] = R"(
library ieee; use ieee.std_logic_1164.all;
entity leaf is port (x : in std_logic_vector(1 downto 0); r : in real; s : in string(1 to 2);
                     y : out std_logic_vector(1 downto 0) := "10"); end entity;
architecture rtl of leaf is begin y <= x; end architecture;
library ieee; use ieee.std_logic_1164.all;
entity mid is end entity;
architecture a of mid is
  signal x, y : std_logic_vector(1 downto 0) := "10"; signal r : real; signal s : string(1 to 2);
begin
  u_leaf : entity work.leaf port map (x, r, s, y);
end architecture;
entity top is end entity;
architecture a of top is
  signal tick : bit;
begin
  u_mid : entity work.mid;
  tick <= not tick after 10 ns when now < 100 ms;
end architecture;
)";

// Commands from the server out of band run in the simulation: an immediate call of a nested
// instance by its slashed path, examine and now. Ports GHDL cannot reach (real, string) are
// simply absent and the rest of the instance links.
TEST_P(GhdlTest, OutOfBandCommandsAndImmediateCallsRunMidSimulation) {
    serve({{"u_leaf", [](const peer::Call&, peer::Reply& reply) { reply.done(); }}});
    std::thread sender([this] {
        try {
            // After the first call the library's out-of-band endpoint exists on either transport.
            ASSERT_TRUE(log.waitForCalls(1, 30000) && server->waitForClient(20000));
            // One command that ends the run, so that it cannot find the simulation over.
            server->sendCommand(
                "puts \"out-of-band at [now] y=[examine /top/u_mid/u_leaf/y]\"\n"
                "numekotbeval /top/u_mid/u_leaf -nfunc probe" +
                socket + "\nfinish");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "out-of-band command: " << e.what();
        }
    });
    GhdlRun run(GetParam() == Transport::kPipe ? "outofband_pipe" : "outofband_tcp");
    GhdlResult result = run.run(kQuiet, "numekotb /TOP/U_MID/U_LEAF" + socket + "\n");
    sender.join();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "out-of-band at "), 1) << result.output;
    EXPECT_EQ(countLines(result.output, "y=10"), 1) << result.output;
    std::vector<SeenCall> calls = log.calls();
    ASSERT_EQ(calls.size(), 2u) << result.output;
    EXPECT_EQ(calls[1].text, "probe");
    EXPECT_EQ(calls[1].inputs["y"], "10");
    EXPECT_EQ(calls[0].ports.count("r") + calls[0].ports.count("s"), 0u);
    EXPECT_EQ(calls[0].ports.count("x"), 1u);
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

// Names the design does not have, or edge signals that are no single logic bit, are refused with
// the library's messages, whatever spelling of a path GHDL is given.
TEST(GhdlNames, WrongNamesAreRefusedWithTheLibrarysMessages) {
    struct Case {
        std::string command;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"numekotb /top/nowhere -nfunc f",
         "NKerr - Entity '/top/nowhere' was not found in the loaded model"},
        {"numekotb top.u_dut -rising /top/nosig",
         "NKerr - Rising-edge signal '/top/nosig' was not found in the loaded model"},
        {"numekotb /top/u_dut -falling /top/v8",
         "NKerr - Falling-edge signals are limited to scalar logic signals: /top/v8"},
        {"numekotb /top/u_dut -rising top.n",
         "NKerr - Rising-edge signals are limited to scalar logic signals: top.n"},
        {"numekotb /top/u_dut -rising /top/u_dut",
         "NKerr - Rising-edge signal '/top/u_dut' was not found in the loaded model"},
        {"numekotbeval /top/none", "NKerr - Entity '/top/none' was not found in the loaded model"},
        {"numekotb /top/v8", "NKerr - Entity '/top/v8' was not found in the loaded model"},
        {"numekotbeval /top/u_dut/a",
         "NKerr - Entity '/top/u_dut/a' was not found in the loaded model"},
    };
    std::string script;
    for (const Case& c : cases) {
        script += c.command + "\n";
    }
    GhdlRun run("names");
    GhdlResult result = run.run(kCopies, script);
    ASSERT_EQ(result.exitCode, 1) << result.output;
    for (const Case& c : cases) {
        EXPECT_EQ(countLines(result.output, c.message), 1) << c.command << "\n" << result.output;
        // And once more in the summary, after the command.
        EXPECT_EQ(countLines(result.output, c.command + ": " + c.message.substr(8)), 1)
            << result.output;
    }
    EXPECT_EQ(countLines(result.output, "numeko: 8 failures in this run"), 1) << result.output;
}

const char kRunStatus[] = R"(
entity dut is port (a : in bit; q : out bit); end entity;
architecture e of dut is begin end architecture;
entity top is end entity;
architecture a of top is
  signal clk, q : bit;
begin
  u_dut : entity work.dut port map (clk, q);
  clk <= not clk after 5 ns when now < 50 ns;
  process begin
    report "design starts";
    wait for 60 ns;
    report "design ends";
    @END@
    wait;
  end process;
end architecture;
)";

// The design above with end as its process's last statement.
std::string runStatusDesign(const std::string& end) {
    std::string design = kRunStatus;
    return design.replace(design.find("@END@"), 5, end);
}

// A run in which a link command fails ends with a failure status and a summary naming each
// failure, after the design's own end and with its waveform whole; a start script that fails ends
// the run before the design starts. The variable restores the former status of 0.
TEST(GhdlRunStatus, FailedCommandsAndScriptsFailTheRun) {
    const std::string summary =
        "numeko: 1 failure in this run, so the run ends with a failure "
        "status:\nnumeko:   at 0 fs: ";
    const std::string misspelled =
        "numekotb /top/u_dutt -nfunc f: Entity '/top/u_dutt' was not found in the loaded model\n";
    struct Case {
        const char* what;
        std::string script;   // empty: none written
        std::string options;  // for the run
        std::string environment;
        int exitCode;
        bool designRuns;
        std::vector<std::string> printed;  // each in the output
        std::string end;                   // the design's last statement
    };
    const std::vector<Case> cases = {
        {"misspelled instance",
         "catch {numekotb /top/u_dutt -nfunc f}\nputs \"failures [numeko_failures]\"\n",
         "--vcd=wave.vcd",
         "",
         1,
         true,
         {"failures 1\n", "(report note): design ends\n" + summary + misspelled},
         ""},
        {"the former status on request",
         "numekotb /top/u_dutt -nfunc f\n",
         "--vcd=wave.vcd",
         "NUMEKO_FAILURES_EXIT_ZERO=1",
         0,
         true,
         {"numeko: 1 failure in this run; NUMEKO_FAILURES_EXIT_ZERO is set, so the exit status is "
          "left alone:\nnumeko:   at 0 fs: " +
          misspelled},
         ""},
        {"unreadable start script",
         "",
         "+numeko+script=missing.tcl",
         "",
         1,
         false,
         {"numeko script: couldn't read file \"missing.tcl\": no such file or directory\n"
          "numeko: the start script failed, so the run ends before it starts\n" +
          summary +
          "+numeko+script=missing.tcl: couldn't read file \"missing.tcl\": no such file or "
          "directory\n"},
         ""},
        {"a Tcl error stops the script and the run",
         "puts before\nno_such_command\nputs after\n",
         "",
         "",
         1,
         false,
         {"before\nnumeko script: invalid command name \"no_such_command\"\n"},
         ""},
        // The design's own failure status stays, and Tcl's buffered text is not lost.
        {"the design's status and unfinished lines kept",
         "puts -nonewline unfinished\nnumekotb /top/u_dutt -nfunc f\n",
         "",
         "",
         3,
         true,
         {"unfinished", "numeko: 1 failure in this run"},
         "std.env.finish(3);"},
        {"no failure, no summary",
         "puts \"failures [numeko_failures]\"\n",
         "",
         "",
         0,
         true,
         {"failures 0\n"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GhdlRun run("run_status");
        run.environment = c.environment;
        GhdlResult result = run.run(runStatusDesign(c.end), c.script, c.options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        for (const std::string& text : c.printed) {
            EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
        }
        EXPECT_EQ(countLines(result.output, "design ends"), c.designRuns ? 1 : 0) << result.output;
        EXPECT_EQ(countLines(result.output, "design starts"), c.designRuns ? 1 : 0)
            << result.output;
        if (c.options == "--vcd=wave.vcd") {
            // The waveform reaches the end of the run: the clock's last change at 50 ns.
            std::ifstream vcd(run.dir() + "/wave.vcd");
            std::string wave((std::istreambuf_iterator<char>(vcd)),
                             std::istreambuf_iterator<char>());
            EXPECT_NE(wave.find("#50000000\n"), std::string::npos) << wave;
        }
    }
}

// A server that goes away mid-run ends the link; the run goes on to its end, then fails with the
// link named.
TEST_P(GhdlTest, ADeadServerEndsTheLinkAndFailsTheRun) {
    serve({{"dies", [](const peer::Call& call, peer::Reply& reply) {
                reply.done();
                if (call.callNumber == 2) {
                    reply.closeAfter = 0;
                }
            }}});
    GhdlRun run(GetParam() == Transport::kPipe ? "dead_server_pipe" : "dead_server_tcp");
    GhdlResult result = run.run(
        runStatusDesign(""), "numekotb /top/u_dut 10 ns 20 ns 30 ns -nfunc dies" + socket + "\n");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const size_t ended = result.output.find("NKwarn - Link of /top/u_dut ended: ");
    const size_t designEnd = result.output.find("design ends");
    const size_t summary = result.output.find(
        "numeko: 1 failure in this run, so the run ends with a failure status:\n"
        "numeko:   at 10 ns: link of /top/u_dut ended: ");
    EXPECT_NE(ended, std::string::npos) << result.output;
    EXPECT_NE(designEnd, std::string::npos) << result.output;
    EXPECT_NE(summary, std::string::npos) << result.output;
    EXPECT_GT(summary, designEnd) << result.output;
    EXPECT_EQ(log.times("dies"), (std::vector<int64_t>{0, 10}));
}

INSTANTIATE_TEST_SUITE_P(Transports, GhdlTest, ::testing::Values(Transport::kTcp, Transport::kPipe),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::kTcp ? "Tcp" : "Pipe";
                         });

}  // namespace

}  // namespace numeko
