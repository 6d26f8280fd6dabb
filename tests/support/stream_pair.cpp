// In-memory stream pair and the HdlChannel over a byte stream.
#include "support/stream_pair.h"

#include <algorithm>
#include <cstring>

#include "common/text_exception.h"

namespace numeko::support {

size_t MemoryStream::readSome(void* buffer, size_t size) {
    std::unique_lock<std::mutex> guard(in_->lock);
    // This blocks until bytes arrive or either end closes the pipe; a closed, empty pipe returns
    // 0, which is how a reader learns of the close only after draining what was left.
    in_->changed.wait(guard, [&] { return !in_->bytes.empty() || in_->closed; });
    const size_t n = std::min(size, in_->bytes.size());
    auto* out = static_cast<uint8_t*>(buffer);
    std::copy_n(in_->bytes.begin(), n, out);
    // Consumed bytes are dropped from the front, so the next read continues where this one
    // stopped.
    in_->bytes.erase(in_->bytes.begin(), in_->bytes.begin() + std::ptrdiff_t(n));
    return n;
}

void MemoryStream::writeAll(const void* data, size_t size) {
    {
        std::lock_guard<std::mutex> guard(out_->lock);
        if (out_->closed) {
            // A write after either end has closed throws StreamClosed, which StreamChannel turns
            // into the socket channel's closed-connection text.
            throw peer::StreamClosed("write on a closed connection");
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        out_->bytes.insert(out_->bytes.end(), bytes, bytes + size);
    }
    ++writes_;
    // The notification comes after the lock is released, so a woken reader can take the lock at
    // once.
    out_->changed.notify_all();
}

void MemoryStream::close() {
    // Both pipes are marked closed, so a reader blocked on this end wakes as well as the one on
    // the other end.
    for (MemoryPipe* pipe : {in_.get(), out_.get()}) {
        {
            std::lock_guard<std::mutex> guard(pipe->lock);
            pipe->closed = true;
        }
        pipe->changed.notify_all();
    }
}

std::pair<std::unique_ptr<MemoryStream>, std::unique_ptr<MemoryStream>> makeStreamPair() {
    auto toServer = std::make_shared<MemoryPipe>();
    auto toClient = std::make_shared<MemoryPipe>();
    // The first end reads toClient and writes toServer (the client); the second does the opposite,
    // so each reads what the other writes.
    return {std::make_unique<MemoryStream>(toClient, toServer),
            std::make_unique<MemoryStream>(toServer, toClient)};
}

StreamChannel::StreamChannel(peer::ByteStream& stream, uint32_t capacity)
    : HdlChannel(ClientMode::Client), stream_(stream) {
    initSendBuffer(capacity);
}

void StreamChannel::receive(void* buffer, int32_t count) {
    // A negative count is refused here because the size_t cast below would turn it into a huge
    // length.
    if (count < 0) {
        throw TextException("Socket Receive Failed");
    }
    try {
        stream_.readExact(buffer, size_t(count));
    } catch (const peer::StreamClosed&) {
        throw TextException("Socket connection was closed by the other side");
    }
}

void StreamChannel::send() {
    size_t total = 0;
    for (const SendSegment& segment : resolveGatherList()) {
        total += segment.length;
    }
    // wire_ only grows, so a later, smaller message reuses the space; only its first total bytes
    // belong to this message.
    if (wire_.size() < total) {
        wire_.resize(total);
    }
    size_t at = 0;
    for (const SendSegment& segment : gatherList()) {
        if (segment.length != 0) {
            std::memcpy(wire_.data() + at, segment.data, segment.length);
        }
        at += segment.length;
    }
    // Every segment's bytes are already in wire_ by this point, so the send buffer is reset before
    // the write and is ready for the next message even if the write throws.
    resetSendBuffer();
    if (recordTransmissions) {
        sent_.emplace_back(wire_.begin(), wire_.begin() + std::ptrdiff_t(total));
    }
    try {
        // The whole message goes out in one writeAll, so MemoryStream::writes() counts messages.
        stream_.writeAll(wire_.data(), total);
    } catch (const peer::StreamClosed&) {
        throw TextException("Socket connection was closed by the other side");
    }
}

}  // namespace numeko::support
