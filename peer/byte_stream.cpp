// Exact little-endian reads over any peer byte stream, through the read-ahead buffer.
#include "peer/byte_stream.h"

#include <cstring>

namespace peer {

void ByteStream::readExactSlow(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // The read-ahead is drained before anything new is read, so bytes keep their order when a
        // direct read follows.
        if (pos_ == end_) {
            const size_t want = size - done;
            // Large blocks go straight to their destination; small fields refill the buffer.
            const bool direct = want >= kReadAhead;
            // For example, asking for 10000 bytes with 100 buffered copies the 100, then reads the
            // other 9900 straight into the destination, over as many readSome calls as it takes.
            const size_t got = direct ? readSome(out + done, want) : readSome(ahead_, kReadAhead);
            if (got == 0) {
                // The message tells how far the read got, as in "after 3 of 4 bytes".
                throw StreamClosed("connection closed after " + std::to_string(done) + " of " +
                                   std::to_string(size) + " bytes");
            }
            if (direct) {
                done += got;
                continue;
            }
            pos_ = 0;
            end_ = got;
        }
        const size_t n = std::min(size - done, end_ - pos_);
        std::memcpy(out + done, ahead_ + pos_, n);
        pos_ += n;
        done += n;
    }
}

bool ByteStream::readByteSlow(uint8_t& value) {
    if (pos_ == end_) {
        const size_t got = readSome(ahead_, kReadAhead);
        if (got == 0) {
            // Unlike readExact, a close before the byte gives false, not StreamClosed.
            return false;
        }
        pos_ = 0;
        end_ = got;
    }
    value = ahead_[pos_++];
    return true;
}

uint8_t ByteStream::readU8() {
    uint8_t value;
    readExact(&value, 1);
    return value;
}

uint16_t ByteStream::readU16() {
    unsigned char b[2];
    readExact(b, 2);
    // The first byte is the low one: bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

int64_t ByteStream::readI64() {
    unsigned char b[8];
    readExact(b, 8);
    uint64_t bits = 0;
    // Building from the last byte down makes b[0] the least significant byte. The cast keeps the
    // two's-complement bits, so eight 0xFF bytes give -1.
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | b[i];
    }
    return static_cast<int64_t>(bits);
}

}  // namespace peer
