// The peer's side of the out-of-band connection: the endpoint that the library announces after
// the handshake on a socket, and the messages that ask the simulator to run a command (plus the
// malformed ones that tests need).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "peer/byte_stream.h"

namespace peer {

constexpr uint8_t kExecuteCommand = 0x65;

struct OutOfBandEndpoint {
    uint16_t port = 0;
    uint32_t address = 0;  // IPv4, network byte order
};

// Reads the 6 bytes after an accepted socket handshake: port (little-endian), then address.
OutOfBandEndpoint readOutOfBandEndpoint(ByteStream& stream);

enum class OutOfBandMessage {
    Command,    // 0x65, length, text
    OtherKind,  // one byte that is not 0x65
    Empty,      // 0x65 with length 0
    Nothing,    // close without sending
    Raw,        // the given bytes as they are
};

struct OutOfBandSend {
    OutOfBandMessage message = OutOfBandMessage::Command;
    std::string text;          // Command: the command; Raw: the bytes
    uint8_t otherKind = 0x71;  // OtherKind: the byte
};

// Writes the message (or closes at once for Nothing) in one write.
void writeOutOfBand(ByteStream& stream, const OutOfBandSend& send);
// Reads until the library closes the connection; returns how many bytes it sent (none expected).
size_t waitForClose(ByteStream& stream);

// Connects to the library's endpoint: a socket endpoint, or the pipe named after the main pipe
// with "_OUTBAND". Raises StreamClosed when it cannot.
std::unique_ptr<ByteStream> connectOutOfBand(const OutOfBandEndpoint& endpoint);
std::unique_ptr<ByteStream> connectOutOfBandPipe(const std::string& mainPipeName);

// One whole exchange: connect, send, wait for the library to close.
void sendOutOfBand(const OutOfBandEndpoint& endpoint, const OutOfBandSend& send);
void sendOutOfBandPipe(const std::string& mainPipeName, const OutOfBandSend& send);

}  // namespace peer
