// Record decoding with size limits, and the little-endian appends of the answers.
#include "peer/codec.h"

#include <algorithm>

namespace peer {

namespace {

std::string readLimitedString32(ByteStream& stream, const char* what) {
    const uint32_t length = stream.readU32();
    // The length is checked before the string is allocated, so a bad length raises ProtocolError
    // instead of reserving up to 4 GiB. A zero length reads nothing.
    if (length > kMaxNameBytes) {
        throw ProtocolError(std::string(what) + " of " + std::to_string(length) +
                            " bytes is longer than the " + std::to_string(kMaxNameBytes) +
                            " accepted");
    }
    std::string text(length, '\0');
    stream.readExact(&text[0], length);
    return text;
}

std::string readString16(ByteStream& stream) {
    // This read has no separate limit: the 16-bit length caps one image at 65535 bytes, and
    // readLiterals bounds their sum.
    const uint16_t length = stream.readU16();
    std::string text(length, '\0');
    stream.readExact(&text[0], length);
    return text;
}

std::vector<uint32_t> readList(ByteStream& stream) {
    const uint16_t count = stream.readU16();
    std::vector<uint32_t> list;
    list.reserve(count);  // at most 65535 words: the count field bounds it
    for (uint16_t i = 0; i < count; ++i) {
        list.push_back(stream.readU32());
    }
    return list;
}

void readLiterals(ByteStream& stream, PortDeclaration& port, uint32_t count) {
    // The count is checked before any image is read. The running total is checked after each
    // image, so the record is rejected at the first image that crosses kMaxLiteralBytes.
    if (count > kMaxLiterals) {
        throw ProtocolError("port " + std::to_string(port.index) + " declares " +
                            std::to_string(count) + " literals; at most " +
                            std::to_string(kMaxLiterals) + " are accepted");
    }
    size_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        port.literals.push_back(readString16(stream));
        total += port.literals.back().size();
        if (total > kMaxLiteralBytes) {
            throw ProtocolError("port " + std::to_string(port.index) +
                                " declares literal images longer than " +
                                std::to_string(kMaxLiteralBytes) + " bytes in all");
        }
    }
}

}  // namespace

bool isKindCode(uint8_t code) {
    // A code counts as a kind exactly when it has a nonzero element size, so the two switches
    // below decide it alone.
    return elementSizeOf(code) != 0;
}

uint32_t elementSizeOf(uint8_t kind) {
    // kEnum8 and the logic and character kinds take one byte per element, kEnum32 and integers
    // take four, and reals and times take eight.
    switch (kind) {
        case kEnum8:
        case kStdLogic:
        case kCharLiteral:
        case kVerilogLogic:
            return 1;
        case kEnum32:
        case kInteger:
            return 4;
        case kReal:
        case kTime:
            return 8;
        default:
            return 0;
    }
}

const char* kindName(uint8_t kind) {
    switch (kind) {
        case kEnum8:
            return "enumeration";
        case kEnum32:
            return "large enumeration";
        case kReal:
            return "real";
        case kInteger:
            return "integer";
        case kTime:
            return "time";
        case kStdLogic:
            return "std_logic";
        case kCharLiteral:
            return "character literal";
        case kVerilogLogic:
            return "Verilog logic";
        default:
            return "unknown";
    }
}

bool PortDeclaration::operator==(const PortDeclaration& o) const {
    // Every field takes part, including elementCount and elementSize, which readDeclaration
    // derives.
    return kind == o.kind && index == o.index && name == o.name && resolution == o.resolution &&
           low == o.low && high == o.high && length == o.length && literals == o.literals &&
           characters == o.characters && left == o.left && right == o.right &&
           dimensions == o.dimensions && elementCount == o.elementCount &&
           elementSize == o.elementSize;
}

PortDeclaration readDeclaration(ByteStream& stream, uint8_t kind) {
    PortDeclaration port;
    port.kind = kind;
    port.elementSize = elementSizeOf(kind);
    // The element size doubles as the kind check, done before any of the declaration is read.
    if (port.elementSize == 0) {
        throw ProtocolError("unknown port kind code " + std::to_string(kind));
    }
    port.index = stream.readU32();
    if (port.index > kMaxPortIndex) {
        throw ProtocolError("port index " + std::to_string(port.index) + " is larger than the " +
                            std::to_string(kMaxPortIndex) + " accepted");
    }
    // Only a time port carries a resolution byte, and it comes before the name.
    if (kind == kTime) {
        port.resolution = static_cast<int8_t>(stream.readU8());
    }
    port.name = readLimitedString32(stream, "port name");
    switch (kind) {
        case kEnum8:
            port.low = stream.readU8();
            port.high = stream.readU8();
            port.length = stream.readU8();
            // A 256-literal type wraps the length byte to 0; its images still follow.
            readLiterals(stream, port, port.length == 0 ? 256 : port.length);
            break;
        case kEnum32:
            port.low = stream.readU32();
            port.high = stream.readU32();
            port.length = stream.readU32();
            // The 32-bit count goes to readLiterals as sent, and readLiterals rejects it before
            // reading images when it is past kMaxLiterals.
            readLiterals(stream, port, port.length);
            break;
        case kInteger:
            // Integer bounds arrive as unsigned words and are reinterpreted as signed, so
            // 0xFFFFFFFF becomes -1. Nothing here orders left against right.
            port.left = static_cast<int32_t>(stream.readU32());
            port.right = static_cast<int32_t>(stream.readU32());
            break;
        case kCharLiteral: {
            port.low = stream.readU8();
            port.high = stream.readU8();
            // The character count is one byte, so at most 255 characters follow. A count of 0
            // reads nothing.
            port.characters.resize(stream.readU8());
            stream.readExact(port.characters.data(), port.characters.size());
            break;
        }
        default:
            break;
    }
    port.dimensions = readList(stream);
    // A port with no dimensions keeps count 1, a scalar.
    uint64_t count = 1;
    bool empty = false;
    for (uint32_t length : port.dimensions) {
        empty = empty || length == 0;
        // The running product is clamped at one past the limit so it cannot overflow. Dimensions
        // {4096, 4096, 2} reach 16777217 and are rejected.
        count = std::min<uint64_t>(count * length, uint64_t(kMaxElements) + 1);
    }
    // Any zero dimension gives an empty port with no value bytes, whatever the other dimensions
    // are.
    if (empty) {
        count = 0;
    } else if (count > kMaxElements) {
        throw ProtocolError("port " + std::to_string(port.index) + " (" + port.name +
                            ") has more than " + std::to_string(kMaxElements) + " elements");
    }
    port.elementCount = uint32_t(count);
    return port;
}

Registration readRegistration(ByteStream& stream) {
    Registration registration;
    // Fields follow in wire order: key, name, resolution, then the sent and driven port index
    // lists, each list with a 16-bit count.
    registration.key = stream.readU32();
    registration.nfuncName = readLimitedString32(stream, "n-function name");
    registration.resolution = static_cast<int8_t>(stream.readU8());
    registration.sentPorts = readList(stream);
    registration.drivenPorts = readList(stream);
    return registration;
}

CallHeader readCall(ByteStream& stream, bool withText) {
    CallHeader call;
    call.key = stream.readU32();
    call.time = stream.readI64();
    call.withText = withText;
    // Only the with-text form carries the text, which is bounded like a name.
    if (withText) {
        call.text = readLimitedString32(stream, "call text");
    }
    return call;
}

void readBlock(ByteStream& stream, std::vector<uint8_t>& target, size_t size) {
    // A target that already has the right size is filled in place, with no reallocation.
    if (target.size() == size) {
        stream.readExact(target.data(), size);
        return;
    }
    // Grow with the bytes that actually arrive, so a truncated record costs little.
    constexpr size_t kChunk = 1 << 20;
    target.clear();
    // For example, a declared size of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB. A stream that
    // closes after the first chunk has cost 1 MiB, not 2.5.
    while (target.size() < size) {
        const size_t at = target.size();
        const size_t chunk = std::min(kChunk, size - at);
        target.resize(at + chunk);
        stream.readExact(target.data() + at, chunk);
    }
}

void putU8(std::vector<uint8_t>& out, uint8_t value) {
    out.push_back(value);
}

// Each value goes in as one range: a reply of many ports grows by a byte at a time otherwise.
void putU16(std::vector<uint8_t>& out, uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    out.insert(out.end(), bytes, bytes + 2);
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

void putI64(std::vector<uint8_t>& out, int64_t value) {
    // The cast keeps the two's-complement bits, and bytes go low first, so -2 becomes 0xFE
    // followed by seven 0xFF bytes.
    const uint64_t bits = static_cast<uint64_t>(value);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = uint8_t(bits >> (8 * i));
    }
    out.insert(out.end(), bytes, bytes + 8);
}

}  // namespace peer
