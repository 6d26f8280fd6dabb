// Expected wire bytes written out by hand, piece by piece, so that tests compare against the
// encodings themselves rather than against the message buffer under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace numeko {

class Wire {
  public:
    using Bytes = std::vector<uint8_t>;

    Wire& u8(uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    Wire& u16(uint16_t value) { return u8(uint8_t(value)).u8(uint8_t(value >> 8)); }
    Wire& u32(uint32_t value) { return u16(uint16_t(value)).u16(uint16_t(value >> 16)); }
    Wire& u64(uint64_t value) { return u32(uint32_t(value)).u32(uint32_t(value >> 32)); }
    Wire& f64(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return u64(bits);
    }
    Wire& text(const std::string& characters) {
        bytes_.insert(bytes_.end(), characters.begin(), characters.end());
        return *this;
    }
    Wire& str16(const std::string& s) { return u16(uint16_t(s.size())).text(s); }
    Wire& str32(const std::string& s) { return u32(uint32_t(s.size())).text(s); }
    Wire& dims(const std::vector<uint32_t>& lengths) {
        u16(uint16_t(lengths.size()));
        for (uint32_t length : lengths) {
            u32(length);
        }
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }
    operator const Bytes&() const { return bytes_; }

  private:
    Bytes bytes_;
};

}  // namespace numeko
