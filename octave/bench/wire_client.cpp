// The library's side of a connection, scripted, for cosimsrv's tests and benchmark: declares
// ports of every kind, makes calls, prints each decoded reply as one line, and takes the
// out-of-band commands the server sends. The bench mode times calls into cosimsrv against a
// raw ping-pong of the same bytes over loopback TCP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "peer/codec.h"
#include "peer/out_of_band.h"
#include "peer/transport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A socket closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    // Moving leaves the source at -1, so only one object closes the socket; the vector of fillers
    // in scenarioStall relies on this when it grows.
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// A port as declared to the server; dims multiply to the element count, so no dims means one
// element and {2, 3} means six, and bytes() scales that by the kind's element size.
struct Port {
    uint8_t kind;
    uint32_t index;
    std::string name;
    std::vector<uint32_t> dims;
    Bytes extra;  // the kind's fields between the name and the dimensions
    size_t elements() const {
        size_t n = 1;
        for (uint32_t d : dims) {
            n *= d;
        }
        return n;
    }
    size_t bytes() const { return elements() * peer::elementSizeOf(kind); }
};

void putString32(Bytes& out, const std::string& text) {
    peer::putU32(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void putString16(Bytes& out, const std::string& text) {
    peer::putU16(out, uint16_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void putList(Bytes& out, const std::vector<uint32_t>& list) {
    peer::putU16(out, uint16_t(list.size()));
    for (uint32_t v : list) {
        peer::putU32(out, v);
    }
}

// Kind byte, then index as u32, then name and kind fields, whose order is swapped for time ports
// (fields first), then the dimension list as a u16 count and u32 entries.
Bytes declaration(const Port& port) {
    Bytes out;
    peer::putU8(out, port.kind);
    peer::putU32(out, port.index);
    if (port.kind == peer::kTime) {
        out.insert(out.end(), port.extra.begin(), port.extra.end());
        putString32(out, port.name);
    } else {
        putString32(out, port.name);
        out.insert(out.end(), port.extra.begin(), port.extra.end());
    }
    putList(out, port.dims);
    return out;
}

// Three leading bytes, a zero, the last position and the literal count (0, 2, 3 for three
// literals), then each literal prefixed by a u16 length.
Bytes enumExtra(const std::vector<std::string>& literals) {
    Bytes out{0, uint8_t(literals.size() - 1), uint8_t(literals.size())};
    for (const auto& l : literals) {
        putString16(out, l);
    }
    return out;
}

// Bounds go as u32 in two's complement, so -100 is sent as 0xFFFFFF9C.
Bytes intExtra(int32_t left, int32_t right) {
    Bytes out;
    peer::putU32(out, uint32_t(left));
    peer::putU32(out, uint32_t(right));
    return out;
}

// Logic kinds take one byte per element, looked up in a letter table with out-of-range bytes shown
// as '?', and are appended without separators because continue skips the join; other kinds print
// numbers joined by commas, reading 4 bytes for integers and 8 for reals and for every remaining
// kind. An integer array holding -1, 2, 3 prints -1,2,3.
std::string decode(const Port& port, const uint8_t* b) {
    std::string text;
    const size_t n = port.elements();
    for (size_t i = 0; i < n; ++i) {
        char item[64];
        switch (port.kind) {
            case peer::kStdLogic:
                text += b[i] < 9 ? "UX01ZWLH-"[b[i]] : '?';
                continue;
            case peer::kVerilogLogic:
                text += b[i] < 4 ? "01ZX"[b[i]] : '?';
                continue;
            case peer::kCharLiteral:
                text += b[i] < 2 ? "01"[b[i]] : '?';
                continue;
            case peer::kEnum8:
                std::snprintf(item, sizeof item, "%u", b[i]);
                break;
            case peer::kInteger: {
                int32_t v;
                std::memcpy(&v, b + 4 * i, 4);
                std::snprintf(item, sizeof item, "%d", v);
                break;
            }
            case peer::kReal: {
                double v;
                std::memcpy(&v, b + 8 * i, 8);
                std::snprintf(item, sizeof item, "%g", v);
                break;
            }
            default: {
                int64_t v;
                std::memcpy(&v, b + 8 * i, 8);
                std::snprintf(item, sizeof item, "%lld", static_cast<long long>(v));
                break;
            }
        }
        text += (i == 0 ? "" : ",") + std::string(item);
    }
    return text;
}

// One connection, as the library makes it.
class Client {
  public:
    // announcePort: the out-of-band port to announce instead of the client's own (TCP only).
    explicit Client(const std::string& where, int announcePort = -1) {
        // "pipe:NAME" uses named pipes with the out-of-band listener on NAME_OUTBAND; anything
        // else must be a TCP port number on loopback, and std::stoi throws for other text. The
        // out-of-band listener exists before the main connection is made, on port 0 over TCP so
        // the system picks one.
        if (where.rfind("pipe:", 0) == 0) {
            pipeName_ = where.substr(5);
            oobPipe_ = std::make_unique<peer::PipeListener>(pipeName_ + "_OUTBAND");
            stream_ = peer::openPipe(pipeName_);
        } else {
            oobTcp_ = std::make_unique<peer::TcpListener>(0, peer::loopbackAddress());
            stream_ = peer::connectTcp(peer::loopbackAddress(), uint16_t(std::stoi(where)));
        }
        // The opening bytes go out as they stand and the four answer bytes must match one by one,
        // or the connection is refused.
        Bytes hello{0xC8, 0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57};
        stream_->writeAll(hello.data(), hello.size());
        uint8_t answer[4];
        stream_->readExact(answer, 4);
        if (answer[0] != 0xC9 || answer[1] != 0xC6 || answer[2] != 0x0E || answer[3] != 0x09) {
            throw std::runtime_error("handshake refused");
        }
        Bytes next;
        // Over TCP the server is told where to connect for out-of-band commands: a u16 port, then
        // the address copied byte for byte from the uint32 as held in memory. announcePort
        // replaces the real listener's port; pipes send nothing here.
        if (oobTcp_) {
            peer::putU16(next, announcePort >= 0 ? uint16_t(announcePort) : oobTcp_->port());
            const uint32_t address = peer::loopbackAddress();
            const auto* a = reinterpret_cast<const uint8_t*>(&address);
            next.insert(next.end(), a, a + 4);
            stream_->writeAll(next.data(), next.size());
            next.clear();
        }
        // Both transports end the opening with a single byte 1.
        next.push_back(1);
        stream_->writeAll(next.data(), next.size());
    }

    // Ports are remembered by index, a repeated index replacing the earlier one, so that callBytes
    // and reply can size their values; all declarations go out in one write.
    void declare(const std::vector<Port>& ports) {
        Bytes out;
        for (const Port& p : ports) {
            ports_[p.index] = p;
            const Bytes d = declaration(p);
            out.insert(out.end(), d.begin(), d.end());
        }
        stream_->writeAll(out.data(), out.size());
    }

    // The call's transmission: values of the sent ports, the registration on the first call,
    // the call record.
    Bytes callBytes(uint32_t key, const std::string& fn, const std::vector<uint32_t>& sent,
                    const std::vector<uint32_t>& driven, const std::map<uint32_t, Bytes>& values,
                    int64_t time, const std::string& text) {
        // Each sent port contributes a value record; a port with no entry in values is sent as
        // zeros of its declared size.
        Bytes out;
        for (uint32_t index : sent) {
            peer::putU8(out, peer::kPortValue);
            peer::putU32(out, index);
            const auto found = values.find(index);
            Bytes value = found != values.end() ? found->second : Bytes(ports_[index].bytes(), 0);
            out.insert(out.end(), value.begin(), value.end());
        }
        // set::insert reports whether the key is new, so only a key's first call carries the
        // registration: name, the same signed -9 byte that the time ports carry, and the sent and
        // driven index lists.
        if (registered_.insert(key).second) {
            peer::putU8(out, peer::kRegistration);
            peer::putU32(out, key);
            putString32(out, fn);
            peer::putU8(out, uint8_t(int8_t(-9)));
            putList(out, sent);
            putList(out, driven);
        }
        // A non-empty text selects the call record that carries it after the time; an empty one
        // sends the plain record.
        peer::putU8(out, text.empty() ? peer::kCall : peer::kCallWithText);
        peer::putU32(out, key);
        peer::putI64(out, time);
        if (!text.empty()) {
            putString32(out, text);
        }
        return out;
    }

    // Reads one reply and describes it as "name=value ... ; next T | done | fail TEXT".
    std::string reply() {
        // Port value records accumulate as "name=value " until one of the ending records arrives,
        // giving for example "q=0101 n=3 ; done"; ports_.at throws for an index never declared,
        // and any unknown code throws.
        std::string text;
        for (;;) {
            const uint8_t code = stream_->readU8();
            if (code == peer::kPortValue) {
                const uint32_t index = stream_->readU32();
                const Port& port = ports_.at(index);
                Bytes value(port.bytes());
                stream_->readExact(value.data(), value.size());
                text += port.name + "=" + decode(port, value.data()) + " ";
            } else if (code == peer::kNextTime) {
                return text + "; next " + std::to_string(stream_->readI64());
            } else if (code == peer::kDone || code == peer::kDoneAlt) {
                return text + "; done";
            } else if (code == peer::kFailure) {
                std::string failure(stream_->readU16(), '\0');
                stream_->readExact(&failure[0], failure.size());
                return text.append("; fail ").append(failure);
            } else {
                throw std::runtime_error("unexpected reply code " + std::to_string(code));
            }
        }
    }

    // Sends the whole transmission in one write, then blocks until the reply ends.
    std::string call(uint32_t key, const std::string& fn, const std::vector<uint32_t>& sent,
                     const std::vector<uint32_t>& driven, const std::map<uint32_t, Bytes>& values,
                     int64_t time, const std::string& text = "") {
        const Bytes out = callBytes(key, fn, sent, driven, values, time, text);
        stream_->writeAll(out.data(), out.size());
        return reply();
    }

    // The next out-of-band command, or a note that none came within the time.
    std::string command(int milliseconds) {
        // Accepts on its own thread so the wait can be bounded; each out-of-band connection
        // carries one record, a kind byte, a u32 length and the text, and is closed after it.
        // Kinds other than execute-command print as their number, and the null branch covers an
        // accept that ends without a connection.
        auto accepted = std::async(std::launch::async, [this]() -> std::string {
            std::unique_ptr<peer::ByteStream> oob;
            if (oobTcp_) {
                oob = oobTcp_->accept();
            } else {
                oob = oobPipe_->accept();
            }
            if (!oob) {
                return "(no command)";
            }
            const uint8_t kind = oob->readU8();
            std::string text(oob->readU32(), '\0');
            oob->readExact(&text[0], text.size());
            oob->close();
            return kind == peer::kExecuteCommand ? text : "(kind " + std::to_string(kind) + ")";
        });
        if (accepted.wait_for(std::chrono::milliseconds(milliseconds)) !=
            std::future_status::ready) {
            // When the time runs out the listener is interrupted so the pending accept can end;
            // get() still waits for the thread to return.
            oobTcp_ ? oobTcp_->interrupt() : oobPipe_->interrupt();
        }
        return accepted.get();
    }

    peer::ByteStream& stream() { return *stream_; }

  private:
    std::string pipeName_;
    std::unique_ptr<peer::TcpListener> oobTcp_;
    std::unique_ptr<peer::PipeListener> oobPipe_;
    std::unique_ptr<peer::ByteStream> stream_;
    std::map<uint32_t, Port> ports_;
    std::set<uint32_t> registered_;
};

// Each character becomes its index in the same letter table decode uses; a character not in it
// gives npos, which truncates to 0xFF and decodes as '?'.
Bytes stdLogic(const std::string& chars) {
    Bytes out;
    for (char c : chars) {
        out.push_back(uint8_t(std::string("UX01ZWLH-").find(c)));
    }
    return out;
}

// Least significant byte first, size bytes long: le(1500, 4) gives DC 05 00 00 and
// le(uint32_t(-7), 4) gives F9 FF FF FF.
Bytes le(uint64_t value, int size) {
    Bytes out;
    for (int i = 0; i < size; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
    return out;
}

// The double's bit pattern sent low byte first.
Bytes real(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return le(bits, 8);
}

// Every kind of port, calls into the test's n-functions; one printed line per reply.
int scenarioKinds(const std::string& where) {
    // Fifteen ports, one or more of each kind, including a two-dimensional logic port "mem" whose
    // six elements are one flat value.
    Client c(where);
    c.declare({
        {peer::kStdLogic, 1, "clk", {1}, {}},
        {peer::kStdLogic, 2, "data", {8}, {}},
        {peer::kStdLogic, 3, "q", {8}, {}},
        {peer::kInteger, 4, "n", {1}, intExtra(-100, 100)},
        {peer::kInteger, 5, "m", {1}, intExtra(-100, 100)},
        {peer::kReal, 6, "x", {1}, {}},
        {peer::kReal, 7, "y", {2}, {}},
        {peer::kTime, 8, "tin", {1}, {uint8_t(int8_t(-9))}},
        {peer::kTime, 9, "tout", {1}, {uint8_t(int8_t(-9))}},
        {peer::kVerilogLogic, 10, "vin", {4}, {}},
        {peer::kVerilogLogic, 11, "vout", {4}, {}},
        {peer::kEnum8, 12, "state", {1}, enumExtra({"idle", "run", "stop"})},
        {peer::kCharLiteral, 13, "bit_o", {1}, {0, 1, 2, '0', '1'}},
        {peer::kStdLogic, 14, "mem", {2, 3}, {}},
        {peer::kInteger, 15, "nums", {3}, intExtra(-100, 100)},
    });
    // Indices 14 and 15 appear in both lists, so those ports are sent and driven.
    const std::vector<uint32_t> sent{1, 2, 4, 6, 8, 10, 14, 15};
    const std::vector<uint32_t> driven{3, 5, 7, 9, 11, 12, 13, 14, 15};
    std::map<uint32_t, Bytes> values{
        {1, stdLogic("1")},
        {2, stdLogic("0101XZ10")},
        {4, le(uint32_t(-7), 4)},
        {6, real(2.5)},
        {8, le(1500, 8)},
        {10, {1, 0, 2, 3}},
        {14, stdLogic("01XZHL")},
        {15,
         [] {
             // Three 4-byte words back to back, -1, 2 and 3, for the three elements of "nums".
             Bytes b = le(uint32_t(-1), 4), c = le(2, 4), d = le(3, 4);
             b.insert(b.end(), c.begin(), c.end());
             b.insert(b.end(), d.begin(), d.end());
             return b;
         }()},
    };
    // Key 0 registers t_kinds on its first call; the second call names the same function in its
    // text and the third names t_next, all under key 0.
    std::printf("kinds: %s\n", c.call(0, "t_kinds", sent, driven, values, 1000).c_str());
    std::printf("text: %s\n", c.call(0, "t_kinds", sent, driven, values, 2000, "t_kinds").c_str());
    std::printf("other: %s\n", c.call(0, "t_kinds", sent, driven, values, 2500, "t_next").c_str());
    const std::vector<uint32_t> none;
    // Keys 1 to 11 each register a new function, so every one of these calls carries its
    // registration record.
    std::printf("fail: %s\n", c.call(1, "t_fail", {2}, {3}, values, 3000).c_str());
    std::printf("wrongsize: %s\n", c.call(2, "t_wrongsize", {2}, {3}, values, 3000).c_str());
    std::printf("wrongchar: %s\n", c.call(3, "t_wrongchar", {2}, {3}, values, 3000).c_str());
    std::printf("wrongfield: %s\n", c.call(4, "t_wrongfield", {2}, {3}, values, 3000).c_str());
    std::printf("range: %s\n", c.call(5, "t_range", none, {5}, values, 3000).c_str());
    std::printf("next: %s\n", c.call(6, "t_next", none, none, values, 4000).c_str());
    std::printf("nextticks: %s\n", c.call(7, "t_nextticks", none, none, values, 4000).c_str());
    std::printf("missing: %s\n", c.call(8, "no_such_function", none, none, values, 5000).c_str());
    std::printf("badname: %s\n", c.call(9, "disp(1)", none, none, values, 5000).c_str());
    std::printf("noout: %s\n", c.call(10, "t_noout", none, none, values, 5000).c_str());
    std::printf("cmd: %s\n", c.call(11, "t_cmd", none, none, values, 6000).c_str());
    // The two command reads collect what the server sends over the out-of-band connection after
    // t_cmd, each waiting at most five seconds.
    std::printf("command: %s\n", c.command(5000).c_str());
    std::printf("command: %s\n", c.command(5000).c_str());
    // Key 6 is already registered, so this call sends no registration.
    std::printf("after: %s\n", c.call(6, "t_next", none, none, values, 7000).c_str());
    std::fflush(stdout);
    return 0;
}

// Enumeration ports driven by each n-function named, one instance per function; one printed
// line per reply.
int scenarioEnums(const std::string& where, const std::vector<std::string>& nfunctions) {
    Client c(where);
    c.declare({
        {peer::kEnum8, 1, "ch", {1}, enumExtra({"'A'", "'B'", "'a'", "'b'"})},
        {peer::kEnum8, 2, "st", {1}, enumExtra({"idle", "run", "stop"})},
    });
    // Keys start at 0 and each name gets its own, so every call registers; nothing is sent and
    // both enumeration ports are driven.
    uint32_t key = 0;
    for (const std::string& nfunction : nfunctions) {
        std::printf("%s: %s\n", nfunction.c_str(),
                    c.call(key++, nfunction, {}, {1, 2}, {}, 1000).c_str());
    }
    std::fflush(stdout);
    return 0;
}

// One call of each n-function named (they ask for simulator commands), over a connection whose
// out-of-band endpoint never takes a connection (its listener's queue is full): each reply, and
// how late it came when slow.
int scenarioStall(const std::string& where, const std::vector<std::string>& nfunctions) {
    // Bound to port 0 with a backlog of 0; getsockname then writes the chosen port back into
    // address.
    Descriptor endpoint(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = peer::loopbackAddress();
    socklen_t length = sizeof address;
    if (::bind(endpoint.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(endpoint.get(), 0) != 0 ||
        ::getsockname(endpoint.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot make the stalled endpoint");
    }
    std::vector<Descriptor> fillers;
    // Three pending connections fill the listener's queue and are never accepted, so the server's
    // out-of-band connect to this endpoint cannot complete.
    for (int i = 0; i < 3; ++i) {
        fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        // Non-blocking: the connect is under way when it returns, which is all the filler needs.
        (void)::connect(fillers.back().get(), reinterpret_cast<const sockaddr*>(&address), length);
    }
    // The client announces the stalled endpoint's port instead of its own out-of-band listener.
    Client c(where, ntohs(address.sin_port));
    c.declare({{peer::kStdLogic, 1, "a", {1}, {}}});
    uint32_t key = 0;
    for (const std::string& nfunction : nfunctions) {
        ++key;
        const auto start = std::chrono::steady_clock::now();
        // Keys start at 1 and the time is 10 times the key, so each call registers a new instance
        // at a later time.
        const std::string reply = c.call(key, nfunction, {1}, {}, {{1, stdLogic("1")}}, 10 * key);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The temporary string from the conditional lives until the end of the full expression, so
        // its c_str stays valid during printf; only calls over two seconds show their delay, in
        // whole seconds.
        std::printf("stall: %s%s\n", reply.c_str(),
                    took > 2 ? (" (after " + std::to_string(int(took)) + " s)").c_str() : "");
        std::fflush(stdout);
    }
    return 0;
}

// Calls given as KEY:NFUNCTION, in order: the first call of a key registers the instance with
// that n-function; a later one naming another function is an immediate call of it. One printed
// line per reply.
int scenarioCalls(const std::string& where, const std::vector<std::string>& calls) {
    Client c(where);
    c.declare({{peer::kStdLogic, 1, "a", {1}, {}}});
    std::map<uint32_t, std::string> linked;
    int64_t time = 0;
    for (const std::string& call : calls) {
        const size_t colon = call.find(':');
        if (colon == std::string::npos) {
            throw std::runtime_error("a call is KEY:NFUNCTION, not " + call);
        }
        const auto key = uint32_t(std::stoul(call.substr(0, colon)));
        const std::string nfunction = call.substr(colon + 1);
        // emplace never replaces, so registered is the first function seen for the key: for "1:f
        // 1:g 1:f" the calls send f plainly with its registration, then g as text, then f plainly.
        const std::string& registered = linked.emplace(key, nfunction).first->second;
        const std::string text = nfunction == registered ? "" : nfunction;
        // time starts at 10 and grows by 10 per call.
        std::printf(
            "%s\n",
            c.call(key, nfunction, {1}, {}, {{1, stdLogic("1")}}, time += 10, text).c_str());
    }
    std::fflush(stdout);
    return 0;
}

// One call, then wait until the server ends the connection (it is interrupted or exits meanwhile,
// during the call or after it).
int scenarioHold(const std::string& where, const std::string& nfunction) {
    Client c(where);
    c.declare({{peer::kStdLogic, 1, "a", {1}, {}}});
    // Printed and flushed before the call goes out.
    std::printf("hold: sent\n");
    std::fflush(stdout);
    // The call is written by hand rather than through call so that a stream closed while the reply
    // is awaited can be caught below.
    const Bytes call = c.callBytes(0, nfunction, {1}, {}, {{1, stdLogic("1")}}, 10, "");
    c.stream().writeAll(call.data(), call.size());
    try {
        std::printf("hold: %s\n", c.reply().c_str());
    } catch (const peer::StreamClosed&) {
        std::printf("hold: no reply, closed by the server\n");
        std::fflush(stdout);
        return 0;
    }
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    uint8_t byte;
    // Blocks for one more byte; false means the server closed the stream, and the wait is printed
    // to a tenth of a second.
    const bool got = c.stream().readByte(byte);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("hold: %s after %.1f s\n", got ? "unexpected data" : "closed by the server",
                waited);
    std::fflush(stdout);
    return 0;
}

// One call of the n-function, its reply printed, then the connection closed.
int scenarioOnce(const std::string& where, const std::string& nfunction) {
    Client c(where);
    c.declare({{peer::kStdLogic, 1, "a", {1}, {}}});
    std::printf("once: %s\n", c.call(0, nfunction, {1}, {}, {{1, stdLogic("1")}}, 10).c_str());
    std::fflush(stdout);
    return 0;
}

// Whether anyone accepts connections on the port.
int probe(const std::string& where) {
    // Constructing the client performs the whole opening, so a refused connect, a refused
    // handshake or a bad port text all print refused; the connection closes when the client leaves
    // scope.
    try {
        Client c(where);
        std::printf("probe: accepted\n");
    } catch (const std::exception&) {
        std::printf("probe: refused\n");
    }
    return 0;
}

// Raw ping-pong server: reads exactly the call's bytes, answers with the reply's bytes.
void pong(peer::TcpListener& listener, size_t request, Bytes reply, size_t rounds) {
    // Serves one connection, exchanging fixed-size blocks without reading their contents, rounds
    // times.
    auto stream = listener.accept();
    Bytes in(request);
    for (size_t i = 0; i < rounds; ++i) {
        stream->readExact(in.data(), in.size());
        stream->writeAll(reply.data(), reply.size());
    }
}

// Round trips of one call into cosimsrv's trivial n-function, then of the same bytes with a
// raw ping-pong server; prints both and their ratio.
int bench(const std::string& where, size_t rounds) {
    Client c(where);
    c.declare({{peer::kStdLogic, 1, "a", {8}, {}}, {peer::kStdLogic, 2, "b", {8}, {}}});
    const std::map<uint32_t, Bytes> values{{1, stdLogic("01010101")}};
    const std::vector<uint32_t> sent{1}, driven{2};
    // The first call registers the instance; time the steady calls only.
    c.call(0, "bench_trivial", sent, driven, values, 0);
    const Bytes request = c.callBytes(0, "bench_trivial", sent, driven, values, 1, "");
    const size_t replySize = 1 + 4 + 8 + 1;
    for (int i = 0; i < 20; ++i) {
        c.call(0, "bench_trivial", sent, driven, values, 1);
    }
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < rounds; ++i) {
        c.stream().writeAll(request.data(), request.size());
        c.reply();
    }
    const double octaveUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() /
        double(rounds);

    peer::TcpListener listener(0, peer::loopbackAddress());
    // The raw reply mimics the server's: a value record for index 2 written low byte first, eight
    // logic bytes and a done code, 14 bytes in all.
    Bytes reply{peer::kPortValue};
    const Bytes value = stdLogic("10101010");
    for (int i = 0; i < 4; ++i) {
        reply.push_back(i == 0 ? 2 : 0);
    }
    reply.insert(reply.end(), value.begin(), value.end());
    reply.push_back(peer::kDone);
    // The server thread answers rounds plus the 20 warm-up exchanges; the listener goes by
    // reference and outlives the thread, which is joined before it goes out of scope.
    std::thread server(pong, std::ref(listener), request.size(), reply, rounds + 20);
    auto raw = peer::connectTcp(peer::loopbackAddress(), listener.port());
    Bytes in(reply.size());
    for (int i = 0; i < 20; ++i) {
        raw->writeAll(request.data(), request.size());
        raw->readExact(in.data(), in.size());
    }
    start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < rounds; ++i) {
        raw->writeAll(request.data(), request.size());
        raw->readExact(in.data(), in.size());
    }
    const double rawUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() /
        double(rounds);
    server.join();
    (void)replySize;
    std::printf("calls: %zu, request %zu bytes, reply %zu bytes\n", rounds, request.size(),
                reply.size());
    std::printf("cosimsrv round trip: %.1f us per call\n", octaveUs);
    std::printf("raw ping-pong:       %.1f us per call\n", rawUs);
    std::printf("ratio: %.1f\n", octaveUs / rawUs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[1] is where to connect and argv[2] the mode; stall and once without a further argument
    // fall through to the unknown-mode error, and both usage errors exit with 2.
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s PORT|pipe:NAME kinds|hold|once|probe|bench|enums|stall|calls "
                     "[ROUNDS|NFUNCTION...|KEY:NFUNCTION...]\n",
                     argv[0]);
        return 2;
    }
    try {
        const std::string mode = argv[2];
        if (mode == "kinds") {
            return scenarioKinds(argv[1]);
        }
        if (mode == "enums") {
            return scenarioEnums(argv[1], std::vector<std::string>(argv + 3, argv + argc));
        }
        if (mode == "stall" && argc > 3) {
            return scenarioStall(argv[1], std::vector<std::string>(argv + 3, argv + argc));
        }
        if (mode == "calls") {
            return scenarioCalls(argv[1], std::vector<std::string>(argv + 3, argv + argc));
        }
        if (mode == "hold") {
            return scenarioHold(argv[1], argc > 3 ? argv[3] : "t_hold");
        }
        if (mode == "once" && argc > 3) {
            return scenarioOnce(argv[1], argv[3]);
        }
        if (mode == "probe") {
            return probe(argv[1]);
        }
        if (mode == "bench") {
            // bench runs 2000 rounds unless a count follows; hold calls t_hold unless a name
            // follows.
            return bench(argv[1], argc > 3 ? size_t(std::stoul(argv[3])) : 2000);
        }
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    } catch (const std::exception& e) {
        // Errors go to standard output among the reply lines, and the exit status is 1.
        std::printf("client error: %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
}
