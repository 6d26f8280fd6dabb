// Exact little-endian reads over any peer byte stream.
#include "peer/byte_stream.h"

namespace peer {

void ByteStream::readExact(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const size_t got = readSome(out + done, size - done);
        if (got == 0) {
            throw StreamClosed("connection closed after " + std::to_string(done) + " of " +
                               std::to_string(size) + " bytes");
        }
        done += got;
    }
}

uint8_t ByteStream::readU8() {
    uint8_t value;
    readExact(&value, 1);
    return value;
}

uint16_t ByteStream::readU16() {
    unsigned char b[2];
    readExact(b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t ByteStream::readU32() {
    unsigned char b[4];
    readExact(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

int64_t ByteStream::readI64() {
    unsigned char b[8];
    readExact(b, 8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | b[i];
    }
    return static_cast<int64_t>(bits);
}

}  // namespace peer
