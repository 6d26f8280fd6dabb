// Out-of-band messages from the peer to the library.
#include "peer/out_of_band.h"

#include <vector>

#include "peer/codec.h"
#include "peer/transport.h"

namespace peer {

OutOfBandEndpoint readOutOfBandEndpoint(ByteStream& stream) {
    OutOfBandEndpoint endpoint;
    endpoint.port = stream.readU16();
    uint8_t bytes[4];
    // Six bytes in all: the port first, then the four address bytes in the order they arrive,
    // which makeAddress is given as they are.
    stream.readExact(bytes, sizeof bytes);
    // The bytes are the address as it lies in memory in network order.
    endpoint.address = platform::makeAddress(bytes[0], bytes[1], bytes[2], bytes[3]);
    return endpoint;
}

// Each message is built in one buffer and sent with a single writeAll at the end; for example a
// Command of "run" is one code byte, a four-byte length of 3 and the three text bytes, eight bytes
// in all.
void writeOutOfBand(ByteStream& stream, const OutOfBandSend& send) {
    std::vector<uint8_t> out;
    switch (send.message) {
        case OutOfBandMessage::Command:
            putU8(out, kExecuteCommand);
            putU32(out, static_cast<uint32_t>(send.text.size()));
            out.insert(out.end(), send.text.begin(), send.text.end());
            break;
        case OutOfBandMessage::OtherKind:
            putU8(out, send.otherKind);
            break;
        case OutOfBandMessage::Empty:
            putU8(out, kExecuteCommand);
            putU32(out, 0);
            break;
        case OutOfBandMessage::Nothing:
            // Nothing sends no bytes: the stream is closed and the final write is skipped.
            stream.close();
            return;
        case OutOfBandMessage::Raw:
            out.assign(send.text.begin(), send.text.end());
            break;
    }
    stream.writeAll(out.data(), out.size());
}

size_t waitForClose(ByteStream& stream) {
    size_t received = 0;
    char buffer[256];
    // A read of zero bytes ends the loop as the close; any bytes that came before it are only
    // counted.
    for (size_t got; (got = stream.readSome(buffer, sizeof buffer)) != 0;) {
        received += got;
    }
    return received;
}

std::unique_ptr<ByteStream> connectOutOfBand(const OutOfBandEndpoint& endpoint) {
    return connectTcp(endpoint.address, endpoint.port);
}

std::unique_ptr<ByteStream> connectOutOfBandPipe(const std::string& mainPipeName) {
    return openPipe(mainPipeName + "_OUTBAND");
}

void sendOutOfBand(const OutOfBandEndpoint& endpoint, const OutOfBandSend& send) {
    std::unique_ptr<ByteStream> stream = connectOutOfBand(endpoint);
    writeOutOfBand(*stream, send);
    // After Nothing the stream is already closed, so only the other kinds wait for the library to
    // close.
    if (send.message != OutOfBandMessage::Nothing) {
        waitForClose(*stream);
    }
}

void sendOutOfBandPipe(const std::string& mainPipeName, const OutOfBandSend& send) {
    std::unique_ptr<ByteStream> stream = connectOutOfBandPipe(mainPipeName);
    writeOutOfBand(*stream, send);
    if (send.message != OutOfBandMessage::Nothing) {
        waitForClose(*stream);
    }
}

}  // namespace peer
