// The peer's view of a connection: any byte stream it can read exactly and write whole, with a
// read-ahead so that decoding a record field by field costs few system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace peer {

// Raised when the other side closes or the stream fails; carries a readable reason.
class StreamClosed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A transport implements readSome, writeAll and close; the typed reads below go through one
// read-ahead buffer, so a stream object must not be read around them (through readSome directly)
// once they have been used.
class ByteStream {
  public:
    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    virtual ~ByteStream() = default;
    // Reads up to size bytes, blocking until at least one is there; returns 0 when the other
    // side has closed. May raise StreamClosed for a failed stream.
    virtual size_t readSome(void* buffer, size_t size) = 0;
    // Writes all bytes in one write where the transport allows it; raises StreamClosed.
    virtual void writeAll(const void* data, size_t size) = 0;
    // Ends the connection; later reads return 0.
    virtual void close() = 0;

    // Reads exactly size bytes or raises StreamClosed.
    void readExact(void* buffer, size_t size) {
        // Fields of a call are mostly in the read-ahead already: no call for those.
        if (size <= end_ - pos_) {
            if (size != 0) {
                std::memcpy(buffer, ahead_ + pos_, size);
                pos_ += size;
            }
            return;
        }
        readExactSlow(buffer, size);
    }
    // Reads one byte; false when the other side closed before it.
    bool readByte(uint8_t& value) {
        if (pos_ != end_) {
            value = ahead_[pos_++];
            return true;
        }
        return readByteSlow(value);
    }
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32() {
        unsigned char b[4];
        readExact(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int64_t readI64();
    // Bytes already received and not yet read.
    size_t buffered() const { return end_ - pos_; }

  private:
    void readExactSlow(void* buffer, size_t size);
    bool readByteSlow(uint8_t& value);

    static constexpr size_t kReadAhead = 4096;
    unsigned char ahead_[kReadAhead];
    size_t pos_ = 0;
    size_t end_ = 0;
};

}  // namespace peer
