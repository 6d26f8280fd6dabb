// Server side of the handshake.
#include "peer/handshake.h"

#include <cstring>

namespace peer {

// The full seven-byte greeting is read before the answer is chosen, so even the Close answer
// consumes it first. If the client closes before sending all seven bytes, readExact raises and no
// answer is written.
HandshakeResult answerHandshake(ByteStream& stream, HandshakeAnswer answer) {
    static const uint8_t kGreetingTail[6] = {0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57};
    uint8_t greeting[7];
    stream.readExact(greeting, sizeof greeting);
    HandshakeResult result;
    result.code = greeting[0];
    // The first byte (the code) is left out of the comparison. Any code byte counts as valid when
    // the six tail bytes match.
    result.greetingValid = std::memcmp(greeting + 1, kGreetingTail, sizeof kGreetingTail) == 0;
    switch (answer) {
        case HandshakeAnswer::Accept: {
            // The accepting reply starts with the client's code plus one, with uint8_t
            // wrap-around: code 4 gives 5, code 255 gives 0.
            const uint8_t reply[4] = {static_cast<uint8_t>(result.code + 1), 0xC6, 0x0E, 0x09};
            stream.writeAll(reply, sizeof reply);
            break;
        }
        case HandshakeAnswer::OtherVersion: {
            const uint8_t reply = static_cast<uint8_t>(result.code + 2);
            stream.writeAll(&reply, 1);
            break;
        }
        case HandshakeAnswer::Foreign: {
            // Echoing the code unchanged gives a byte that is neither code + 1 (accept) nor code +
            // 2 (other version).
            const uint8_t reply = result.code;
            stream.writeAll(&reply, 1);
            break;
        }
        case HandshakeAnswer::Close:
            stream.close();
            break;
    }
    return result;
}

}  // namespace peer
