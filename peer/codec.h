// Decoding of the records that the library sends on the main connection (port declarations,
// values, registrations, calls) and encoding of the answers, with limits on every size a record
// declares so that a bad record costs neither unbounded memory nor reads past its end.
//
// Written apart from the library's message code on purpose, and kept apart: the two halves meet
// only on the wire, so a test that passes between them proves the wire format, not one codec
// agreeing with itself.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "peer/byte_stream.h"

namespace peer {

// A record the peer cannot accept; the session reports it and closes the connection.
class ProtocolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Record codes of the call protocol.
enum RecordCode : uint8_t {
    kOpening = 1,
    kRegistration = 2,
    kCall = 4,
    kCallWithText = 5,
    kNextTime = 6,
    kDone = 7,
    kDoneAlt = 8,
    kFailure = 9,
    kPortValue = 25,
};

// Port kind codes as they open a declaration.
enum KindCode : uint8_t {
    kEnum8 = 10,
    kEnum32 = 11,
    kReal = 12,
    kInteger = 13,
    kTime = 16,
    kStdLogic = 17,
    kCharLiteral = 18,
    kVerilogLogic = 19,
};

constexpr uint32_t kMaxNameBytes = 64 * 1024;     // names, n-function names, call texts
constexpr uint32_t kMaxElements = 1u << 24;       // elements of one port
constexpr uint32_t kMaxLiterals = 1u << 20;       // literals of one enumeration
constexpr uint32_t kMaxLiteralBytes = 16u << 20;  // all literal images of one declaration
// Ports are found by index through a vector: the library numbers them 1, 2, ..., and a larger
// index would make one record cost that vector's growth.
constexpr uint32_t kMaxPortIndex = 1u << 20;

bool isKindCode(uint8_t code);
// Bytes per element of a kind; 0 for a code that is no kind.
uint32_t elementSizeOf(uint8_t kind);
const char* kindName(uint8_t kind);

// One port as the library declared it.
struct PortDeclaration {
    uint8_t kind = 0;
    uint32_t index = 0;
    std::string name;
    int8_t resolution = 0;              // time ports: the simulator's tick exponent
    uint32_t low = 0;                   // enumerations and character literals: low position
    uint32_t high = 0;                  // ... high position
    uint32_t length = 0;                // enumerations: literal count as sent (8 bits for kEnum8)
    std::vector<std::string> literals;  // enumerations: literal images in position order
    std::vector<uint8_t> characters;    // character literals: the character of each position
    int32_t left = 0;                   // integers: left bound
    int32_t right = 0;                  // ... right bound
    std::vector<uint32_t> dimensions;
    uint32_t elementCount = 1;
    uint32_t elementSize = 0;

    size_t valueBytes() const { return size_t(elementCount) * elementSize; }
    bool operator==(const PortDeclaration& other) const;
};

struct Registration {
    uint32_t key = 0;
    std::string nfuncName;
    int8_t resolution = 0;
    std::vector<uint32_t> sentPorts;
    std::vector<uint32_t> drivenPorts;
};

struct CallHeader {
    uint32_t key = 0;
    int64_t time = 0;
    bool withText = false;
    std::string text;
};

// Each reader starts after the record's code byte.
PortDeclaration readDeclaration(ByteStream& stream, uint8_t kind);
Registration readRegistration(ByteStream& stream);
CallHeader readCall(ByteStream& stream, bool withText);
// Reads exactly size bytes into target, growing it only as bytes arrive.
void readBlock(ByteStream& stream, std::vector<uint8_t>& target, size_t size);

// Little-endian appends for the answers.
void putU8(std::vector<uint8_t>& out, uint8_t value);
void putU16(std::vector<uint8_t>& out, uint16_t value);
void putU32(std::vector<uint8_t>& out, uint32_t value);
void putI64(std::vector<uint8_t>& out, int64_t value);

}  // namespace peer
