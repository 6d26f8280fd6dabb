// HdlChannel's mode rule and the version handshake that opens every connection to the server.
#include "channel/hdl_channel.h"

#include "common/text_exception.h"

namespace numeko {

namespace {
const char* const kForeignServer =
    "Handshaking with the server failed - Server was NOT an 'Ambryl' server, change the port\n";
const char* const kOtherVersion =
    "Handshaking with the server failed - Libraries are from different versions\n";
}  // namespace

// Only the send buffer is freed here: the read-ahead buffer belongs to the subclass, which owns
// and releases it.
HdlChannel::~HdlChannel() {
    freeSendBuffer();
}

void HdlChannel::requireServerMode() const {
    if (isClientMode()) {
        throw TextException("Cannot accept when channel is in Client Mode\n");
    }
}

void HdlChannel::requireClientMode() const {
    if (!isClientMode()) {
        throw TextException("Cannot use connect when channel is in Server Mode\n");
    }
}

// Sends code and then the fixed greeting tail as one message, and reads the reply. The server is
// accepted only when the first byte is code + 1 and each of the next three bytes matches
// kAnswerTail. For example, with code 200 a reply of 201 followed by the tail returns, while a
// first byte of 202 means another library version.
void HdlChannel::handshake(uint8_t code) {
    static const uint8_t kGreetingTail[6] = {0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57};
    static const uint8_t kAnswerTail[3] = {0xC6, 0x0E, 0x09};
    unsigned first = 0;
    try {
        appendBytes(&code, 1);
        for (uint8_t byte : kGreetingTail) {
            appendBytes(&byte, 1);
        }
        send();
        first = readUint8();
        if (first == unsigned(code) + 1) {
            bool accepted = true;
            for (uint8_t expected : kAnswerTail) {
                if (readUint8() != expected) {
                    accepted = false;
                    break;
                }
            }
            if (accepted) {
                return;
            }
        }
    } catch (const TextException&) {
        // Any TextException thrown by the send or by a read is replaced by the foreign-server
        // text, so its own text is lost.
        throw TextException(kForeignServer);
    }
    // This is reached after a wrong first byte or a wrong tail byte. A bad tail can only follow
    // code + 1, so that case ends in the foreign-server text.
    if (first == unsigned(code) + 2) {
        throw TextException(kOtherVersion);
    }
    throw TextException(kForeignServer);
}

}  // namespace numeko
