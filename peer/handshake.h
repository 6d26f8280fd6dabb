// The server side of the version handshake: read the client's greeting, answer as asked.
#pragma once

#include <cstdint>

#include "peer/byte_stream.h"

namespace peer {

// How the peer answers a greeting; tests choose the misbehaving ones.
enum class HandshakeAnswer {
    Accept,        // the four accepting bytes
    OtherVersion,  // first byte code + 2
    Foreign,       // a byte that is neither answer
    Close,         // close the connection without answering
};

struct HandshakeResult {
    bool greetingValid = false;  // the seven bytes were the library's greeting
    uint8_t code = 0;            // the client's code byte
};

// Reads the 7-byte greeting and answers. Raises StreamClosed if the client closes first.
HandshakeResult answerHandshake(ByteStream& stream,
                                HandshakeAnswer answer = HandshakeAnswer::Accept);

}  // namespace peer
