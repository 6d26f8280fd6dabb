// The reply object, number conversions for logic ports, and the reference n-functions.
#include "peer/nfunction.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "peer/fir8_cycles.h"

namespace peer {

// An index already present is returned as is, so a repeated declaration reuses its entry. New
// entries live in the std::map, whose nodes never move, so the raw pointers in slots_ stay valid.
// Indices above kMaxPortIndex get no slot, so a huge index never grows the vector.
PortEntry& PortTable::operator[](uint32_t index) {
    if (PortEntry* known = entry(index)) {
        return *known;
    }
    PortEntry& added = map_[index];
    if (index <= kMaxPortIndex) {
        if (index >= slots_.size()) {
            // The gaps are filled with null: declaring index 5 when slots_ holds 2 grows it to 6,
            // leaving slots 2 to 4 null.
            slots_.resize(size_t(index) + 1, nullptr);
        }
        slots_[index] = &added;
    }
    return added;
}

const PortEntry& PortTable::at(uint32_t index) const {
    if (const PortEntry* known = entry(index)) {
        return *known;
    }
    throw std::out_of_range("no port " + std::to_string(index));
}

// This is reached from entry() only for indices above kMaxPortIndex, which have no slot.
const PortEntry* PortTable::beyondIndex(uint32_t index) const {
    const auto found = map_.find(index);
    return found == map_.end() ? nullptr : &found->second;
}

// Every public field goes back to its default, and used_ is reset so that data_ keeps its capacity
// for the next call.
void Reply::clear() {
    end = ReplyEnd::Done;
    nextTime = 0;
    failure.clear();
    raw.clear();
    unchecked = false;
    closeAfter = std::numeric_limits<size_t>::max();
    driven_.clear();
    used_ = 0;
}

void Reply::drive(uint32_t port, const void* bytes, size_t size) {
    uint8_t* room = drive(port, size);
    // memcpy is skipped for zero bytes, where room or bytes may be a null pointer.
    if (size != 0) {
        std::memcpy(room, bytes, size);
    }
}

// Driven records an offset rather than a pointer, because the resize may move data_. Growth at
// least doubles: with 8 bytes allocated, 6 used and 4 asked for, data_ grows to max(16, 10) = 16.
uint8_t* Reply::drive(uint32_t port, size_t size) {
    const size_t offset = used_;
    if (data_.size() - used_ < size) {
        data_.resize(std::max(data_.size() * 2, used_ + size));
    }
    used_ += size;
    driven_.push_back(Driven{port, offset, size});
    return data_.data() + offset;
}

void Reply::next(int64_t time) {
    end = ReplyEnd::NextTime;
    nextTime = time;
}

// Ports driven after fail() are added back, so a failure reply can still carry values.
void Reply::fail(std::string text) {
    end = ReplyEnd::Failure;
    failure = std::move(text);
    driven_.clear();
    used_ = 0;
}

namespace {

// One logic element as 0, 1, or -1 for anything else; -2 when the kind holds no logic.
int logicBit(const PortDeclaration& port, uint8_t element) {
    switch (port.kind) {
        case kStdLogic:
            return element == 2 || element == 6 ? 0 : element == 3 || element == 7 ? 1 : -1;
        case kVerilogLogic:
            return element <= 1 ? element : -1;
        case kCharLiteral:
            // A character-literal element is an index into the port's characters. An index past
            // the end counts as neither 0 nor 1, instead of reading outside the list.
            if (element < port.characters.size()) {
                const uint8_t c = port.characters[element];
                return c == '0' ? 0 : c == '1' ? 1 : -1;
            }
            return -1;
        default:
            return -2;
    }
}

// The element that stands for bit (0 or 1), or for unknown (-1); -1 when the kind has none.
int logicElement(const PortDeclaration& port, int bit) {
    switch (port.kind) {
        case kStdLogic:
            return bit == 0 ? 2 : bit == 1 ? 3 : 1;
        case kVerilogLogic:
            return bit == 0 ? 0 : bit == 1 ? 1 : 3;
        // The first character equal to '0', '1' or 'X' gives the element. A literal lacking it
        // yields -1, which callers treat as unable to hold that value.
        case kCharLiteral:
            for (size_t i = 0; i < port.characters.size(); ++i) {
                const char want = bit == 0 ? '0' : bit == 1 ? '1' : 'X';
                if (port.characters[i] == uint8_t(want)) {
                    return int(i);
                }
            }
            return -1;
        default:
            return -1;
    }
}

bool isLogic(const PortDeclaration& port) {
    return port.kind == kStdLogic || port.kind == kVerilogLogic || port.kind == kCharLiteral;
}

// The four bytes are read least significant first.
int32_t readInt32(const uint8_t* bytes) {
    return static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                                uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
}

void writeInt32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(value >> (8 * i));
    }
}

// Inputs and outputs paired in list order, with one check for all the functions that need it;
// each is handed to visit once all have passed. Look-ups are cheap: no list of pairs is kept.
template <typename Visit>
bool forEachPair(const Call& call, Reply& reply, const char* name, Visit visit) {
    const auto& sent = call.instance.sentPorts;
    const auto& driven = call.instance.drivenPorts;
    if (sent.size() < driven.size()) {
        reply.fail(std::string(name) + ": needs an input for each of its " +
                   std::to_string(driven.size()) + " outputs, has " + std::to_string(sent.size()));
        return false;
    }
    for (size_t i = 0; i < driven.size(); ++i) {
        // The result is null both for an undeclared port and for a declared one that got no value
        // with this call.
        const PortValue* in = call.input(sent[i]);
        const PortDeclaration* out = call.port(driven[i]);
        if (in == nullptr || out == nullptr) {
            reply.fail(std::string(name) + ": no value came for input port " +
                       std::to_string(sent[i]));
            return false;
        }
        if (in->port.valueBytes() != out->valueBytes()) {
            reply.fail(std::string(name) + ": input " + in->port.name + " and output " + out->name +
                       " differ in size");
            return false;
        }
    }
    for (size_t i = 0; i < driven.size(); ++i) {
        if (!visit(*call.input(sent[i]), *call.port(driven[i]))) {
            return false;
        }
    }
    return true;
}

// The sum wraps modulo 2^64. A logic input with an unknown bit leaves value at 0 and marks the sum
// unknown. Any other failed conversion fails the call.
void adder(const Call& call, Reply& reply) {
    uint64_t sum = 0;
    bool known = true;
    for (const PortValue& in : call.inputs) {
        uint64_t value = 0;
        if (!portToUnsigned(in.port, in.bytes.data(), value)) {
            if (!isLogic(in.port)) {
                reply.fail("adder: input " + in.port.name + " is not a number");
                return;
            }
            known = false;
        }
        sum += value;
    }
    for (uint32_t index : call.instance.drivenPorts) {
        const PortDeclaration* out = call.port(index);
        uint8_t* room = reply.drive(index, out->valueBytes());
        // unsignedToPort cuts the sum to the output's width: a 4-bit output given 18 carries 2.
        const bool ok = known ? unsignedToPort(*out, sum, room) : unknownToPort(*out, room);
        if (!ok) {
            reply.fail("adder: output " + out->name + " cannot hold the sum");
            return;
        }
    }
    reply.done();
}

void inverter(const Call& call, Reply& reply) {
    const bool ok = forEachPair(
        call, reply, "inverter", [&](const PortValue& value, const PortDeclaration& out) {
            const PortDeclaration& in = value.port;
            const uint8_t* source = value.bytes.data();
            uint8_t* room = reply.drive(out.index, out.valueBytes());
            // Integer pairs invert whole 32-bit words element by element. An integer paired with a
            // logic port fails at the next check, because isLogic is false for integers.
            if (in.kind == kInteger && out.kind == kInteger) {
                for (uint32_t e = 0; e < out.elementCount; ++e) {
                    writeInt32(room + 4 * e, ~uint32_t(readInt32(source + 4 * e)));
                }
                return true;
            }
            if (!isLogic(in) || !isLogic(out)) {
                reply.fail("inverter: " + in.name + " or " + out.name + " is not a logic port");
                return false;
            }
            for (uint32_t e = 0; e < out.elementCount; ++e) {
                const int bit = logicBit(in, source[e]);
                // An unknown input bit stays unknown. This fails only when the output kind has no
                // element for unknown.
                const int element = logicElement(out, bit < 0 ? -1 : 1 - bit);
                if (element < 0) {
                    reply.fail("inverter: output " + out.name + " has no unknown value");
                    return false;
                }
                room[e] = uint8_t(element);
            }
            return true;
        });
    if (ok) {
        reply.done();
    }
}

void echo(const Call& call, Reply& reply) {
    const bool ok =
        forEachPair(call, reply, "echo", [&](const PortValue& in, const PortDeclaration& out) {
            // The bytes are copied unchanged; forEachPair has already checked that both sides have
            // the same size.
            reply.drive(out.index, in.bytes.data(), in.bytes.size());
            return true;
        });
    if (ok) {
        reply.done();
    }
}

// Ticks of 10 ns at a resolution of 10^resolution seconds; at least one tick.
int64_t tenNanoseconds(int8_t resolution) {
    // The step is multiplied for finer resolutions and divided for coarser ones. At resolution -12
    // the first loop runs for e = -9, -10, -11, giving 10000. At -6 the second loop brings 10 down
    // to 1 and stops there. The 2^56 bound keeps the product from overflowing.
    int64_t ticks = 10;
    for (int e = -9; e > resolution && ticks < (int64_t(1) << 56); --e) {
        ticks *= 10;
    }
    for (int e = -9; e < resolution && ticks > 1; ++e) {
        ticks /= 10;
    }
    return ticks;
}

void counter(const Call& call, Reply& reply) {
    for (uint32_t index : call.instance.drivenPorts) {
        const PortDeclaration* out = call.port(index);
        // callNumber starts at 1, so the first call drives 0.
        if (!unsignedToPort(*out, call.callNumber - 1, reply.drive(index, out->valueBytes()))) {
            reply.fail("counter: output " + out->name + " is not a number");
            return;
        }
    }
    const int64_t step = tenNanoseconds(call.instance.resolution);
    // This check keeps call.time + step from overflowing int64_t.
    if (call.time > std::numeric_limits<int64_t>::max() - step) {
        // No later time can be named: the call's time comes from the client, unchecked.
        reply.done();
        return;
    }
    reply.next(call.time + step);
}

void fail(const Call& call, Reply& reply) {
    reply.fail("fail: asked to fail at time " + std::to_string(call.time));
}

}  // namespace

bool portToUnsigned(const PortDeclaration& port, const uint8_t* bytes, uint64_t& value) {
    value = 0;
    // A single integer is read as unsigned 32 bits, so -1 becomes 4294967295.
    if (port.kind == kInteger && port.elementCount == 1) {
        value = uint32_t(readInt32(bytes));
        return true;
    }
    if (!isLogic(port)) {
        return false;
    }
    bool known = true;
    for (uint32_t e = 0; e < port.elementCount; ++e) {
        const int bit = logicBit(port, bytes[e]);
        known = known && bit >= 0;
        // Bits are shifted in most significant first; with more than 64 elements the earliest bits
        // fall off the top. An unknown bit shifts in 0, and the whole value is then cleared below.
        value = value << 1 | uint64_t(bit > 0 ? 1 : 0);
    }
    if (!known) {
        value = 0;
    }
    return known;
}

bool unsignedToPort(const PortDeclaration& port, uint64_t value, uint8_t* out) {
    if (port.kind == kInteger && port.elementCount == 1) {
        writeInt32(out, uint32_t(value));
        return true;
    }
    // Both a 0 and a 1 element are needed: a character literal missing either cannot carry a
    // number.
    if (!isLogic(port) || logicElement(port, 0) < 0 || logicElement(port, 1) < 0) {
        return false;
    }
    // The loop walks from the last element back, so the lowest bit lands in the last element:
    // value 6 on 4 elements gives 0, 1, 1, 0. Higher bits beyond the width are dropped.
    for (uint32_t e = port.elementCount; e-- > 0;) {
        out[e] = uint8_t(logicElement(port, int(value & 1)));
        value >>= 1;
    }
    return true;
}

bool unknownToPort(const PortDeclaration& port, uint8_t* out) {
    const int element = logicElement(port, -1);
    if (!isLogic(port) || element < 0) {
        return false;
    }
    // One byte per element, matching how the logic paths above index one element per byte.
    std::memset(out, element, port.elementCount);
    return true;
}

NFunctionTable referenceNFunctions() {
    // These keys are the n-function names clients register against.
    return NFunctionTable{
        {"adder", adder},     {"inverter", inverter}, {"echo", echo},
        {"counter", counter}, {"fail", fail},         {"fir8_cycles", fir8Cycles},
    };
}

}  // namespace peer
