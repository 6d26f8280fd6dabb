// End to end in NVC: VHDL designs run with numeko_nvc.so against the server peer in this
// process, over TCP on the loopback address and over the shared pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logged_functions.h"
#include "nvc_run.h"
#include "peer/transport_server.h"

namespace numeko {

namespace {

// The pipe name on which the server in this process and the library meet when the transport is the
// shared pipe.
const char kPipeName[] = "C249D941-A976-95b1-A59A-FCEB72253D92";
// Converts femtoseconds to nanoseconds: a call at 10 ns arrives as 10000000 fs, and times()
// divides that back to 10.
const int64_t kNs = 1000000;  // NVC's ticks are femtoseconds
// std_logic's literals in position order, so byte 3 prints as '1' and byte 2 as '0'.
const char kLogic[] = "UX01ZWLH-";

// One call as the server saw it: each input as text (std_logic as its characters, integers in
// decimal, 8-bit enumerations as the position in decimal).
struct SeenCall {
    std::string nfunc;
    // Time is in femtoseconds as received; times() converts it to ns.
    int64_t time;
    // Empty unless the call carried text, as calls from numekotbeval do.
    std::string text;
    std::map<std::string, std::string> inputs;
    // Every declaration the call listed, keyed by port name, whether linked as input or output.
    std::map<std::string, peer::PortDeclaration> ports;
};

// Reads up to four bytes in host order; a shorter vector leaves the upper bytes zero.
int32_t wordOf(const std::vector<uint8_t>& bytes) {
    int32_t word = 0;
    std::memcpy(&word, bytes.data(), std::min(bytes.size(), sizeof word));
    return word;
}

// A 4-byte element prints as a decimal integer. Anything that looks like logic or a multi-element
// array prints one kLogic character per byte, with '?' past position 8. Any other value prints its
// first byte as a decimal position. For example, a two-element std_logic_vector holding bytes 3
// and 2 prints as "10".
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
        // Conversion happens before the lock, so the mutex is held only for the push.
        SeenCall seen{call.nfuncName(), call.time, call.withText ? call.text : "", {}, {}};
        for (const peer::PortValue& input : call.inputs) {
            seen.inputs[input.port.name] = textOf(input);
        }
        for (const auto& entry : call.ports) {
            seen.ports[entry.second.declaration.name] = entry.second.declaration;
        }
        // Calls may arrive on the server's threads while the test reads the log, hence the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(seen);
    }
    // Returns a copy taken under the lock, so callers can iterate without holding the mutex.
    std::vector<SeenCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Polls every 10 ms and returns true as soon as count calls have been logged; the timeout is
    // honoured to within 10 ms.
    bool waitForCalls(size_t count, int milliseconds) const {
        for (int waited = 0; waited < milliseconds; waited += 10) {
            if (calls().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Whole nanoseconds, truncated, in the order the calls arrived.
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
    // Mutable so that const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<SeenCall> calls_;
};

// Searches only the instance's driven ports, the inputs the server may drive, by name. A name that
// is not found fails the test and returns null.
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

enum class Transport { kTcp, kPipe };

// Each TEST_P runs once per transport.
class NvcTest : public ::testing::TestWithParam<Transport> {
  protected:
    // A server with the given n-functions, each of which is logged; socket is the link option.
    void serve(const std::map<std::string, peer::NFunction>& functions) {
        // loggedOptions wraps the functions so that each call is added to log.
        peer::PeerServerOptions options = loggedOptions(functions, log);
        if (GetParam() == Transport::kPipe) {
            // socket stays empty here, so the link commands carry no -socket option.
            server = peer::PeerServer::pipe(kPipeName, std::move(options));
        } else {
            server = peer::PeerServer::tcp(std::move(options));
            // Every link command in the tests appends this option, naming the server's port on the
            // loopback address.
            socket = " -socket " + std::to_string(server->port()) + "@127.0.0.1";
        }
    }
    std::unique_ptr<peer::PeerServer> server;
    std::string socket;
    CallLog log;
};

// Each dut output copies its input, so what the server drives at call k is read back from the
// outputs at call k + 1. The report at 35 ns shows the last accepted values in VHDL's own images.
const char kCopies[] = R"(
library ieee; use ieee.std_logic_1164.all;
package kinds is
  type state_t is (idle, busy, done);
  type grid_t is array (0 to 1, 0 to 2) of std_ulogic;
  type nibbles_t is array (0 to 2) of std_ulogic_vector(3 downto 0);
  subtype small_t is integer range -5 to 100;
end package;
library ieee; use ieee.std_logic_1164.all; use work.kinds.all;
entity dut is port (
  a : in std_logic; v8 : in std_logic_vector(7 downto 0); n : in small_t; r : in real;
  t : in time; st : in state_t; b : in bit; bo : in boolean; s : in string(1 to 3);
  g : in grid_t; nb : in nibbles_t;
  qa : out std_logic; q8 : out std_logic_vector(7 downto 0); qn : out small_t; qr : out real;
  qt : out time; qst : out state_t; qb : out bit; qbo : out boolean; qs : out string(1 to 3);
  qg : out grid_t; qnb : out nibbles_t);
end entity;
architecture rtl of dut is
begin
  qa <= a; q8 <= v8; qn <= n; qr <= r; qt <= t; qst <= st; qb <= b; qbo <= bo; qs <= s; qg <= g;
  qnb <= nb;
end architecture;
library ieee; use ieee.std_logic_1164.all; use work.kinds.all;
entity top is end entity;
architecture a of top is
  signal a, qa : std_logic; signal v8, q8 : std_logic_vector(7 downto 0);
  signal n, qn : small_t; signal r, qr : real; signal t, qt : time; signal st, qst : state_t;
  signal b, qb : bit; signal bo, qbo, flag : boolean; signal s, qs : string(1 to 3);
  signal g, qg : grid_t; signal nb, qnb : nibbles_t;
begin
  u_dut : entity work.dut port map (a, v8, n, r, t, st, b, bo, s, g, nb,
                                    qa, q8, qn, qr, qt, qst, qb, qbo, qs, qg, qnb);
  process begin
    wait for 35 ns;
    report "at 35: qst=" & state_t'image(qst) & " qn=" & integer'image(qn) & " qt=" & time'image(qt)
           & " qs=" & qs & " qr=" & real'image(qr);
    wait;
  end process;
end architecture;
)";

std::vector<uint8_t> bytesOf(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// Concatenates each value's bytes in host order; for example, bytesOf<int32_t>({-5}) gives the
// four bytes of -5.
template <typename T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
    std::vector<uint8_t> bytes;
    for (T value : values) {
        std::vector<uint8_t> one = bytesOf(&value, sizeof value);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// Every port kind, driven by the server into the design's inputs at its k-th call and read back
// from the outputs at k + 1: positions of std_logic, bit, boolean, an enumeration and characters,
// integers, reals, 64-bit times, a 2-D array and an array of vectors.
TEST_P(NvcTest, EveryPortKindBothWays) {
    using Bytes = std::vector<uint8_t>;
    // The link asks for calls at 10, 20 and 30 ns; with the call at the link that makes four
    // calls. Call 1 (0 ns) drives drives[0], call 2 (10 ns) reads its copies and drives drives[1],
    // call 3 (20 ns) reads those copies and tries n = 101, and call 4 (30 ns) only reads. Byte 8
    // for a is std_logic's '-', and v8's two vectors together use all nine positions.
    const std::vector<std::map<std::string, Bytes>> drives = {
        {{"a", {3}},
         {"v8", {0, 1, 2, 3, 4, 5, 6, 7}},
         {"n", bytesOf<int32_t>({-5})},
         {"r", bytesOf<double>({-2.5})},
         {"t", bytesOf<int64_t>({5000000000000})},  // 5 ms: past 32 bits
         {"st", {2}},
         {"b", {1}},
         {"bo", {1}},
         {"s", {'x', 'y', 'z'}},
         {"g", {0, 1, 2, 3, 4, 5}},
         {"nb", {3, 2, 3, 2, 8, 7, 6, 5, 4, 3, 2, 1}}},
        {{"a", {8}},
         {"v8", {8, 7, 6, 5, 4, 3, 2, 1}},
         {"n", bytesOf<int32_t>({100})},
         {"r", bytesOf<double>({1e300})},
         {"t", bytesOf<int64_t>({7})},
         {"st", {1}},
         {"b", {0}},
         {"bo", {0}},
         {"s", {'A', ' ', '~'}},
         {"g", {8, 7, 6, 5, 4, 3}},
         {"nb", {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}}},
    };
    std::mutex mutex;
    std::vector<std::map<std::string, Bytes>> seen;
    std::map<std::string, peer::PortDeclaration> declared;
    serve({{"u_dut", [&](const peer::Call& call, peer::Reply& reply) {
                std::map<std::string, Bytes> inputs;
                for (const peer::PortValue& input : call.inputs) {
                    inputs[input.port.name] = input.bytes;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen.push_back(inputs);
                    for (const auto& entry : call.ports) {
                        declared[entry.second.declaration.name] = entry.second.declaration;
                    }
                }
                // callNumber starts at 1, so k is zero-based.
                const size_t k = size_t(call.callNumber - 1);
                if (k < drives.size()) {
                    for (const auto& drive : drives[k]) {
                        if (const peer::PortDeclaration* port = drivenPort(call, drive.first)) {
                            reply.drive(port->index, drive.second.data(), drive.second.size());
                        }
                    }
                } else if (k == drives.size()) {
                    // Outside small_t: refused with a warning, the design keeps its value.
                    const Bytes wrong = bytesOf<int32_t>({101});
                    reply.drive(drivenPort(call, "n")->index, wrong.data(), wrong.size());
                }
                reply.done();
            }}});
    NvcRun run(GetParam() == Transport::kPipe ? "values_pipe" : "values_tcp");
    SimResult result = run.run(kCopies, "numekotb /top/u_dut 10 ns 20 ns 30 ns" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Exactly one NK line is allowed, the range warning below; any other library message breaks
    // the count.
    EXPECT_EQ(countLines(result.output, "NK"), 1) << result.output;
    EXPECT_EQ(countLines(result.output,
                         "NKwarn - Port 'n' not driven: value 101 is outside its type's range -5 "
                         "to 100"),
              1)
        << result.output;
    std::lock_guard<std::mutex> lock(mutex);
    // Four calls: the link's call plus 10, 20 and 30 ns.
    ASSERT_EQ(seen.size(), 4u) << result.output;
    for (size_t k = 1; k <= drives.size(); ++k) {
        SCOPED_TRACE(k);
        for (const auto& drive : drives[k - 1]) {
            // Each input's copy is named q plus its name, except v8, whose output is q8.
            const std::string output = drive.first == "v8" ? "q8" : "q" + drive.first;
            EXPECT_EQ(seen[k][output], drive.second) << drive.first;
        }
        EXPECT_EQ(seen[k].count("a"), 0u);  // inputs are driven, not sent
    }
    // dimensions lists one length per array level: the 2-D grid gives {2, 3}, and the array of
    // 4-bit vectors {3, 4}.
    EXPECT_EQ(declared.at("q8").dimensions, std::vector<uint32_t>{8});
    EXPECT_EQ(declared.at("qg").dimensions, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(declared.at("qnb").dimensions, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(declared.at("qst").literals, (std::vector<std::string>{"idle", "busy", "done"}));
    EXPECT_EQ(declared.at("qbo").literals, (std::vector<std::string>{"false", "true"}));
    EXPECT_EQ(declared.at("qn").left, -5);
    EXPECT_EQ(declared.at("qn").right, 100);
    // Time ports declare a resolution of 10^-15 s, which is femtoseconds.
    EXPECT_EQ(declared.at("qt").resolution, -15);
    EXPECT_EQ(declared.at("qr").elementSize, 8u);
    EXPECT_EQ(declared.at("qs").dimensions, std::vector<uint32_t>{3});
    // The values driven at 10 ns are still in place at 35 ns, because n = 101 was refused at 20
    // ns: busy is state position 1, qn is 100, qt is 7 fs and qr is 1e+300.
    EXPECT_NE(result.output.find("at 35: qst=busy qn=100 qt=7 fs qs=A ~ qr=1e+300"),
              std::string::npos)
        << result.output;
    // Waits up to 5000 ms for the link to report its end.
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

// One port kind of the table below: its type, its initial value, the bytes the server should read
// at first, and the bytes it drives, which it should read back from the copy.
struct KindCase {
    std::string name;
    // The VHDL type as written in the port and signal declarations.
    std::string type;
    std::string initial;
    // Bytes of the output's initial value, as read at the first call.
    std::vector<uint8_t> first;
    std::vector<uint8_t> driven;
};

// Integer-like kinds are read as 4-byte words whatever width NVC keeps them in.
std::vector<uint8_t> words(std::initializer_list<int32_t> values) {
    return bytesOf<int32_t>(values);
}

// A design whose instance u_dut copies each case's input i_NAME to its output o_NAME.
std::string kindsDesign(const std::vector<KindCase>& cases) {
    // 300 literals, e0 to e299, are more than 256, so wide_t values are held in four bytes.
    std::string literals;
    for (int i = 0; i < 300; ++i) {
        literals += (i ? ", e" : "e") + std::to_string(i);
    }
    std::string ports;
    std::string copies;
    std::string signals;
    std::string map;
    for (const KindCase& c : cases) {
        ports += "  i_" + c.name + " : in " + c.type + "; o_" + c.name + " : out " + c.type + ";\n";
        copies += "  o_" + c.name + " <= i_" + c.name + ";\n";
        signals += "  signal i_" + c.name + " : " + c.type + " := " + c.initial + "; signal o_" +
                   c.name + " : " + c.type + " := " + c.initial + ";\n";
        // The map is positional, so each i_/o_ pair follows the order of the ports.
        map += std::string(map.empty() ? "" : ", ") + "i_" + c.name + ", o_" + c.name;
    }
    // Removes the last semicolon, since the final port of a VHDL port list takes none.
    ports.erase(ports.rfind(';'), 1);
    return "library ieee; use ieee.std_logic_1164.all;\n"
           "package kinds is\n"
           "  type u8_t is range 0 to 255; type s8_t is range -128 to 127;\n"
           "  type u16_t is range 0 to 65535; type s16_t is range -32768 to 32767;\n"
           "  type s32_t is range -100000 to 100000;\n"
           "  type u8s_t is array (natural range <>) of u8_t;\n"
           "  type state_t is (idle, busy, done);\n"
           "  type states_t is array (natural range <>) of state_t;\n"
           "  subtype lower_t is character range 'a' to 'z';\n"
           "  type wide_t is (" +
           literals +
           ");\n"
           "  type wides_t is array (natural range <>) of wide_t;\n"
           "  type nibbles_t is array (0 to 2) of std_ulogic_vector(3 downto 0);\n"
           "  type cube_t is array (1 downto 0) of nibbles_t;\n"
           "end package;\n"
           "library ieee; use ieee.std_logic_1164.all; use work.kinds.all;\n"
           "entity dut is port (\n" +
           ports +
           ");\nend entity;\n"
           "architecture rtl of dut is\nbegin\n" +
           copies +
           "end architecture;\n"
           "library ieee; use ieee.std_logic_1164.all; use work.kinds.all;\n"
           "entity top is end entity;\n"
           "architecture a of top is\n" +
           signals + "begin\n  u_dut : entity work.dut port map (" + map +
           ");\nend architecture;\n";
}

// Each kind read as the design holds it and driven both ways: integer types that NVC keeps in one
// or two bytes, arrays of every element kind with ranges that are descending or do not start at
// 0, an enumeration subtype (NVC tells no range for it: it links as its base type), enumerations of
// more than 256 literals and an array of arrays of vectors.
TEST_P(NvcTest, EveryKindReadAsHeldAndDrivenBothWays) {
    // Initial values are read as held, so "1" of a one-element std_logic_vector reads as position
    // 3. The cube is 2 × 3 × 4 = 24 bytes of "01XZ", that is positions 2, 3, 1, 4 repeated six
    // times. INT_MIN and 1e-300 test the extremes of their kinds.
    const std::vector<KindCase> cases = {
        {"u8", "u8_t", "200", words({200}), words({17})},
        {"s8", "s8_t", "-100", words({-100}), words({-3})},
        {"u16", "u16_t", "60000", words({60000}), words({1234})},
        {"s16", "s16_t", "-30000", words({-30000}), words({31000})},
        {"s32", "s32_t", "-99999", words({-99999}), words({99999})},
        {"u8s", "u8s_t(3 downto 1)", "(250, 0, 7)", words({250, 0, 7}), words({1, 255, 3})},
        {"iv", "integer_vector(1 to 3)", "(7, -8, 9)", words({7, -8, 9}), words({-1, 2, INT_MIN})},
        {"rv", "real_vector(0 to 1)", "(1.5, -2.25)", bytesOf<double>({1.5, -2.25}),
         bytesOf<double>({-0.5, 1e-300})},
        {"tv", "time_vector(2 downto 1)", "(3 ns, 5 ms)",
         bytesOf<int64_t>({3000000, 5000000000000}), bytesOf<int64_t>({1, 7000000000000})},
        {"bv", "boolean_vector(0 to 2)", "(true, false, true)", {1, 0, 1}, {0, 1, 0}},
        {"sv", "states_t(5 to 6)", "(done, busy)", {2, 1}, {0, 2}},
        {"lc", "lower_t", "'q'", {'q'}, {'b'}},
        {"ch", "character", "'A'", {'A'}, {'z'}},
        {"bits", "bit_vector(10 downto 7)", "\"1001\"", {1, 0, 0, 1}, {0, 1, 1, 0}},
        {"one", "std_logic_vector(0 downto 0)", "\"1\"", {3}, {2}},
        {"wide", "wide_t", "e299", words({299}), words({7})},
        {"wides", "wides_t(0 to 1)", "(e256, e3)", words({256, 3}), words({0, 298})},
        {"cube",
         "cube_t",
         "(others => (others => \"01XZ\"))",
         {2, 3, 1, 4, 2, 3, 1, 4, 2, 3, 1, 4, 2, 3, 1, 4, 2, 3, 1, 4, 2, 3, 1, 4},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5}},
    };
    using Bytes = std::vector<uint8_t>;
    std::mutex mutex;
    std::vector<std::map<std::string, Bytes>> seen;
    std::map<std::string, peer::PortDeclaration> declared;
    serve({{"u_dut", [&](const peer::Call& call, peer::Reply& reply) {
                std::map<std::string, Bytes> inputs;
                for (const peer::PortValue& input : call.inputs) {
                    inputs[input.port.name] = input.bytes;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen.push_back(inputs);
                    for (const auto& entry : call.ports) {
                        declared[entry.second.declaration.name] = entry.second.declaration;
                    }
                }
                // Only the call at 0 ns drives; the call at 10 ns reads the copies.
                if (call.callNumber == 1) {
                    for (const KindCase& c : cases) {
                        if (const peer::PortDeclaration* port = drivenPort(call, "i_" + c.name)) {
                            reply.drive(port->index, c.driven.data(), c.driven.size());
                        }
                    }
                }
                reply.done();
            }}});
    NvcRun run(GetParam() == Transport::kPipe ? "kinds_pipe" : "kinds_tcp");
    SimResult result = run.run(kindsDesign(cases), "numekotb /top/u_dut 10 ns" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // No NK line at all: none of these kinds may be refused.
    EXPECT_EQ(countLines(result.output, "NK"), 0) << result.output;
    std::lock_guard<std::mutex> lock(mutex);
    // Two calls, at the link and at 10 ns.
    ASSERT_EQ(seen.size(), 2u) << result.output;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // seen[0] holds the initial values and seen[1] the driven ones after the copy.
        EXPECT_EQ(seen[0]["o_" + c.name], c.first);
        EXPECT_EQ(seen[1]["o_" + c.name], c.driven);
    }
    // u8_t is held in one byte but declares its full range 0 to 255.
    EXPECT_EQ(declared.at("o_u8").left, 0);
    EXPECT_EQ(declared.at("o_u8").right, 255);
    EXPECT_EQ(declared.at("o_s16").left, -32768);
    EXPECT_EQ(declared.at("o_wide").elementSize, 4u);
    EXPECT_EQ(declared.at("o_wides").dimensions, std::vector<uint32_t>{2});
    EXPECT_EQ(declared.at("o_cube").dimensions, (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(declared.at("o_one").dimensions, std::vector<uint32_t>{1});
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

// A record port p and a physical port d sit beside the integer ports k and q; the architecture
// copies k to q.
const char kUnsupported[] = R"(
package kinds is
  type pair_t is record x : integer; y : bit; end record;
  type distance_t is range 0 to 1000000 units mm; m = 1000 mm; end units;
end package;
use work.kinds.all;
entity dut is port (p : in pair_t; d : in distance_t; k : in integer; q : out integer); end entity;
architecture rtl of dut is begin q <= k; end architecture;
use work.kinds.all;
entity top is end entity;
architecture a of top is
  signal p : pair_t; signal d : distance_t; signal k, q : integer;
begin
  u_dut : entity work.dut port map (p, d, k, q);
end architecture;
)";

// Records and physical types other than time are left out with the library's warnings; the rest
// of the instance links.
TEST_P(NvcTest, RecordAndPhysicalPortsAreLeftOutWithAWarning) {
    std::vector<std::string> names;
    std::mutex mutex;
    serve({{"u_dut", [&](const peer::Call& call, peer::Reply& reply) {
                std::lock_guard<std::mutex> lock(mutex);
                // The link makes a single call at 0 ns, so each declared port is collected once.
                for (const auto& entry : call.ports) {
                    names.push_back(entry.second.declaration.name);
                }
                reply.done();
            }}});
    NvcRun run(GetParam() == Transport::kPipe ? "unsupported_pipe" : "unsupported_tcp");
    SimResult result = run.run(kUnsupported, "numekotb /top/u_dut" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "NKwarn - RECORD type is not supported. Port: 'p' ignored"),
              1)
        << result.output;
    EXPECT_EQ(
        countLines(result.output, "NKwarn - PHYSICAL  type is not supported. Port: 'd' ignored"), 1)
        << result.output;
    // Waits for the end before reading names, so the handler has finished with them.
    EXPECT_TRUE(server->waitForEndings(1, 5000));
    std::lock_guard<std::mutex> lock(mutex);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"k", "q"}));
}

// The add architecture is empty, so sum changes only when the n-function drives it. a is "1000" =
// 8 and b is 100 from 20 ns, so the report at 30 ns expects sum=108.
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
TEST_P(NvcTest, ComponentLinkDrivesTheOutputsOfAnEmptyArchitecture) {
    peer::PeerServerOptions reference;
    // Only the reference adder is served, under the name the link command gives with -nfunc.
    reference.functions = peer::referenceNFunctions();
    serve({{"adder", reference.functions.at("adder")}});
    NvcRun run(GetParam() == Transport::kPipe ? "component_pipe" : "component_tcp");
    SimResult result = run.run(
        kAdder, "numekocp /top/u_add -sensitivity /top/a,/top/b -nfunc adder" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(log.times("adder"), (std::vector<int64_t>{0, 10, 20})) << result.output;
    EXPECT_NE(result.output.find("sum=108"), std::string::npos) << result.output;
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

// level never changes, so the duts only serve as link targets. clk changes at 10, 20, 30, 40, 50
// and 55 ns, d rises at 60 and falls at 67, and bclk rises at 15, falls at 25 and rises again at
// 35.
const char kTriggers[] = R"(
library ieee; use ieee.std_logic_1164.all;
entity dut is port (d : in std_logic; q : out std_logic); end entity;
architecture rtl of dut is begin q <= d; end architecture;
library ieee; use ieee.std_logic_1164.all;
entity top is end entity;
architecture a of top is
  signal clk, d, q1, q2, q3, q4, q5, q6, q7 : std_logic := '0'; signal level : std_logic := '0';
  signal bclk : bit;
begin
  u_time : entity work.dut port map (level, q1);
  u_rise : entity work.dut port map (level, q2);
  u_fall : entity work.dut port map (level, q3);
  u_sens : entity work.dut port map (level, q4);
  u_next : entity work.dut port map (level, q5);
  u_relink : entity work.dut port map (level, q6);
  u_bit : entity work.dut port map (level, q7);
  bclk <= '1' after 15 ns, '0' after 25 ns, '1' after 35 ns;
  -- Edges: rising at 10, falling at 20, through X at 30/40 (neither), rising at 50.
  process begin
    wait for 10 ns; clk <= '1'; wait for 10 ns; clk <= '0'; wait for 10 ns; clk <= 'X';
    wait for 10 ns; clk <= '1'; wait for 10 ns; clk <= '0'; wait for 5 ns; clk <= '1';
    wait for 5 ns; d <= '1'; wait for 7 ns; d <= '0';
    wait for 200 ns; wait;
  end process;
end architecture;
)";

// Explicit times with repeat and cancel, clean edges only (std_logic and bit), sensitivity, and
// times the server asks for, each on an instance of its own.
TEST_P(NvcTest, TimesEdgesSensitivityAndRequestedTimes) {
    std::map<std::string, peer::NFunction> functions;
    for (const char* name : {"u_time", "u_rise", "u_fall", "u_sens", "u_relink", "u_bit"}) {
        // Every other instance just answers; only the times of its calls matter.
        functions[name] = [](const peer::Call&, peer::Reply& reply) { reply.done(); };
    }
    // Asks for the next call 33 ns after each call until 100 ns, giving 0, 33, 66, 99 and 132. The
    // call at 132 answers done, so the sequence ends there.
    functions["u_next"] = [](const peer::Call& call, peer::Reply& reply) {
        if (call.time < 100 * kNs) {
            reply.next(call.time + 33 * kNs);
        } else {
            reply.done();
        }
    };
    serve(functions);
    NvcRun run(GetParam() == Transport::kPipe ? "triggers_pipe" : "triggers_tcp");
    // The instances are named in several spellings: slashed, dotted and mixed-case, and a
    // sensitivity path without a leading slash.
    SimResult result =
        run.run(kTriggers, "numekotb /top/u_time 10 ns 20 ns -repeat 50 ns -cancel 120 ns" +
                               socket + "\nnumekotb /top/u_rise -rising /top/clk" + socket +
                               "\nnumekotb /top/u_fall -falling /top/clk" + socket +
                               "\nnumekotb /top/u_sens -sensitivity top/d" + socket +
                               "\nnumekotb Top.U_Next" + socket +
                               "\nnumekotb /top/u_bit -falling /top/bclk" + socket +
                               // Linked again before time moves: the first link's pending
                               // wake-ups must call nothing.
                               "\nnumekotb /top/u_relink 30 ns" + socket +
                               "\nnumekotb /top/u_relink 40 ns" + socket + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "NK"), 0) << result.output;
    // The pair 10 and 20 repeats 50 ns later each time, giving 60, 70, 110 and 120. -cancel 120 ns
    // stops the repetition after the call at 120.
    EXPECT_EQ(log.times("u_time"), (std::vector<int64_t>{0, 10, 20, 60, 70, 110, 120}));
    // The first change after the link only records the clock's value: the edge at 10 calls
    // nothing, and the one through X at 40 is no edge.
    EXPECT_EQ(log.times("u_rise"), (std::vector<int64_t>{0, 55}));
    // 10 ns is the first change and only records the value; 20 is falling; 30 and 40 pass through
    // X; 50 is falling.
    EXPECT_EQ(log.times("u_fall"), (std::vector<int64_t>{0, 20, 50}));
    // d rises at 60 and falls at 67; both are changes, so both call.
    EXPECT_EQ(log.times("u_sens"), (std::vector<int64_t>{0, 60, 67}));
    EXPECT_EQ(log.times("u_next"), (std::vector<int64_t>{0, 33, 66, 99, 132}));
    // Only the second link's time calls; the first link's wake-up at 30 ns must call nothing.
    EXPECT_EQ(log.times("u_relink"), (std::vector<int64_t>{0, 40}));
    // bit has '0' and '1' too: its edges count as std_logic's do.
    EXPECT_EQ(log.times("u_bit"), (std::vector<int64_t>{0, 25}));
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

// Delays past 32 bits of femtoseconds (4.3 us), given in the link and asked for by the server.
TEST_P(NvcTest, WakeUpsPastThirtyTwoBitsOfFemtoseconds) {
    std::map<std::string, peer::NFunction> functions;
    // u_time's times run from 5 us to 11 ms, all past what 32 bits of femtoseconds can hold.
    functions["u_time"] = [](const peer::Call&, peer::Reply& reply) { reply.done(); };
    functions["u_next"] = [](const peer::Call& call, peer::Reply& reply) {
        // Steps of 600000 ns are 6e11 fs, past 32 bits. The call at 1200000 ns is past 1 ms, so it
        // answers done and ends the sequence at three calls.
        if (call.time < 1000000 * kNs) {
            reply.next(call.time + 600000 * kNs);
        } else {
            reply.done();
        }
    };
    serve(functions);
    NvcRun run(GetParam() == Transport::kPipe ? "far_pipe" : "far_tcp");
    SimResult result = run.run(kTriggers,
                               "numekotb /top/u_time 5 us 3 ms -repeat 4 ms" + socket +
                                   "\nnumekotb /top/u_next" + socket + "\n",
                               "--stop-time=12ms");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "NK"), 0) << result.output;
    // 5 us and 3 ms repeat every 4 ms: 5000 becomes 4005000 and 8005000, while 3000000 becomes
    // 7000000 and 11000000.
    EXPECT_EQ(log.times("u_time"),
              (std::vector<int64_t>{0, 5000, 3000000, 4005000, 7000000, 8005000, 11000000}));
    EXPECT_EQ(log.times("u_next"), (std::vector<int64_t>{0, 600000, 1200000}));
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

// Each dut's architecture is empty. One element of nb changes at 10 ns, one element of g at 20 ns,
// and the one-byte n at 30 ns.
const char kComposite[] = R"(
library ieee; use ieee.std_logic_1164.all;
entity dut is port (q : out integer); end entity;
architecture e of dut is begin end architecture;
library ieee; use ieee.std_logic_1164.all;
entity top is end entity;
architecture a of top is
  type nibbles_t is array (0 to 2) of std_ulogic_vector(3 downto 0);
  type grid_t is array (0 to 1, 0 to 1) of bit;
  type u8_t is range 0 to 255;
  signal nb : nibbles_t := (others => "0000"); signal g : grid_t := (others => (others => '0'));
  signal n : u8_t := 0; signal q1, q2, q3 : integer;
begin
  u_nb : entity work.dut port map (q1);
  u_g : entity work.dut port map (q2);
  u_n : entity work.dut port map (q3);
  process begin
    wait for 10 ns; nb(1)(2) <= '1'; wait for 10 ns; g(1, 0) <= '1'; wait for 10 ns; n <= 200;
    wait;
  end process;
end architecture;
)";

// Sensitivity to a change of one element of an array of vectors and of a 2-D array, and of an
// integer that NVC keeps in one byte.
TEST_P(NvcTest, SensitivityToCompositeAndNarrowSignals) {
    // Each instance expects the link's call at 0 and one call at its signal's single change.
    const std::map<std::string, std::vector<int64_t>> cases = {
        {"nb", {0, 10}}, {"g", {0, 20}}, {"n", {0, 30}}};
    std::map<std::string, peer::NFunction> functions;
    for (const auto& c : cases) {
        functions["u_" + c.first] = [](const peer::Call&, peer::Reply& reply) { reply.done(); };
    }
    serve(functions);
    std::string script;
    for (const auto& c : cases) {
        script += "numekotb /top/u_" + c.first + " -sensitivity /top/" + c.first + socket + "\n";
    }
    NvcRun run(GetParam() == Transport::kPipe ? "composite_pipe" : "composite_tcp");
    SimResult result = run.run(kComposite, script);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "NK"), 0) << result.output;
    for (const auto& c : cases) {
        EXPECT_EQ(log.times("u_" + c.first), c.second) << c.first;
    }
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

// tick toggles every 10 ns until 100 ms of simulated time, so the run is still going when the
// out-of-band command arrives. u_leaf sits two levels down, and y starts at "10".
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
// instance by its slashed path, examine and now, with every port of the instance linked.
TEST_P(NvcTest, OutOfBandCommandsAndImmediateCallsRunMidSimulation) {
    serve({{"u_leaf", [](const peer::Call&, peer::Reply& reply) { reply.done(); }}});
    // The sender thread waits for the first logged call and a connected client, then sends one
    // command.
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
    NvcRun run(GetParam() == Transport::kPipe ? "outofband_pipe" : "outofband_tcp");
    // The path is given in upper case and slashed, with every port of the instance linked.
    SimResult result = run.run(kQuiet, "numekotb /TOP/U_MID/U_LEAF" + socket + "\n");
    // Joins before reading the log, so the sender's failures are recorded before the checks.
    sender.join();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(countLines(result.output, "out-of-band at "), 1) << result.output;
    EXPECT_EQ(countLines(result.output, "y=10"), 1) << result.output;
    std::vector<SeenCall> calls = log.calls();
    ASSERT_EQ(calls.size(), 2u) << result.output;
    EXPECT_EQ(calls[1].text, "probe");
    // y's bytes 3 and 2 print through textOf as "10".
    EXPECT_EQ(calls[1].inputs["y"], "10");
    // The real port r and the string port s are declared too, so no port of the instance is left
    // out.
    EXPECT_EQ(calls[0].ports.count("r") + calls[0].ports.count("s"), 2u);
    EXPECT_EQ(calls[0].ports.count("x"), 1u);
    EXPECT_TRUE(server->waitForEndings(1, 5000));
}

// Names the design does not have, or edge signals that are no single logic bit, are refused with
// the library's messages, whatever spelling of a path NVC is given; a boolean is no logic bit.
TEST(NvcNames, WrongNamesAreRefusedWithTheLibrarysMessages) {
    struct Case {
        std::string command;
        std::string message;
    };
    // A signal given as an instance, an instance given as an edge signal, a port given by a
    // slashed instance path, a vector, an integer or a boolean as an edge signal: each gets its
    // own message.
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
        {"numekotb /top/u_dut -rising /top/flag",
         "NKerr - Rising-edge signals are limited to scalar logic signals: /top/flag"},
        {"numekotbeval /top/none", "NKerr - Entity '/top/none' was not found in the loaded model"},
        {"numekotb /top/v8", "NKerr - Entity '/top/v8' was not found in the loaded model"},
        {"numekotbeval /top/u_dut/a",
         "NKerr - Entity '/top/u_dut/a' was not found in the loaded model"},
    };
    std::string script;
    for (const Case& c : cases) {
        script += c.command + "\n";
    }
    NvcRun run("names");
    SimResult result = run.run(kCopies, script);
    // Failed link commands make the run end with status 1.
    ASSERT_EQ(result.exitCode, 1) << result.output;
    for (const Case& c : cases) {
        EXPECT_EQ(countLines(result.output, c.message), 1) << c.command << "\n" << result.output;
        // And once more in the summary, after the command.
        EXPECT_EQ(countLines(result.output, c.command + ": " + c.message.substr(8)), 1)
            << result.output;
    }
    // Nine failures, one for each case.
    EXPECT_EQ(countLines(result.output, "numeko: 9 failures in this run"), 1) << result.output;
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
    // Replaces the 5 characters of @END@; an empty end leaves the process with just its wait.
    return design.replace(design.find("@END@"), 5, end);
}

// A run in which a link command fails ends with a failure status and a summary naming each
// failure, after the design's own end; a start script that fails ends
// the run before the design starts. The variable restores the former status of 0.
TEST(NvcRunStatus, FailedCommandsAndScriptsFailTheRun) {
    // Every failing case below fails at 0 fs, the time of the start script.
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
    // The first case shows that catch lets the script go on after a failed link, and that
    // numeko_failures still counts it. The unreadable-script case writes no script and names a
    // missing one, so the design never starts. In the Tcl-error case, "after" is never printed.
    const std::vector<Case> cases = {
        {"misspelled instance",
         "catch {numekotb /top/u_dutt -nfunc f}\nputs \"failures [numeko_failures]\"\n",
         "",
         "",
         1,
         true,
         {"failures 1\n", summary + misspelled},
         ""},
        {"the former status on request",
         "numekotb /top/u_dutt -nfunc f\n",
         "",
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
        NvcRun run("run_status");
        // The environment is set on the run object and applies to this run only.
        run.environment = c.environment;
        SimResult result = run.run(runStatusDesign(c.end), c.script, c.options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        for (const std::string& text : c.printed) {
            EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
        }
        // "design starts" and "design ends" each appear once when the design runs, and not at all
        // when the script stops it.
        EXPECT_EQ(countLines(result.output, "design ends"), c.designRuns ? 1 : 0) << result.output;
        EXPECT_EQ(countLines(result.output, "design starts"), c.designRuns ? 1 : 0)
            << result.output;
    }
}

// A server that goes away mid-run ends the link; the run goes on to its end, then fails with the
// link named.
TEST_P(NvcTest, ADeadServerEndsTheLinkAndFailsTheRun) {
    // After answering the second call, at 10 ns, the server closes the link, so the calls at 20
    // and 30 ns never happen.
    serve({{"dies", [](const peer::Call& call, peer::Reply& reply) {
                reply.done();
                if (call.callNumber == 2) {
                    reply.closeAfter = 0;
                }
            }}});
    NvcRun run(GetParam() == Transport::kPipe ? "dead_server_pipe" : "dead_server_tcp");
    SimResult result = run.run(runStatusDesign(""),
                               "numekotb /top/u_dut 10 ns 20 ns 30 ns -nfunc dies" + socket + "\n");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // The warning names the link as it ends; the summary repeats it, with the time, after the
    // design's own end.
    const size_t ended = result.output.find("NKwarn - Link of /top/u_dut ended: ");
    const size_t designEnd = result.output.find("design ends");
    const size_t summary = result.output.find(
        "numeko: 1 failure in this run, so the run ends with a failure status:\n"
        "numeko:   at 10 ns: link of /top/u_dut ended: ");
    EXPECT_NE(ended, std::string::npos) << result.output;
    EXPECT_NE(designEnd, std::string::npos) << result.output;
    EXPECT_NE(summary, std::string::npos) << result.output;
    // The failure summary comes after "design ends": the run is allowed to finish before the
    // status fails.
    EXPECT_GT(summary, designEnd) << result.output;
    EXPECT_EQ(log.times("dies"), (std::vector<int64_t>{0, 10}));
}

// The parameter names become the Tcp and Pipe suffixes of the test names.
INSTANTIATE_TEST_SUITE_P(Transports, NvcTest, ::testing::Values(Transport::kTcp, Transport::kPipe),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::kTcp ? "Tcp" : "Pipe";
                         });

}  // namespace

}  // namespace numeko
