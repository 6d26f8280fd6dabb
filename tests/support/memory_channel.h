// MemoryChannel: an HdlChannel test double that records each send() as one transmission and
// serves receive() from scripted bytes, counting how much was read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "channel/hdl_channel.h"

namespace numeko {

class MemoryChannel : public HdlChannel {
  public:
    using Bytes = std::vector<uint8_t>;

    explicit MemoryChannel(uint32_t capacity = 16, ClientMode mode = ClientMode::Client);
    ~MemoryChannel() override = default;

    void accept() override { requireServerMode(); }
    void connect() override { requireClientMode(); }
    void disconnect() override {}
    void close() override {}
    // Raises the closed-connection text when the script runs out.
    void receive(void* buffer, int32_t count) override;
    void send() override;

    // Bytes that receive() will serve, appended to what is left.
    void script(const Bytes& bytes) {
        incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
    }
    size_t consumed() const { return readPos_; }
    size_t unread() const { return incoming_.size() - readPos_; }
    const std::vector<Bytes>& transmissions() const { return sent_; }
    // All transmissions joined.
    Bytes allSent() const;
    // When set, send() raises this text instead of transmitting.
    std::string failSendWith;

  private:
    Bytes incoming_;
    size_t readPos_ = 0;
    std::vector<Bytes> sent_;
};

}  // namespace numeko
