// TraceReader: reads a run's trace file (docs/trace-format.md) record by record, checks each one
// against the declarations and registrations before it, and stops at the first record that is
// cut short or cannot be right, saying where. Plus the text of a value for people.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "peer/codec.h"

namespace peer {

// A file that is no trace, or a trace this reader does not read (another version).
class TraceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum TraceKindCode : uint8_t {
    kTraceConnectionOpened = 1,
    kTraceConnectionClosed = 2,
    kTracePort = 3,
    kTraceRegistration = 4,
    kTraceLinkMade = 5,
    kTraceLinkEnded = 6,
    kTraceCall = 7,
    kTraceAnswer = 8,
    kTraceCommand = 9,
    kTraceRunEnded = 10,
};

constexpr uint16_t kTraceVersion = 1;
constexpr uint32_t kTraceMaxBody = 1u << 28;
constexpr uint8_t kTraceImmediate = 5;

// One record. Which fields hold something depends on the kind (see the format):
//   connection opened: conn, code (transport), resolution, path (endpoint), time
//   port: conn, path, port;  registration: conn, key, path, registration
//   link made: conn, key, time, code (mode), text (command)
//   link ended: conn, key, time, code (cause), text
//   call: conn, key, time, code (trigger), text (trigger 5), values (in sent-port order)
//   answer: conn, key, driven, code (closing record 6 to 9), time (6), text (9)
//   command: conn, time, code (status), text (command), error;  run ended: time, code (cause)
struct TraceEvent {
    uint8_t kind = 0;
    uint64_t offset = 0;  // of the record's kind byte in the file
    uint32_t conn = 0;
    uint32_t key = 0;
    int64_t time = 0;
    uint8_t code = 0;
    int8_t resolution = 0;
    std::string path;
    std::string text;
    std::string error;
    PortDeclaration port;
    Registration registration;
    std::vector<std::vector<uint8_t>> values;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> driven;
};

class TraceReader {
  public:
    // Reads the header from the stream; name is the file's name in messages. Raises TraceError
    // for a file that is not a trace or is of another version.
    TraceReader(std::unique_ptr<std::istream> stream, std::string name);
    // Opens the file; raises TraceError when it cannot.
    static TraceReader open(const std::string& path);

    // The next record; false at the end of the file or at a record that stops the reading,
    // after which stopMessage() says why (empty when the file ended between records).
    bool next(TraceEvent& event);
    const std::string& stopMessage() const { return stop_; }
    uint64_t records() const { return records_; }
    uint32_t processId() const { return processId_; }

    // What the records so far declared: null when there is no such port or instance.
    const PortDeclaration* port(uint32_t conn, uint32_t index) const;
    const Registration* registration(uint32_t conn, uint32_t key) const;
    // The path a port record gave the port.
    std::string portPath(uint32_t conn, uint32_t index) const;

  private:
    struct Connection {
        std::map<uint32_t, PortDeclaration> ports;
        std::map<uint32_t, std::string> portPaths;
        std::map<uint32_t, Registration> instances;
    };

    // Decodes one body into event; raises ProtocolError (or StreamClosed for a body too short)
    // when it cannot be right.
    void decode(const std::vector<uint8_t>& body, TraceEvent& event);
    bool stopAt(const std::string& what, uint8_t kind, uint64_t offset, bool truncated);

    std::unique_ptr<std::istream> stream_;
    std::string name_;
    uint32_t processId_ = 0;
    uint64_t offset_ = 0;
    uint64_t records_ = 0;
    bool stopped_ = false;
    std::string stop_;
    std::vector<uint8_t> body_;
    std::map<uint32_t, Connection> connections_;
};

// A value as people read it: elements in the port's kind ("01ZX" for logic vectors, images of
// enumerations, numbers), a vector's elements as one word where they are single characters.
std::string valueText(const PortDeclaration& port, const uint8_t* bytes, size_t size);

// The simulation time with its unit ("40 ns"), from ticks of 10^exponent seconds.
std::string traceTimeText(int64_t ticks, int8_t exponent);

}  // namespace peer
