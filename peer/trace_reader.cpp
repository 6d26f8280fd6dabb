// TraceReader: the header, the record frames, each kind's fields and their checks, and the texts
// of values and times.
#include "peer/trace_reader.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace peer {

namespace {

// The first eight of the sixteen header bytes. The version sits in bytes 8 and 9 and the process
// id in bytes 12 to 15, both least significant byte first.
const unsigned char kMagic[8] = {'N', 'K', 'T', 'R', 'A', 'C', 'E', '\n'};
constexpr size_t kHeaderBytes = 16;

// A record's body as a stream, so that declarations are read by the wire's own decoder.
class BodyStream : public ByteStream {
  public:
    // Keeps only a reference, so the body vector must outlive this stream; decode makes one per
    // record over its own argument.
    explicit BodyStream(const std::vector<uint8_t>& body) : body_(body) {}
    // Copies whatever is left of the body, up to size, and returns 0 once the body is used up.
    // Reporting the shortfall is left to the base class's exact reads.
    size_t readSome(void* buffer, size_t size) override {
        const size_t count = std::min(size, body_.size() - at_);
        if (count != 0) {
            std::memcpy(buffer, body_.data() + at_, count);
        }
        at_ += count;
        return count;
    }
    // Declarations are only read here, so any write is refused.
    void writeAll(const void*, size_t) override { throw StreamClosed("read only"); }
    void close() override {}
    // Bytes of the body that no read has taken yet.
    size_t left() const { return body_.size() - at_ + buffered(); }

  private:
    const std::vector<uint8_t>& body_;
    size_t at_ = 0;
};

// A 16-bit length, so the text is at most 65535 bytes.
std::string readString16(ByteStream& stream) {
    const uint16_t length = stream.readU16();
    std::string text(length, '\0');
    stream.readExact(&text[0], length);
    return text;
}

// A 32-bit length could ask for up to 4 GiB. It is checked against limit, which callers set to the
// body's unread bytes, before the string is allocated.
std::string readString32(ByteStream& stream, size_t limit) {
    const uint32_t length = stream.readU32();
    if (length > limit) {
        throw StreamClosed("a text runs past the record");
    }
    std::string text(length, '\0');
    stream.readExact(&text[0], length);
    return text;
}

// A 16-bit count followed by that many 32-bit entries, so the reserve asks for at most 65535
// entries before any entry is read.
std::vector<uint32_t> readList(ByteStream& stream) {
    const uint16_t count = stream.readU16();
    std::vector<uint32_t> list;
    list.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        list.push_back(stream.readU32());
    }
    return list;
}

std::string kindText(uint8_t kind) {
    // Index 0 is a placeholder, so kind codes 1 to 10 index the table directly, in the order of
    // TraceKindCode.
    static const char* const names[] = {"",
                                        "connection opened",
                                        "connection closed",
                                        "port",
                                        "registration",
                                        "link made",
                                        "link ended",
                                        "call",
                                        "answer",
                                        "command",
                                        "run ended"};
    return kind >= 1 && kind <= 10 ? names[kind] : "unknown";
}

}  // namespace

// The header is read at construction, so any reader that exists has a checked magic and version.
// offset_ starts after the header so that record offsets are file positions.
TraceReader::TraceReader(std::unique_ptr<std::istream> stream, std::string name)
    : stream_(std::move(stream)), name_(std::move(name)) {
    unsigned char header[kHeaderBytes];
    stream_->read(reinterpret_cast<char*>(header), kHeaderBytes);
    const size_t got = size_t(stream_->gcount());
    // The magic is compared before the length is checked. A short file that does not begin with
    // the magic is therefore called "not a trace file" rather than a cut-short trace.
    if (got < sizeof kMagic || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        throw TraceError(name_ + " is not a trace file");
    }
    if (got < kHeaderBytes) {
        throw TraceError("trace " + name_ + ": the header is cut short");
    }
    // Bytes 10 and 11 of the header are not read.
    const uint16_t version = uint16_t(header[8] | header[9] << 8);
    if (version != kTraceVersion) {
        throw TraceError("trace " + name_ + " is format version " + std::to_string(version) +
                         "; this reader reads version " + std::to_string(kTraceVersion));
    }
    processId_ = uint32_t(header[12]) | uint32_t(header[13]) << 8 | uint32_t(header[14]) << 16 |
                 uint32_t(header[15]) << 24;
    offset_ = kHeaderBytes;
}

// The reader takes ownership of the stream. The text for errno is added to the message when the
// file does not open.
TraceReader TraceReader::open(const std::string& path) {
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*file) {
        throw TraceError("cannot open trace " + path + ": " + std::strerror(errno));
    }
    return TraceReader(std::move(file), path);
}

// Always returns false, so next() can return stopAt(...) directly. Example: truncated, kind 7,
// offset 1024, after 12 records gives "trace x: truncated record of kind 7 at byte 1024 (after 12
// records)"; ": " and what are appended only when what is not empty.
bool TraceReader::stopAt(const std::string& what, uint8_t kind, uint64_t offset, bool truncated) {
    stopped_ = true;
    stop_ = "trace " + name_ + ": " + (truncated ? "truncated" : "damaged") + " record of kind " +
            std::to_string(kind) + " at byte " + std::to_string(offset) + " (after " +
            std::to_string(records_) + " records)" + (what.empty() ? "" : ": " + what);
    return false;
}

bool TraceReader::next(TraceEvent& event) {
    // Once stopped, every later call returns false without reading, and stop_ keeps its first
    // message.
    if (stopped_) {
        return false;
    }
    unsigned char frame[5];
    stream_->read(reinterpret_cast<char*>(frame), sizeof frame);
    const size_t got = size_t(stream_->gcount());
    // offset_ still points at this record's kind byte. It advances only after a record is
    // accepted, so every stop message names the start of the failing record.
    const uint64_t offset = offset_;
    // Zero bytes where a frame should begin is the clean end of the file, so stop_ stays empty.
    if (got == 0) {
        stopped_ = true;
        return false;
    }
    if (got < sizeof frame) {
        // Between one and four frame bytes arrived, so at least frame[0] is real.
        return stopAt("", frame[0], offset, true);
    }
    const uint8_t kind = frame[0];
    // The frame is the kind byte followed by a 32-bit little-endian body length, five bytes in
    // all.
    const uint32_t length = uint32_t(frame[1]) | uint32_t(frame[2]) << 8 |
                            uint32_t(frame[3]) << 16 | uint32_t(frame[4]) << 24;
    if (kind < kTraceConnectionOpened || kind > kTraceRunEnded) {
        return stopAt("unknown record kind", kind, offset, false);
    }
    // kTraceMaxBody is 2^28, or 268435456 bytes. A longer length is treated as damage and is not
    // read.
    if (length > kTraceMaxBody) {
        return stopAt("a body of " + std::to_string(length) + " bytes is longer than the " +
                          std::to_string(kTraceMaxBody) + " allowed",
                      kind, offset, false);
    }
    // Grown with what arrives, so a damaged length costs no more than the file holds.
    body_.clear();
    // Example: a length of 3 MiB is read as three 1 MiB chunks. If the file ends during the second
    // chunk, the body has grown to only 2 MiB before the truncated stop.
    constexpr size_t kChunk = 1 << 20;
    while (body_.size() < length) {
        const size_t at = body_.size();
        const size_t chunk = std::min<size_t>(kChunk, length - at);
        body_.resize(at + chunk);
        stream_->read(reinterpret_cast<char*>(body_.data() + at), std::streamsize(chunk));
        if (size_t(stream_->gcount()) < chunk) {
            return stopAt("", kind, offset, true);
        }
    }
    // Reset so that no field of an earlier record is left in the caller's event.
    event = TraceEvent();
    event.kind = kind;
    event.offset = offset;
    // Both exceptions make the record damaged rather than truncated: the whole body arrived, but
    // its contents are wrong.
    try {
        decode(body_, event);
    } catch (const ProtocolError& e) {
        return stopAt(kindText(kind) + ": " + e.what(), kind, offset, false);
    } catch (const StreamClosed&) {
        return stopAt(kindText(kind) + ": its fields run past its body", kind, offset, false);
    }
    // Adds the five frame bytes plus the body. Only an accepted record reaches this point and is
    // counted.
    offset_ += sizeof frame + length;
    ++records_;
    return true;
}

void TraceReader::decode(const std::vector<uint8_t>& body, TraceEvent& event) {
    BodyStream in(body);
    // known, instance and declared raise ProtocolError when a record names a connection, instance
    // or port that no earlier record introduced. This is how consistency between records is kept.
    const auto known = [&](uint32_t conn) -> Connection& {
        const auto found = connections_.find(conn);
        if (found == connections_.end()) {
            throw ProtocolError("connection " + std::to_string(conn) + " was not opened");
        }
        return found->second;
    };
    const auto instance = [&](Connection& connection, uint32_t key) -> const Registration& {
        const auto found = connection.instances.find(key);
        if (found == connection.instances.end()) {
            throw ProtocolError("instance " + std::to_string(key) + " of connection " +
                                std::to_string(event.conn) + " is not registered");
        }
        return found->second;
    };
    const auto declared = [&](Connection& connection, uint32_t index) -> const PortDeclaration& {
        const auto found = connection.ports.find(index);
        if (found == connection.ports.end()) {
            throw ProtocolError("port " + std::to_string(index) + " of connection " +
                                std::to_string(event.conn) + " is not declared");
        }
        return found->second;
    };
    // Compares the declared size with the body's unread bytes before resizing, so a value longer
    // than the body is refused without being allocated.
    const auto readValue = [&](const PortDeclaration& port, std::vector<uint8_t>& value) {
        if (port.valueBytes() > in.left()) {
            throw StreamClosed("value past the body");
        }
        value.resize(port.valueBytes());
        in.readExact(value.data(), value.size());
    };

    switch (event.kind) {
        case kTraceConnectionOpened: {
            event.conn = in.readU32();
            event.code = in.readU8();
            event.resolution = static_cast<int8_t>(in.readU8());
            event.path = readString16(in);
            event.time = in.readI64();
            // Connection id 0 is refused, and so is any id opened earlier in the file; command
            // records use 0 for no connection.
            if (event.conn == 0 || connections_.count(event.conn) != 0) {
                throw ProtocolError("connection " + std::to_string(event.conn) + " opened twice");
            }
            if (event.code != 1 && event.code != 2) {
                throw ProtocolError("unknown transport " + std::to_string(event.code));
            }
            // Creates an empty Connection to hold the ports and instances that later records add.
            connections_[event.conn];
            break;
        }
        case kTraceConnectionClosed:
            event.conn = in.readU32();
            known(event.conn);
            break;
        case kTracePort: {
            event.conn = in.readU32();
            Connection& connection = known(event.conn);
            event.path = readString16(in);
            const uint8_t code = in.readU8();
            // The wire's own declaration decoder, applied to the body through BodyStream.
            event.port = readDeclaration(in, code);
            const auto found = connection.ports.find(event.port.index);
            // A declaration repeated after a call that failed to go out is the same port.
            if (found != connection.ports.end() && !(found->second == event.port)) {
                throw ProtocolError("port " + std::to_string(event.port.index) +
                                    " declared twice, differently");
            }
            // Assigns into any existing entry, so pointers from port() keep referring to it. The
            // path becomes the one from the latest record.
            connection.ports[event.port.index] = event.port;
            connection.portPaths[event.port.index] = event.path;
            break;
        }
        case kTraceRegistration: {
            event.conn = in.readU32();
            Connection& connection = known(event.conn);
            event.key = in.readU32();
            event.path = readString16(in);
            event.registration.key = event.key;
            event.registration.nfuncName = readString16(in);
            event.registration.resolution = static_cast<int8_t>(in.readU8());
            event.registration.sentPorts = readList(in);
            event.registration.drivenPorts = readList(in);
            // All fields are read before the duplicate check. A short body is therefore reported
            // as running past its body, not as a duplicate.
            if (connection.instances.count(event.key) != 0) {
                throw ProtocolError("instance " + std::to_string(event.key) + " registered twice");
            }
            connection.instances[event.key] = event.registration;
            break;
        }
        case kTraceLinkMade:
        case kTraceLinkEnded: {
            event.conn = in.readU32();
            Connection& connection = known(event.conn);
            event.key = in.readU32();
            instance(connection, event.key);
            event.time = in.readI64();
            event.code = in.readU8();
            // A link made's command text has a 32-bit length bounded by the rest of the body; a
            // link ended's text has a 16-bit length.
            event.text =
                event.kind == kTraceLinkMade ? readString32(in, in.left()) : readString16(in);
            break;
        }
        case kTraceCall: {
            event.conn = in.readU32();
            Connection& connection = known(event.conn);
            event.key = in.readU32();
            const Registration& registration = instance(connection, event.key);
            event.time = in.readI64();
            event.code = in.readU8();
            // Triggers run from 1 to kTraceImmediate, which is 5, and only trigger 5 carries a
            // text.
            if (event.code < 1 || event.code > kTraceImmediate) {
                throw ProtocolError("unknown trigger " + std::to_string(event.code));
            }
            if (event.code == kTraceImmediate) {
                event.text = readString16(in);
            }
            // Every sent port is declared before the call's record.
            event.values.resize(registration.sentPorts.size());
            // Values follow in the order of the registration's sent ports, each exactly its
            // declared port's size, with no index between them. For example, sent ports {3, 7}
            // read port 3's bytes and then port 7's.
            for (size_t i = 0; i < registration.sentPorts.size(); ++i) {
                readValue(declared(connection, registration.sentPorts[i]), event.values[i]);
            }
            break;
        }
        case kTraceAnswer: {
            event.conn = in.readU32();
            Connection& connection = known(event.conn);
            event.key = in.readU32();
            instance(connection, event.key);
            uint8_t code = in.readU8();
            // Each driven value is a kPortValue code, a port index and that port's value. The
            // repetition ends at the first other code, which closes the answer.
            while (code == kPortValue) {
                const uint32_t index = in.readU32();
                std::vector<uint8_t> value;
                readValue(declared(connection, index), value);
                event.driven.emplace_back(index, std::move(value));
                code = in.readU8();
            }
            event.code = code;
            // kNextTime carries a time, kFailure a text, and the two done codes nothing; any other
            // closing code is damage.
            if (code == kNextTime) {
                event.time = in.readI64();
            } else if (code == kFailure) {
                event.text = readString16(in);
            } else if (code != kDone && code != kDoneAlt) {
                throw ProtocolError("unknown closing record " + std::to_string(code));
            }
            break;
        }
        case kTraceCommand:
            event.conn = in.readU32();
            // Connection 0 is accepted without a matching connection record.
            if (event.conn != 0) {
                known(event.conn);
            }
            event.time = in.readI64();
            event.code = in.readU8();
            // The command text has a 32-bit length bounded by the rest of the body; the error text
            // has a 16-bit length.
            event.text = readString32(in, in.left());
            event.error = readString16(in);
            break;
        case kTraceRunEnded:
            event.time = in.readI64();
            event.code = in.readU8();
            break;
        default:
            throw ProtocolError("unknown record kind");
    }
    // Every byte must be used. For example, a call record one byte longer than its values need is
    // marked damaged.
    if (in.left() != 0) {
        throw ProtocolError(std::to_string(in.left()) + " bytes left over after its fields");
    }
}

// Looks up what accepted records declared. The pointer refers into the reader's own map; a later
// repeated port record rewrites that same entry.
const PortDeclaration* TraceReader::port(uint32_t conn, uint32_t index) const {
    const auto connection = connections_.find(conn);
    if (connection == connections_.end()) {
        return nullptr;
    }
    const auto found = connection->second.ports.find(index);
    return found == connection->second.ports.end() ? nullptr : &found->second;
}

const Registration* TraceReader::registration(uint32_t conn, uint32_t key) const {
    const auto connection = connections_.find(conn);
    if (connection == connections_.end()) {
        return nullptr;
    }
    const auto found = connection->second.instances.find(key);
    return found == connection->second.instances.end() ? nullptr : &found->second;
}

// Returns a copy of the path, or an empty text when the connection or port is unknown.
std::string TraceReader::portPath(uint32_t conn, uint32_t index) const {
    const auto connection = connections_.find(conn);
    if (connection == connections_.end()) {
        return std::string();
    }
    const auto found = connection->second.portPaths.find(index);
    return found == connection->second.portPaths.end() ? std::string() : found->second;
}

namespace {

// One element's text, and whether it is a single character.
std::string elementText(const PortDeclaration& port, const uint8_t* at, bool& single) {
    // single starts true and is cleared by every kind whose text can be longer than one character.
    single = true;
    switch (port.kind) {
        case kStdLogic: {
            static const char logic[] = "UX01ZWLH-";
            // A byte below 9 picks one character from the table. Any other byte prints "?" and
            // still counts as single.
            return at[0] < 9 ? std::string(1, logic[at[0]]) : "?";
        }
        case kVerilogLogic: {
            static const char logic[] = "01zx";
            return at[0] < 4 ? std::string(1, logic[at[0]]) : "?";
        }
        case kCharLiteral:
            // Indexes the port's own character list. Outside that list, the element prints as "#"
            // and its number and stops counting as single, so the whole value prints as a list.
            if (at[0] < port.characters.size()) {
                return std::string(1, char(port.characters[at[0]]));
            }
            single = false;
            return "#" + std::to_string(at[0]);
        case kEnum8:
        case kEnum32: {
            // Enum8 uses one byte and Enum32 four little-endian bytes. A position past the
            // literals prints as "#" and the position.
            uint32_t position = at[0];
            if (port.kind == kEnum32) {
                position = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                           uint32_t(at[3]) << 24;
            }
            single = false;
            return position < port.literals.size() ? port.literals[position]
                                                   : "#" + std::to_string(position);
        }
        case kInteger: {
            single = false;
            const uint32_t bits = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                                  uint32_t(at[3]) << 24;
            // Converted to int32_t, so a value with the top bit set prints as negative.
            return std::to_string(int32_t(bits));
        }
        case kReal: {
            single = false;
            uint64_t bits = 0;
            // Eight bytes, least significant first, are copied bit for bit into a double. %.17g
            // prints enough digits to tell any two doubles apart.
            for (int i = 7; i >= 0; --i) {
                bits = bits << 8 | at[i];
            }
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", value);
            return text;
        }
        case kTime: {
            single = false;
            uint64_t bits = 0;
            for (int i = 7; i >= 0; --i) {
                bits = bits << 8 | at[i];
            }
            // A time element uses the port's resolution as its exponent.
            return traceTimeText(int64_t(bits), port.resolution);
        }
        default:
            single = false;
            return "?";
    }
}

}  // namespace

std::string valueText(const PortDeclaration& port, const uint8_t* bytes, size_t size) {
    // A port with element size 0, or a byte count other than the declared one, is shown only by
    // its size, for example "(3 bytes)".
    if (port.elementSize == 0 || size != port.valueBytes()) {
        return "(" + std::to_string(size) + " bytes)";
    }
    const size_t count = port.elementCount;
    std::vector<std::string> parts;
    parts.reserve(count);
    bool allSingle = true;
    for (size_t i = 0; i < count; ++i) {
        bool single = true;
        parts.push_back(elementText(port, bytes + i * port.elementSize, single));
        allSingle = allSingle && single;
    }
    // A value is scalar when it has one element and either no dimension or a single dimension of
    // 1.
    const bool scalar = port.dimensions.size() <= 1 && count == 1 &&
                        (port.dimensions.empty() || port.dimensions[0] == 1);
    std::string text;
    // Example: a std_logic vector with bytes 3, 2, 3, 4 gives "1", "0", "1", "Z" and prints as
    // "101Z" in double quotes. A scalar '1' prints in single quotes, and an integer vector prints
    // as (1, 2, 3).
    if (allSingle && !scalar) {
        text = "\"";
        for (const std::string& part : parts) {
            text += part;
        }
        return text + "\"";
    }
    if (scalar && !parts.empty()) {
        return allSingle ? "'" + parts[0] + "'" : parts[0];
    }
    text = "(";
    for (size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : ", ") + parts[i];
    }
    return text + ")";
}

std::string traceTimeText(int64_t ticks, int8_t exponent) {
    static const char* const units[] = {"fs", "ps", "ns", "us", "ms", "s"};
    // Each 3 steps of exponent above -15 move one unit up from fs, and rest is the remainder. For
    // example, exponent -10 gives unit 1 (ps) with rest 2.
    int unit = (exponent + 15) / 3;
    int rest = exponent + 15 - unit * 3;
    // When the exponent is outside -15 to 0, or ticks is negative, the raw ticks are printed.
    if (exponent < -15 || exponent > 0 || ticks < 0) {
        return std::to_string(ticks) + " ticks";
    }
    // Ticks of 10 or 100 units' fractions become whole units of the exponent's own unit.
    int64_t value = ticks;
    // Example: 4 ticks at exponent -10 are multiplied by 100 to give 400 ps. If multiplying would
    // overflow, the raw ticks are printed instead.
    for (; rest > 0; --rest) {
        if (value > INT64_MAX / 10) {
            return std::to_string(ticks) + " ticks";
        }
        value *= 10;
    }
    // Divides by 1000 while the division is exact, up to seconds. For example, 40000 ticks at -12
    // print as "40 ns". Zero is not reduced, so 0 ticks at -9 print as "0 ns".
    while (unit < 5 && value != 0 && value % 1000 == 0) {
        value /= 1000;
        ++unit;
    }
    return std::to_string(value) + " " + units[unit];
}

}  // namespace peer
