// MemoryChannel: scripted receive, recorded sends.
#include "support/memory_channel.h"

#include <cstring>

#include "common/text_exception.h"

namespace numeko {

MemoryChannel::MemoryChannel(uint32_t capacity, ClientMode mode) : HdlChannel(mode) {
    initSendBuffer(capacity);
}

void MemoryChannel::receive(void* buffer, int32_t count) {
    // A negative count or one past the script's end moves the read position to the end, so
    // consumed() then reports the whole script as read and every later receive fails the same way.
    if (count < 0 || unread() < size_t(count)) {
        readPos_ = incoming_.size();
        throw TextException("Socket connection was closed by the other side");
    }
    if (count == 0) {
        return;  // an empty value's buffer may be null
    }
    std::memcpy(buffer, incoming_.data() + readPos_, size_t(count));
    readPos_ += size_t(count);
}

void MemoryChannel::send() {
    // The pending send buffer is still reset before throwing, so a later send() does not carry
    // this message's bytes.
    if (!failSendWith.empty()) {
        resetSendBuffer();
        throw TextException(failSendWith);
    }
    Bytes message;
    // The gathered segments are joined in list order into one message, so one send() adds exactly
    // one entry to transmissions().
    for (const SendSegment& segment : resolveGatherList()) {
        message.insert(message.end(), segment.data, segment.data + segment.length);
    }
    sent_.push_back(std::move(message));
    resetSendBuffer();
}

MemoryChannel::Bytes MemoryChannel::allSent() const {
    Bytes all;
    for (const Bytes& message : sent_) {
        all.insert(all.end(), message.begin(), message.end());
    }
    return all;
}

}  // namespace numeko
