// The peer's view of a connection: any byte stream it can read exactly and write whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace peer {

// Raised when the other side closes or the stream fails; carries a readable reason.
class StreamClosed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Reads up to size bytes; returns 0 when the other side has closed.
    virtual size_t readSome(void* buffer, size_t size) = 0;
    // Writes all bytes in one write where the transport allows it.
    virtual void writeAll(const void* data, size_t size) = 0;
    // Ends the connection; later reads return 0.
    virtual void close() = 0;

    // Reads exactly size bytes or raises StreamClosed.
    void readExact(void* buffer, size_t size);
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    int64_t readI64();
};

}  // namespace peer
