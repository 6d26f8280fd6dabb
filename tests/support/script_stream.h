// ScriptStream: a peer byte stream that reads scripted bytes and records what is written.
#pragma once

#include <cstring>
#include <vector>

#include "peer/byte_stream.h"

class ScriptStream : public peer::ByteStream {
  public:
    explicit ScriptStream(std::vector<uint8_t> incoming = {}) : in_(std::move(incoming)) {}
    size_t readSome(void* buffer, size_t size) override {
        if (closed_ || pos_ >= in_.size()) {
            return 0;
        }
        const size_t n = std::min(size, in_.size() - pos_);
        std::memcpy(buffer, in_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    void writeAll(const void* data, size_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        out.insert(out.end(), bytes, bytes + size);
        ++writes;
    }
    void close() override { closed_ = true; }
    bool closed() const { return closed_; }

    std::vector<uint8_t> out;
    int writes = 0;

  private:
    std::vector<uint8_t> in_;
    size_t pos_ = 0;
    bool closed_ = false;
};
