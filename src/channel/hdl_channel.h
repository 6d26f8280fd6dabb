// HdlChannel: the byte stream to the server, with its outgoing message buffer (typed appends into a
// gather list), its typed reads, the client/server mode rule and the version handshake.
//
// Threads: a channel is used by one thread at a time. Channels to the server belong to the
// simulator's thread; out-of-band server-mode channels to their server thread, except that the
// simulator's thread may call close() to stop that thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/send_segment.h"

namespace numeko {

// Which end of the connection a channel is: a server-mode channel listens and accepts, a
// client-mode one connects. The values are the ones the channel keeps and tests.
enum class ClientMode : int32_t { Server = 0, Client = 1 };

class HdlChannel {
  public:
    explicit HdlChannel(ClientMode mode) : clientMode_(static_cast<int32_t>(mode)) {}
    HdlChannel(const HdlChannel&) = delete;
    HdlChannel& operator=(const HdlChannel&) = delete;
    virtual ~HdlChannel();

    // Server mode: wait until a peer has connected.
    virtual void accept() = 0;
    // Client mode: connect to the peer.
    virtual void connect() = 0;
    // Drop the current connection; a server-mode channel can accept again.
    virtual void disconnect() = 0;
    // disconnect(), then release the listening end or the pipe.
    virtual void close() = 0;
    // Block until exactly count bytes have arrived in buffer.
    virtual void receive(void* buffer, int32_t count) = 0;
    // Transmit the gather list in one go, then resetSendBuffer().
    virtual void send() = 0;
    // Greet the server and check its answer.
    virtual void handshake(uint8_t code);
    // Discard bytes received but not yet read.
    virtual void resetReceive() {}
    // Makes another thread blocked in accept() or receive() on this channel return with a
    // failure; the handles stay until close(). The one operation that any thread may call.
    virtual void interrupt() {}

    bool isClientMode() const { return clientMode_ != 0; }

    // Outgoing side. Internal appends copy; the *Ref appends send caller-owned bytes in place,
    // which must stay alive and unchanged until the next send() has returned.
    void appendBytes(const void* bytes, uint32_t count) {
        // Inline for the common case of a message being built: room left in an open segment.
        if (openSegment_ && count <= capacity_ - used_ && count != 0) {
            copySmall(data_ + used_, bytes, count);
            used_ += count;
            gather_.back().length += count;
            return;
        }
        appendBytesSlow(bytes, count);
    }
    void appendUint8(uint32_t value) {
        const unsigned char byte = static_cast<unsigned char>(value);
        appendBytes(&byte, 1);
    }
    void appendUint16(uint32_t value);
    void appendUint32(uint32_t value) {
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        appendBytes(bytes, 4);
    }
    void appendInt64(int64_t value);
    void appendUint32List(const std::vector<uint32_t>& list);
    uint32_t appendString16(const std::string& text);
    uint32_t appendString32Ref(const std::string& text);
    void appendBlockRef(const void* bytes, uint32_t length);
    // A port's value: copied when small (a gather entry costs more than the copy), referenced
    // like appendBlockRef when larger. The bytes on the wire are the same either way.
    static constexpr uint32_t kValueCopyLimit = 256;
    void appendValue(const void* bytes, uint32_t length) {
        if (length <= kValueCopyLimit) {
            appendBytes(bytes, length);
        } else {
            appendBlockRef(bytes, length);
        }
    }

    void initSendBuffer(uint32_t capacity);
    char* reserveSpace(uint32_t count);
    void resetSendBuffer();
    void freeSendBuffer();

    // Incoming side: each blocks in receive() until all its bytes have arrived.
    // readBytes is receive() served straight from the read-ahead when that holds count bytes.
    void readBytes(void* buffer, int32_t count) {
        if (count > 0 && aheadCount_ >= count) {
            copySmall(buffer, ahead_ + aheadPos_, uint32_t(count));
            aheadCount_ -= count;
            aheadPos_ = aheadCount_ == 0 ? 0 : aheadPos_ + count;
            return;
        }
        receive(buffer, count);
    }
    uint8_t readUint8() {
        uint8_t value = 0;
        readBytes(&value, 1);
        return value;
    }
    uint32_t readUint32() {
        unsigned char bytes[4];
        readBytes(bytes, 4);
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    }
    int64_t readInt64();
    uint16_t readString16(std::string& target);
    uint32_t readString32(std::string& target);

    // Inspection, for send() implementations and tests.
    uint32_t sendUsed() const { return used_; }
    uint32_t sendCapacity() const { return capacity_; }
    const std::vector<SendSegment>& gatherList() const { return gather_; }
    // The bytes of the message being built, from byte `from` on, appended to out; and its
    // length. For the trace, which keeps declarations as they go out.
    void copyMessage(uint64_t from, std::vector<unsigned char>& out) const;
    uint64_t messageLength() const;
    // Fills in the pointers of the internal segments; returns the gather list ready to transmit.
    std::vector<SendSegment>& resolveGatherList();

  protected:
    void requireServerMode() const;
    void requireClientMode() const;

    // The read-ahead of a channel that receives more than it is asked for: bytes at ahead_ from
    // aheadPos_ on, aheadCount_ of them, not yet read. The subclass owns the buffer and fills it.
    char* ahead_ = nullptr;
    int32_t aheadPos_ = 0;
    int32_t aheadCount_ = 0;

  private:
    void appendBytesSlow(const void* bytes, uint32_t count);
    // Most fields and port values are a byte: spare them the library call.
    static void copySmall(void* target, const void* source, uint32_t count) {
        if (count == 1) {
            *static_cast<char*>(target) = *static_cast<const char*>(source);
        } else {
            std::memcpy(target, source, count);
        }
    }

    int32_t clientMode_;
    bool openSegment_ = false;
    uint32_t used_ = 0;
    uint32_t capacity_ = 0;
    char* data_ = nullptr;
    std::vector<SendSegment> gather_;
};

}  // namespace numeko
