// End to end on Icarus Verilog: designs run in vvp with numeko.vpi against the server peer in this
// process, over TCP on the loopback address and over the shared pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "icarus_run.h"
#include "logged_functions.h"
#include "peer/transport_server.h"

namespace numeko {

namespace {

// One call as the server saw it: the inputs by port name as "01zx" text.
struct SeenCall {
    std::string nfunc;
    int64_t time;
    std::map<std::string, std::string> inputs;
};

std::string bitsOf(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        text += byte < 4 ? "01zx"[byte] : '?';
    }
    return text;
}

std::vector<uint8_t> bytesOf(const std::string& bits) {
    std::vector<uint8_t> bytes;
    for (char c : bits) {
        bytes.push_back(c == '1' ? 1 : c == 'z' ? 2 : c == 'x' ? 3 : 0);
    }
    return bytes;
}

class CallLog {
  public:
    void add(const peer::Call& call) {
        SeenCall seen{call.nfuncName(), call.time, {}};
        for (const peer::PortValue& input : call.inputs) {
            seen.inputs[input.port.name] = bitsOf(input.bytes);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(seen);
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
    std::vector<SeenCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<int64_t> times(const std::string& nfunc) const {
        std::vector<int64_t> found;
        for (const SeenCall& call : calls()) {
            if (call.nfunc == nfunc) {
                found.push_back(call.time);
            }
        }
        return found;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<SeenCall> calls_;
};

// Drives a port of the call's instance by name; the bits are most significant first.
void drive(const peer::Call& call, peer::Reply& reply, const std::string& name,
           const std::string& bits) {
    for (uint32_t index : call.instance.drivenPorts) {
        const peer::PortDeclaration* port = call.port(index);
        if (port && port->name == name) {
            std::vector<uint8_t> bytes = bytesOf(bits);
            reply.drive(index, bytes.data(), bytes.size());
            return;
        }
    }
    ADD_FAILURE() << "no driven port " << name;
}

class IcarusTest : public ::testing::Test {
  protected:
    // A server on a free loopback port with the given n-functions, each of which is logged.
    void serve(const std::map<std::string, peer::NFunction>& functions) {
        peer::PeerServerOptions options = loggedOptions(functions, log);
        server = peer::PeerServer::tcp(std::move(options));
        socket = " -socket " + std::to_string(server->port()) + "@127.0.0.1";
    }
    std::unique_ptr<peer::PeerServer> server;
    std::string socket;
    CallLog log;
};

peer::NFunction done() {
    return [](const peer::Call&, peer::Reply& reply) { reply.done(); };
}

const char kWidths[] = R"(
`timescale 1ns / 1ns
module dut(input a1, input [7:0] a8, input [39:0] a40,
           output q1, output [7:0] q8, output [39:0] q40, inout [7:0] io8);
  assign q1 = a1;
  assign q8 = a8;
  assign q40 = a40;
endmodule
module top;
  wire a1, q1;
  wire [7:0] a8, q8, io8;
  wire [39:0] a40, q40;
  dut u_dut(.a1(a1), .a8(a8), .a40(a40), .q1(q1), .q8(q8), .q40(q40), .io8(io8));
  initial #35 $display("at 35: a8=%b q40=%b io8=%b", a8, q40, io8);
endmodule
)";

TEST_F(IcarusTest, PortsOfEveryWidthCarryXAndZBothWays) {
    // What the n-function drives at its k-th call (and reads back, through the design, at k+1).
    struct Drive {
        std::string a1, a8, a40, io8;
    };
    const std::vector<Drive> drives = {
        {"1", "10zx10zx", "x" + std::string(6, '0') + "1" + std::string(31, 'z') + "1", "zz01zz10"},
        {"z", "00000001", std::string(39, '0') + "x", "11110000"},
        {"x", "zzzzzzzz", std::string(40, '1'), "xxxxxxxx"},
        {"0", "11111111", "1" + std::string(39, '0'), "0z0z0z0z"},
    };
    serve({{"u_dut", [&](const peer::Call& call, peer::Reply& reply) {
                size_t k = size_t(call.callNumber - 1);
                if (k < drives.size()) {
                    drive(call, reply, "a1", drives[k].a1);
                    drive(call, reply, "a8", drives[k].a8);
                    drive(call, reply, "a40", drives[k].a40);
                    drive(call, reply, "io8", drives[k].io8);
                }
                reply.done();
            }}});
    IcarusRun run("widths");
    IcarusResult result = run.run(kWidths, "numekotb /top/u_dut 10ns 20ns 30ns" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "NKerr"), 0) << result.output;
    std::vector<SeenCall> calls = log.calls();
    ASSERT_EQ(calls.size(), 4u) << result.output;
    EXPECT_EQ(log.times("u_dut"), (std::vector<int64_t>{0, 10, 20, 30}));
    for (size_t k = 1; k < calls.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(calls[k].inputs["q1"], drives[k - 1].a1);
        EXPECT_EQ(calls[k].inputs["q8"], drives[k - 1].a8);
        EXPECT_EQ(calls[k].inputs["q40"], drives[k - 1].a40);
        EXPECT_EQ(calls[k].inputs["io8"], drives[k - 1].io8);
        EXPECT_EQ(calls[k].inputs.count("a8"), 0u);  // inputs are driven, not sent
    }
    // Driven inputs hold with no other driver, and the design saw the last values.
    EXPECT_NE(
        result.output.find("at 35: a8=11111111 q40=1" + std::string(39, '0') + " io8=0z0z0z0z"),
        std::string::npos)
        << result.output;
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

const char kEdges[] = R"(
`timescale 1ns / 1ns
module dut(input clk, input [3:0] d, output reg [3:0] q);
endmodule
module top;
  reg clk = 0;
  reg [3:0] d = 4'b0011;
  wire [3:0] q;
  wire [3:0] q2;
  dut u_a(.clk(clk), .d(d), .q(q));
  dut u_b(.clk(clk), .d(d), .q(q2));
  // Edges: 0->1 at 10 (rising), 1->0 at 20 (falling), 0->x->1 at 30/40 (neither), 1->z->0
  // at 50/60 (neither), 0->1 at 70 (rising), 1->0 at 80 (falling); after nonumekotb at 90,
  // more at 100 and 110.
  initial begin
    #10 clk = 1; #10 clk = 0; #10 clk = 1'bx; #10 clk = 1; #10 clk = 1'bz; #10 clk = 0;
    #10 clk = 1; #10 clk = 0;
    #10 $numeko("nonumekotb");
    #10 clk = 1; #10 clk = 0;
    #10 $display("q=%b", q);
  end
endmodule
)";

TEST_F(IcarusTest, EdgesAreCleanZeroOneChangesOnly) {
    serve({{"up", done()}, {"down", done()}});
    IcarusRun run("edges");
    IcarusResult result =
        run.run(kEdges, "numekocp /top/u_a -rising /top/clk -nfunc up" + socket +
                            "\nnumekocp top.u_b -falling top.clk -nfunc down" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Time 0 is each link's first call (the watchers' first look, at the initial value, never
    // counts); the changes through x and z are no edges, and nothing fires after nonumekotb.
    EXPECT_EQ(log.times("up"), (std::vector<int64_t>{0, 10, 70}));
    EXPECT_EQ(log.times("down"), (std::vector<int64_t>{0, 20, 80}));
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

}  // namespace

namespace {

const char kTriggers[] = R"(
`timescale 1ns / 1ns
module dut(input [7:0] a, output [7:0] q);
endmodule
module top;
  reg [7:0] a = 0;
  wire [7:0] q1, q2;
  dut u_s(.a(a), .q(q1));
  dut u_t(.a(a), .q(q2));
  initial begin
    a = 3;  // a change at time 0 never calls
    #15 a = 1;
    #10 a = 2;
    #40 $finish;
  end
endmodule
)";

TEST_F(IcarusTest, SensitivityAndServerRequestedTimes) {
    serve({{"sens", done()}, {"tick", [](const peer::Call& call, peer::Reply& reply) {
                                  if (call.time < 28) {
                                      reply.next(call.time + 7);
                                  } else {
                                      reply.done();
                                  }
                              }}});
    IcarusRun run("triggers");
    IcarusResult result =
        run.run(kTriggers, "numekocp /top/u_s -sensitivity /top/a -nfunc sens" + socket +
                               "\nnumekotb /top/u_t -nfunc tick" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(log.times("sens"), (std::vector<int64_t>{0, 15, 25}));
    EXPECT_EQ(log.times("tick"), (std::vector<int64_t>{0, 7, 14, 21, 28}));
    std::vector<SeenCall> calls = log.calls();
    for (const SeenCall& call : calls) {
        if (call.nfunc == "sens" && call.time == 25) {
            EXPECT_EQ(call.inputs.at("a"), "00000010");
        }
    }
}

const char kImmediate[] = R"(
`timescale 1ns / 1ns
module leaf(input [3:0] d, output [3:0] q);
  assign q = ~d;
endmodule
module mid(input [3:0] d, output [3:0] q);
  leaf u_leaf(.d(d), .q(q));
endmodule
module top;
  wire [3:0] d, q;
  mid u_dut(.d(d), .q(q));
  initial begin
    #5 $numeko({"numekotbeval /top/u_dut/u_leaf -nfunc leaf", `SOCKET});
    #1 $display("at 6: d=%b q=%b", u_dut.u_leaf.d, u_dut.u_leaf.q);
    $numeko("numekotbeval /top/nowhere");
  end
endmodule
)";

TEST_F(IcarusTest, ImmediateCallReachesANestedInstanceByItsSlashedPath) {
    serve({{"leaf", [](const peer::Call& call, peer::Reply& reply) {
                drive(call, reply, "d", "1010");
                reply.done();
            }}});
    IcarusRun run("immediate");
    std::string design = "`define SOCKET \"" + socket + "\"\n" + kImmediate;
    IcarusResult result = run.run(design, "");
    // The call of /top/nowhere fails the run, and the summary names it alone.
    ASSERT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(log.times("leaf"), (std::vector<int64_t>{5}));
    EXPECT_NE(result.output.find("at 6: d=1010 q=0101"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("NKerr - Entity '/top/nowhere' was not found in the loaded model"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("numeko: 1 failure in this run, so the run ends with a failure "
                                 "status:\nnumeko:   at 6 ns: numekotbeval /top/nowhere: Entity "
                                 "'/top/nowhere' was not found in the loaded model\n"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

// The same call with the path as Verilog writes it: the options after it still count (the name
// used to end at the first ".", calling top's n-function over the shared pipe).
TEST_F(IcarusTest, ImmediateCallReachesANestedInstanceByItsDottedPath) {
    serve({{"leaf", [](const peer::Call& call, peer::Reply& reply) {
                drive(call, reply, "d", "1010");
                reply.done();
            }}});
    IcarusRun run("immediate_dotted");
    std::string design = "`define SOCKET \"" + socket + "\"\n" + kImmediate;
    const std::string slashed = "/top/u_dut/u_leaf";
    design.replace(design.find(slashed), slashed.size(), "top.u_dut.u_leaf");
    IcarusResult result = run.run(design, "");
    ASSERT_EQ(result.exitCode, 1) << result.output;  // the call of /top/nowhere
    EXPECT_EQ(countLines(result.output, "numeko:   "), 1) << result.output;
    EXPECT_EQ(log.times("leaf"), (std::vector<int64_t>{5}));
    EXPECT_NE(result.output.find("at 6: d=1010 q=0101"), std::string::npos) << result.output;
}

const char kNested[] = R"(
`timescale 1ns / 1ns
module comp(input [7:0] x, output reg [7:0] y, output reg [7:0] z);
endmodule
module watch(input [7:0] y, output [7:0] w);
endmodule
module top;
  reg [7:0] x = 0;
  wire [7:0] y, z, w;
  comp u_c(.x(x), .y(y), .z(z));
  watch u_w(.y(y), .w(w));
  initial begin
    #10 x = 5;
    #10 x = 7;
    #1 $display("at 21: y=%d z=%d", y, z);
  end
endmodule
)";

// The reply to comp drives y, to which watch is sensitive, then z, then asks for a call at 15.
// Icarus runs watch's value-change callback inside the drive of y: watch's call must wait until
// comp's reply has been read whole (else watch would take the rest of it, time request included),
// and then run at the same time.
TEST_F(IcarusTest, CallbackFiringDuringACallRunsAfterItAtTheSameTime) {
    serve({{"comp",
            [](const peer::Call& call, peer::Reply& reply) {
                if (call.time == 12 || call.time == 15) {
                    reply.done();
                    return;
                }
                uint64_t x = 0;
                for (const peer::PortValue& input : call.inputs) {
                    if (input.port.name == "x") {
                        peer::portToUnsigned(input.port, input.bytes.data(), x);
                    }
                }
                std::string y, z;
                for (int bit = 7; bit >= 0; --bit) {
                    y += ((x + 1) >> bit) & 1 ? '1' : '0';
                    z += ((x + 2) >> bit) & 1 ? '1' : '0';
                }
                drive(call, reply, "y", y);
                drive(call, reply, "z", z);
                if (call.time == 10) {
                    reply.next(15);
                } else {
                    reply.done();
                }
            }},
           {"watch", done()}});
    IcarusRun run("nested");
    IcarusResult result = run.run(
        kNested, "numekocp /top/u_c 12ns -sensitivity /top/x -nfunc comp" + socket +
                     "\nnumekocp /top/u_w -sensitivity /top/u_c/y -nfunc watch" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> order;
    for (const SeenCall& call : log.calls()) {
        order.push_back(call.nfunc + "@" + std::to_string(call.time));
        if (call.nfunc == "watch" && call.time == 20) {
            EXPECT_EQ(call.inputs.at("y"), "00001000");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"comp@0", "watch@0", "comp@10", "watch@10",
                                               "comp@12", "comp@15", "comp@20", "watch@20"}));
    EXPECT_NE(result.output.find("at 21: y=  8 z=  9"), std::string::npos) << result.output;
    EXPECT_TRUE(server->waitForEndings(1, 5000));
    EXPECT_EQ(server->endings(), std::vector<std::string>{""});
}

const char kLong[] = R"(
`timescale 1ns / 1ns
module dut(input [7:0] a, output [7:0] q);
endmodule
module top;
  wire [7:0] a, q;
  dut u_dut(.a(a), .q(q));
  integer i;
  initial begin
    for (i = 0; i < 200 && !$test$plusargs("never"); i = i + 1) begin
      #10 $numeko("if {[info exists ::oob]} { finish } else { after 20 }");
    end
    $display("ran out at %0t", $time);
  end
endmodule
)";

TEST_F(IcarusTest, OutOfBandCommandRunsMidSimulation) {
    serve({{"u_dut", done()}});
    std::thread sender([this] {
        if (server->waitForClient(20000)) {
            server->sendCommand("set ::oob [now]; puts \"out-of-band at [now]\"");
        }
    });
    IcarusRun run("outofband");
    IcarusResult result = run.run(kLong, "numekotb /top/u_dut" + socket + "\n");
    sender.join();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "out-of-band at "), 1) << result.output;
    EXPECT_EQ(countLines(result.output, "ran out"), 0) << result.output;
    EXPECT_TRUE(server->waitForEndings(1, 5000));
    EXPECT_EQ(server->endings(), std::vector<std::string>{""});
}

// The script plusarg names a file; whatever characters the name holds, that file is sourced.
TEST(IcarusScript, PlusargSourcesAFileOfAnyName) {
    const char* const names[] = {"we}ird.tcl", "two words {1}.tcl", "tail\\", "$x[y];z.tcl"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        IcarusRun run("script_name");
        run.scriptName = name;
        IcarusResult result = run.run("module top; endmodule\n", "puts \"script ran\"\n");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output, "script ran\n");
    }
}

// What the library prints and what a script prints come out in the order they happened, though
// the simulator buffers its output and Tcl does not.
TEST(IcarusScript, LibraryLinesAndScriptLinesKeepTheirOrder) {
    IcarusRun run("print_order");
    IcarusResult result =
        run.run("module top; endmodule\n",
                "puts one\nnumekotb /top/nowhere -nfunc f\nputs two\nnumekotbeval /top/none\n"
                "puts three\n");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    std::vector<std::string> lines;
    std::istringstream text(result.output);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    const std::string linkFailure =
        "numeko:   at 0 s: numekotb /top/nowhere -nfunc f: Entity '/top/nowhere' was not found "
        "in the loaded model";
    const std::string callFailure =
        "numeko:   at 0 s: numekotbeval /top/none: Entity '/top/none' was not found in the "
        "loaded model";
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "one", " NKerr - Entity '/top/nowhere' was not found in the loaded model", "two",
                  "NKerr - Entity '/top/none' was not found in the loaded model", "three",
                  "numeko: 2 failures in this run, so the run ends with a failure status:",
                  linkFailure, callFailure}))
        << result.output;
}

const char kExpressionPorts[] = R"(
`timescale 1ns / 1ns
module dut(a, .p(x), b, c[1:0], {d, e}, q);
  input a; input [3:0] x; input b; input [3:0] c; input d, e; output [3:0] q;
endmodule
module top;
  reg a = 1, b = 0, d = 1, e = 0;
  reg [3:0] x = 5, c = 3;
  wire [3:0] q;
  dut u_dut(a, x, b, c[1:0], {d, e}, q);
  initial #15 $display("q=%b", q);
endmodule
)";

// Ports made of expressions have no net or reg of their own: each is named in a warning, and the
// ports after them are linked all the same.
TEST_F(IcarusTest, PortsMadeOfExpressionsAreLeftOutAndTheRestLinked) {
    serve({{"u_dut", [](const peer::Call& call, peer::Reply& reply) {
                drive(call, reply, "q", "1001");
                reply.done();
            }}});
    IcarusRun run("expression_ports");
    IcarusResult result = run.run(kExpressionPorts, "numekocp /top/u_dut 10ns" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "NKWarn - Port 'p' is an unsupported type"), 1)
        << result.output;
    EXPECT_EQ(countLines(result.output, "is an unsupported type"), 3) << result.output;
    std::vector<SeenCall> calls = log.calls();
    ASSERT_EQ(calls.size(), 2u) << result.output;
    EXPECT_EQ(calls[1].inputs, (std::map<std::string, std::string>{{"a", "1"}, {"b", "0"}}));
    EXPECT_NE(result.output.find("q=1001"), std::string::npos) << result.output;
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

const char kEnding[] = R"(
`timescale 1ns / 1ns
module dut(input [7:0] a, output [7:0] q);
endmodule
module top;
  reg [7:0] a = 5;
  wire [7:0] q;
  dut u_dut(.a(a), .q(q));
  initial begin
    #25 `ENDING
    #100 $display("still running at %0t", $time);
  end
endmodule
)";

// However the simulation ends with a link still active, the link ends with it: the connection is
// closed in order and the process exits as asked. Freed memory is filled (MALLOC_PERTURB_), so a
// clean-up that reaches state already destroyed crashes instead of passing by luck.
TEST_F(IcarusTest, SimulationEndingWithAnActiveLinkEndsItCleanly) {
    struct Case {
        const char* ending;     // the design's statement at 25 ns
        const char* outOfBand;  // or the server's command, when not null
        int exitCode;
    };
    const Case cases[] = {
        {"$finish;", nullptr, 0},
        {"$numeko(\"finish\");", nullptr, 0},
        {"$numeko(\"exit\");", nullptr, 0},
        {";", "exit 3", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outOfBand ? c.outOfBand : c.ending);
        // The server's command must land before the design passes 125 ns, about twelve calls
        // in: a slow n-function gives it the time that a fast link no longer does.
        const auto pace = std::chrono::milliseconds(c.outOfBand ? 5 : 0);
        serve({{"tick", [pace](const peer::Call& call, peer::Reply& reply) {
                    std::this_thread::sleep_for(pace);
                    reply.next(call.time + 10);
                }}});
        std::thread sender([this, &c] {
            if (c.outOfBand && server->waitForClient(20000)) {
                server->sendCommand(c.outOfBand);
            }
        });
        IcarusRun run("ending");
        std::string design = "`define ENDING " + std::string(c.ending) + "\n" + kEnding;
        IcarusResult result = run.run(design, "numekotb /top/u_dut -nfunc tick" + socket + "\n",
                                      "MALLOC_PERTURB_=165");
        sender.join();
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_EQ(countLines(result.output, "still running"), 0) << result.output;
        EXPECT_EQ(countLines(result.output, "NKerr"), 0) << result.output;
        if (!c.outOfBand) {
            EXPECT_EQ(log.times("tick"), (std::vector<int64_t>{0, 10, 20})) << result.output;
        }
        EXPECT_TRUE(server->waitForEndings(1, 5000));
        EXPECT_EQ(server->endings(), std::vector<std::string>{""});
        log.clear();
    }
}

const char kAdder[] = R"(
`timescale 1ns / 1ns
module add(input [7:0] a, input [7:0] b, output [7:0] sum);
endmodule
module top;
  reg [7:0] a = 1, b = 2;
  wire [7:0] sum;
  add u_add(.a(a), .b(b), .sum(sum));
  initial begin
    $dumpfile("wave.vcd");
    $dumpvars(0, top);
    #10 a = 40;
    #10 b = 100;
    #10 $display("sum=%0d", sum);
  end
endmodule
)";

// The reference adder over the shared pipe: the sums the server computed are in the VCD.
TEST_F(IcarusTest, AdderOverTheSharedPipeShowsInTheWaveform) {
    peer::PeerServerOptions options;
    options.functions = peer::referenceNFunctions();
    server = peer::PeerServer::pipe("C249D941-A976-95b1-A59A-FCEB72253D92", std::move(options));
    IcarusRun run("adder_pipe");
    IcarusResult result =
        run.run(kAdder, "numekocp /top/u_add -sensitivity /top/a /top/b -nfunc adder\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("sum=140"), std::string::npos) << result.output;
    std::ifstream vcd(run.dir() + "/wave.vcd");
    std::string wave((std::istreambuf_iterator<char>(vcd)), std::istreambuf_iterator<char>());
    for (const char* value : {"b101010 ", "b10001100 "}) {  // 42 at 10, 140 at 20
        EXPECT_NE(wave.find(value), std::string::npos) << value;
    }
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

const char kRunStatus[] = R"(
`timescale 1ns / 1ps
module dut(input a, output q);
endmodule
module top;
  reg a = 0;
  wire q;
  dut u_dut(.a(a), .q(q));
  initial begin
    $dumpfile("wave.vcd");
    $dumpvars(0, top);
    $display("design starts");
    #10 a = 1;
    #10 $display("design ends at %0t", $time);
  end
endmodule
)";

// A run in which a link command fails ends with a failure status and a summary naming each
// failure, whatever the script made of it; a start script that fails ends the run before the
// design starts. The variable restores the former status of 0.
TEST(IcarusRunStatus, FailedCommandsAndScriptsFailTheRun) {
    const std::string summary =
        "numeko: 1 failure in this run, so the run ends with a failure "
        "status:\nnumeko:   at 0 ps: ";
    const std::string misspelled =
        "numekotb /top/u_dutt -nfunc f: Entity '/top/u_dutt' was not found in the loaded model\n";
    struct Case {
        const char* what;
        std::string script;     // empty: none written
        std::string arguments;  // for vvp
        std::string environment;
        int exitCode;
        bool designRuns;
        std::vector<std::string> printed;  // each in the output
    };
    const std::vector<Case> cases = {
        {"misspelled instance",
         "catch {numekotb /top/u_dutt -nfunc f}\nputs \"failures [numeko_failures]\"\n",
         "",
         "",
         1,
         true,
         {"failures 1\n", summary + misspelled}},
        {"the run goes on to its end before the summary",
         "numekotb /top/u_dutt -nfunc f\n",
         "",
         "",
         1,
         true,
         {"design ends at 20000\n" + summary + misspelled}},
        {"the former status on request",
         "numekotb /top/u_dutt -nfunc f\n",
         "",
         "NUMEKO_FAILURES_EXIT_ZERO=1",
         0,
         true,
         {"numeko: 1 failure in this run; NUMEKO_FAILURES_EXIT_ZERO is set, so the exit status is "
          "left alone:\nnumeko:   at 0 ps: " +
          misspelled}},
        {"no failure, no summary",
         "puts \"failures [numeko_failures]\"\n",
         "",
         "",
         0,
         true,
         {"failures 0\n"}},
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
          "directory\n"}},
        {"a Tcl error stops the script and the run",
         "puts before\nno_such_command\nputs after\n",
         "",
         "",
         1,
         false,
         {"before\nnumeko script: invalid command name \"no_such_command\"\n"
          "numeko: the start script failed, so the run ends before it starts\n"}},
        {"a failing script, the former way",
         "no_such_command\n",
         "",
         "NUMEKO_FAILURES_EXIT_ZERO=1",
         0,
         true,
         {"numeko script: invalid command name \"no_such_command\"\n"}},
        {"Tcl's exit keeps the failure status",
         "numekotb /top/u_dutt -nfunc f\nexit\n",
         "",
         "",
         1,
         false,
         {summary + misspelled}},
        {"and a status of its own",
         "numekotb /top/u_dutt -nfunc f\nexit 4\n",
         "",
         "",
         4,
         false,
         {summary + misspelled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IcarusRun run("run_status");
        run.arguments = c.arguments;
        IcarusResult result = run.run(kRunStatus, c.script, c.environment);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        for (const std::string& text : c.printed) {
            EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
        }
        EXPECT_EQ(countLines(result.output, "design ends at 20000"), c.designRuns ? 1 : 0)
            << result.output;
        EXPECT_LE(countLines(result.output, " in this run"), 1) << "one summary at most\n"
                                                                << result.output;
    }
}

const char kRepeating[] = R"(
`timescale 1ns / 1ns
module dut(input [7:0] a, output [7:0] q);
endmodule
module top;
  reg [7:0] a = 5;
  wire [7:0] q;
  dut u_dut(.a(a), .q(q));
  initial #200 $display("ran to %0t", $time);
endmodule
)";

// A server that goes away mid-run ends the link; the run goes on, then fails with the link named.
TEST_F(IcarusTest, ADeadServerEndsTheLinkAndFailsTheRun) {
    serve({{"dies", [](const peer::Call& call, peer::Reply& reply) {
                reply.done();
                if (call.callNumber == 2) {
                    reply.closeAfter = 0;
                }
            }}});
    IcarusRun run("dead_server");
    IcarusResult result =
        run.run(kRepeating, "numekotb /top/u_dut 10ns 20ns 30ns -nfunc dies" + socket + "\n");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const std::string why = "Socket connection was closed by the other side";
    const std::string ended = "NKwarn - Link of top.u_dut ended: " + why + "\n";
    const std::string summary =
        "numeko: 1 failure in this run, so the run ends with a failure "
        "status:\nnumeko:   at 10 ns: link of top.u_dut ended: " +
        why + "\n";
    const size_t endedAt = result.output.find(ended);
    const size_t ranAt = result.output.find("ran to 200\n");
    EXPECT_NE(endedAt, std::string::npos) << result.output;
    EXPECT_NE(ranAt, std::string::npos) << result.output;
    EXPECT_GT(result.output.find(summary), ranAt) << result.output;
    EXPECT_EQ(log.times("dies"), (std::vector<int64_t>{0, 10}));
}

// An n-function that fails on every call is named in full three times, then once with the count
// of the rest; it is the n-function's failure, not the link's, and the run does not fail.
TEST_F(IcarusTest, AFailureOnEveryCallIsCountedNotRepeated) {
    serve({{"fail", [](const peer::Call&, peer::Reply& reply) { reply.fail("no model"); }}});
    IcarusRun run("repeating");
    IcarusResult result =
        run.run(kRepeating,
                "numekotb /top/u_dut 10ns -repeat 10ns -cancel 100ns -nfunc fail" + socket + "\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "NKwarn - N-Function failure: no model"), 3)
        << result.output;
    // Calls at 0, 10, ..., 100: eleven.
    EXPECT_EQ(
        countLines(result.output, "NKwarn - N-Function failure repeated 8 more times: no model"), 1)
        << result.output;
    EXPECT_EQ(log.times("fail").size(), 11u);
}

}  // namespace

}  // namespace numeko
