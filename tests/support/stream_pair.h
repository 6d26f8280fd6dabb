// A connected pair of in-memory byte streams (one per side, as a socket pair would give), and an
// HdlChannel over any peer byte stream, so that the library's exchange can talk to the peer in
// one process on every platform.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "channel/hdl_channel.h"
#include "peer/byte_stream.h"

namespace numeko::support {

// One direction of the pair.
struct MemoryPipe {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<uint8_t> bytes;
    bool closed = false;
};

// One end: reads from one pipe, writes into the other. close() (or destruction) ends both
// directions, so the other end reads what is left and then sees the close.
class MemoryStream : public peer::ByteStream {
  public:
    MemoryStream(std::shared_ptr<MemoryPipe> in, std::shared_ptr<MemoryPipe> out)
        : in_(std::move(in)), out_(std::move(out)) {}
    ~MemoryStream() override { close(); }
    size_t readSome(void* buffer, size_t size) override;
    void writeAll(const void* data, size_t size) override;
    void close() override;
    // Number of writeAll calls so far (one per transmission).
    int writes() const { return writes_; }

  private:
    std::shared_ptr<MemoryPipe> in_;
    std::shared_ptr<MemoryPipe> out_;
    int writes_ = 0;
};

std::pair<std::unique_ptr<MemoryStream>, std::unique_ptr<MemoryStream>> makeStreamPair();

// Client-mode HdlChannel over a byte stream: every send() is one writeAll of the whole gather
// list; a closed stream is the socket channel's closed-connection text.
class StreamChannel : public HdlChannel {
  public:
    explicit StreamChannel(peer::ByteStream& stream, uint32_t capacity = 2048);
    void accept() override { requireServerMode(); }
    void connect() override { requireClientMode(); }
    void disconnect() override {}
    void close() override { stream_.close(); }
    void receive(void* buffer, int32_t count) override;
    void send() override;

    // Keep a copy of each transmission (off by default: it allocates).
    bool recordTransmissions = false;
    const std::vector<std::vector<uint8_t>>& transmissions() const { return sent_; }

  private:
    peer::ByteStream& stream_;
    std::vector<uint8_t> wire_;  // reused, so a steady call allocates nothing here
    std::vector<std::vector<uint8_t>> sent_;
};

}  // namespace numeko::support
