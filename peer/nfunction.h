// N-functions as the peer runs them: what one call gives them (instance, time, text, input
// values with their ports' declarations) and the reply they fill in (driven values and a next
// call time, done or a failure text), plus the reference n-functions of the server program.
//
// Writing an n-function:
//
//   peer::NFunctionTable table;
//   table["double"] = [](const peer::Call& call, peer::Reply& reply) {
//       const peer::PortValue* in = call.input(call.instance.sentPorts.at(0));
//       uint64_t value = 0;
//       if (in == nullptr || !peer::portToUnsigned(in->port, in->bytes.data(), value)) {
//           reply.fail("double: no number came in");  // sent as code 9, printed as a warning
//           return;
//       }
//       const uint32_t out = call.instance.drivenPorts.at(0);
//       const peer::PortDeclaration& port = *call.port(out);
//       peer::unsignedToPort(port, value * 2, reply.drive(out, port.valueBytes()));
//       reply.next(call.time + 100);  // or reply.done()
//   };
//
// Values are raw bytes in the port's wire layout (PortDeclaration tells kind, element size and
// dimensions). The session checks every driven value against its port's declaration and turns a
// wrong one into a failure reply. A standard exception thrown by an n-function becomes the
// failure text "<name>: <what>". Calls run on the thread that runs the session, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "peer/codec.h"

namespace peer {

// One declared port of a connection and its latest value from the library.
struct PortEntry {
    PortDeclaration declaration;
    std::vector<uint8_t> value;  // valueBytes() long once a value has arrived
    bool hasValue = false;
    uint64_t inputCall = 0;  // serial of the call whose inputs hold this port's value
    size_t inputSlot = 0;    // its place in those inputs
};

// The ports of a connection, walked in index order like a map and found by index through a
// vector, so that the per-port look-ups of a call walk no tree. Entries never move: values and
// calls refer to them. Indices above kMaxPortIndex (the codec refuses them) are only in the map.
class PortTable {
  public:
    using Map = std::map<uint32_t, PortEntry>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    PortTable() = default;
    PortTable(const PortTable&) = delete;  // the index points into this table's own entries
    PortTable& operator=(const PortTable&) = delete;

    // The port of that index; null when it was not declared.
    const PortEntry* entry(uint32_t index) const {
        if (index < slots_.size()) {
            return slots_[index];
        }
        return index > kMaxPortIndex ? beyondIndex(index) : nullptr;
    }
    PortEntry* entry(uint32_t index) {
        return const_cast<PortEntry*>(static_cast<const PortTable&>(*this).entry(index));
    }
    // The entry of that index, added empty when new.
    PortEntry& operator[](uint32_t index);
    // Raises std::out_of_range when the index was not declared.
    const PortEntry& at(uint32_t index) const;
    size_t count(uint32_t index) const { return entry(index) == nullptr ? 0 : 1; }
    iterator find(uint32_t index) { return map_.find(index); }
    const_iterator find(uint32_t index) const { return map_.find(index); }
    iterator begin() { return map_.begin(); }
    iterator end() { return map_.end(); }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

  private:
    const PortEntry* beyondIndex(uint32_t index) const;

    Map map_;
    std::vector<PortEntry*> slots_;  // by index, up to the highest one declared; null in gaps
};

struct Call;
class Reply;
using NFunction = std::function<void(const Call&, Reply&)>;
using NFunctionTable = std::map<std::string, NFunction>;

struct InstanceEntry {
    Registration registration;
    uint64_t calls = 0;  // calls made so far
    // The session's n-function of that name, found once at registration; null when none.
    const NFunction* function = nullptr;
};

// An input value: the port and the bytes that arrived for it before the call.
struct PortValue {
    const PortDeclaration& port;
    const std::vector<uint8_t>& bytes;
};

struct Call {
    uint32_t instanceKey;
    const Registration& instance;  // n-function name, resolution, sent and driven port lists
    int64_t time;                  // simulation time in ticks
    bool withText;
    const std::string& text;
    uint64_t callNumber;                   // 1 on the instance's first call
    const std::vector<PortValue>& inputs;  // values sent with this call, in arrival order
    const PortTable& ports;                // every port declared on the connection
    uint64_t serial;                       // the session's count of calls, this one included

    const std::string& nfuncName() const { return instance.nfuncName; }
    // The input for a port, or null when none came with this call.
    const PortValue* input(uint32_t index) const {
        const PortEntry* entry = ports.entry(index);
        return entry == nullptr || entry->inputCall != serial ? nullptr : &inputs[entry->inputSlot];
    }
    const PortDeclaration* port(uint32_t index) const {
        const PortEntry* entry = ports.entry(index);
        return entry == nullptr ? nullptr : &entry->declaration;
    }
};

enum class ReplyEnd {
    NextTime,  // 6 and the time
    Done,      // 7
    DoneAlt,   // 8
    Failure,   // 9 and the text
    Raw,       // the raw bytes instead of a closing record (tests)
};

// The session hands the same object to every call, cleared, so steady calls reuse its storage.
class Reply {
  public:
    struct Driven {
        uint32_t port;
        size_t offset;
        size_t size;
    };

    void clear();
    // Drives a port with these bytes; the session checks size and port unless unchecked.
    void drive(uint32_t port, const void* bytes, size_t size);
    // Room for a port's value, to be filled by the caller; valid until the next drive.
    uint8_t* drive(uint32_t port, size_t size);
    void next(int64_t time);
    void done() { end = ReplyEnd::Done; }
    // Drops what was driven so far (a failing call drives nothing); drive after it to send both.
    void fail(std::string text);

    const std::vector<Driven>& driven() const { return driven_; }
    const uint8_t* bytes(const Driven& d) const { return data_.data() + d.offset; }

    ReplyEnd end = ReplyEnd::Done;
    int64_t nextTime = 0;
    std::string failure;
    std::vector<uint8_t> raw;
    // Tests: send driven values as given, whatever port they name and whatever their size.
    bool unchecked = false;
    // Tests: close the connection after this many bytes of the reply (0: before it).
    size_t closeAfter = std::numeric_limits<size_t>::max();

  private:
    std::vector<Driven> driven_;
    std::vector<uint8_t> data_;  // grown, never shrunk: steady calls reuse it without resizing
    size_t used_ = 0;            // bytes of data_ that hold driven values
};

// Logic vectors (std_logic, Verilog logic, '0'/'1' character literals) and integers as numbers;
// the first element is the most significant. False when a bit is neither 0 nor 1 or the kind is
// not numeric.
bool portToUnsigned(const PortDeclaration& port, const uint8_t* bytes, uint64_t& value);
// Writes value into a port's bytes (cut to its width); false for a kind that is not numeric.
bool unsignedToPort(const PortDeclaration& port, uint64_t value, uint8_t* out);
// All elements unknown ('X'); false for a kind without an unknown value.
bool unknownToPort(const PortDeclaration& port, uint8_t* out);

// The server program's n-functions:
//  adder    drives every output with the sum of all inputs (X when an input bit is unknown)
//  inverter drives output i with input i inverted bit by bit
//  echo     drives output i with the bytes of input i
//  counter  drives every output with the number of earlier calls and asks for the next call
//           10 ns later
//  fail     fails every call
//  fir8_cycles  the cycle benchmark's test bench of fir8 (peer/fir8_cycles.h)
NFunctionTable referenceNFunctions();

}  // namespace peer
