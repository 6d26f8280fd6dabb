// ScriptStream: a peer byte stream that reads scripted bytes and records what is written; and
// WireBytes, which builds such scripts (and expected transmissions) field by field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "peer/byte_stream.h"

namespace numeko {

class ScriptStream : public peer::ByteStream {
  public:
    explicit ScriptStream(std::vector<uint8_t> incoming = {}) : in_(std::move(incoming)) {}
    size_t readSome(void* buffer, size_t size) override {
        // Returning 0 means end of stream, both after close() and once the script is exhausted.
        if (closed_ || pos_ >= in_.size()) {
            return 0;
        }
        // Copies at most what remains: with 10 script bytes, pos_ 8 and size 4, it copies 2 and
        // leaves pos_ at 10.
        const size_t n = std::min(size, in_.size() - pos_);
        std::memcpy(buffer, in_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    void writeAll(const void* data, size_t size) override {
        if (closed_) {
            // Writes after close() throw instead of being recorded, so out holds only bytes
            // written while open.
            throw peer::StreamClosed("write on a closed connection");
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        out.insert(out.end(), bytes, bytes + size);
        // Counts calls, not bytes: two writeAll calls of 3 bytes give writes 2 and out.size() 6.
        ++writes;
    }
    void close() override { closed_ = true; }
    bool closed() const { return closed_; }
    // Bytes taken by the typed reads (the read-ahead may have fetched more from the script).
    size_t consumed() const { return pos_ - buffered(); }

    std::vector<uint8_t> out;
    int writes = 0;

  private:
    std::vector<uint8_t> in_;
    size_t pos_ = 0;
    bool closed_ = false;
};

// Little-endian fields in wire order, e.g. WireBytes().u8(4).u32(0).i64(10).bytes().
class WireBytes {
  public:
    // Only the low byte is kept, so u8(0x1FF) appends 0xFF.
    WireBytes& u8(uint32_t value) {
        bytes_.push_back(uint8_t(value));
        return *this;
    }
    WireBytes& u16(uint32_t value) { return le(value, 2); }
    WireBytes& u32(uint32_t value) { return le(value, 4); }
    // Negative values are written in two's complement, so i64(-1) appends eight 0xFF bytes.
    WireBytes& i64(int64_t value) { return le(uint64_t(value), 8); }
    WireBytes& raw(std::initializer_list<uint8_t> values) {
        bytes_.insert(bytes_.end(), values.begin(), values.end());
        return *this;
    }
    WireBytes& raw(const std::vector<uint8_t>& values) {
        bytes_.insert(bytes_.end(), values.begin(), values.end());
        return *this;
    }
    // The text's bytes follow a 2-byte length, so str16("ab") gives 02 00 'a' 'b'.
    WireBytes& str16(const std::string& text) {
        u16(uint32_t(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    WireBytes& str32(const std::string& text) {
        u32(uint32_t(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    // A 2-byte count comes first, then 4 bytes per value, so list({7}) gives 01 00 07 00 00 00.
    WireBytes& list(std::initializer_list<uint32_t> values) {
        u16(uint32_t(values.size()));
        for (uint32_t v : values) {
            u32(v);
        }
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Lets a builder be passed where a byte vector is expected, such as ScriptStream's
    // constructor.
    operator std::vector<uint8_t>() const { return bytes_; }

  private:
    // Appends the low count bytes, least significant first, so le(0x0102, 4) appends 02 01 00 00.
    WireBytes& le(uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            bytes_.push_back(uint8_t(value >> (8 * i)));
        }
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace numeko
