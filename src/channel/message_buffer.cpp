// The message buffer of HdlChannel: little-endian appends into a growing send buffer and a gather
// list, and the typed reads over receive().
#include <cstdlib>
#include <cstring>

#include "channel/hdl_channel.h"
#include "common/text_exception.h"

namespace numeko {

// The old block and gather list are dropped first. At least one byte is allocated, so capacity 0
// still gives a non-null block, while capacity_ stays 0 and the first append reallocates.
void HdlChannel::initSendBuffer(uint32_t capacity) {
    freeSendBuffer();
    data_ = static_cast<char*>(std::malloc(capacity == 0 ? 1 : capacity));
    if (data_ == nullptr) {
        throw TextException("Fatal error - memory allocation failed");
    }
    capacity_ = capacity;
    used_ = 0;
    openSegment_ = false;
    gather_.clear();
}

// Returns room for count bytes after used_ but does not advance used_: the caller adds count
// itself. Growing can move data_, which is why internal segments keep only lengths and a null
// pointer until resolveGatherList.
char* HdlChannel::reserveSpace(uint32_t count) {
    uint64_t need = uint64_t(used_) + count;
    // The sum is taken in 64 bits so it cannot wrap: used_ 0xFFFFFFF0 plus count 0x20 is caught
    // here instead of becoming a small size.
    if (need > UINT32_MAX) {
        throw TextException("Fatal error - memory reallocation failed");
    }
    if (need > capacity_ || data_ == nullptr) {
        // Grow to exactly what this message needs: the block ends at the largest message seen.
        void* grown = std::realloc(data_, need == 0 ? 1 : size_t(need));
        if (grown == nullptr) {
            throw TextException("Fatal error - memory reallocation failed");
        }
        data_ = static_cast<char*>(grown);
        capacity_ = uint32_t(need);
    }
    return data_ + used_;
}

// The block and its capacity stay for the next message; only the message's contents are forgotten.
void HdlChannel::resetSendBuffer() {
    gather_.clear();
    used_ = 0;
    openSegment_ = false;
}

void HdlChannel::freeSendBuffer() {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    resetSendBuffer();
}

void HdlChannel::appendBytesSlow(const void* bytes, uint32_t count) {
    char* target = reserveSpace(count);
    if (count != 0) {
        std::memcpy(target, bytes, count);
    }
    used_ += count;
    // A new internal segment is opened when the list is empty or the last entry is a reference.
    // Even a zero-length append opens one.
    if (openSegment_) {
        gather_.back().length += count;
    } else {
        // A null pointer marks bytes that lie in the send buffer, directly after the previous
        // internal segment's bytes.
        gather_.push_back(SendSegment{count, nullptr});
        openSegment_ = true;
    }
}

void HdlChannel::appendUint16(uint32_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
    appendBytes(bytes, 2);
}

void HdlChannel::appendInt64(int64_t value) {
    const uint64_t bits = static_cast<uint64_t>(value);
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    appendBytes(bytes, 8);
}

void HdlChannel::appendUint32List(const std::vector<uint32_t>& list) {
    // The entry count goes out as 16 bits, little-endian, followed by 4 bytes for each entry.
    appendUint16(static_cast<uint32_t>(list.size()));
    for (uint32_t entry : list) {
        appendUint32(entry);
    }
}

uint32_t HdlChannel::appendString16(const std::string& text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    appendUint16(size);
    appendBytes(text.data(), size);
    return size;
}

// The text's bytes are referenced, not copied, so text must stay alive and unchanged until the
// next send() has returned.
uint32_t HdlChannel::appendString32Ref(const std::string& text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    appendUint32(size);
    appendBlockRef(text.data(), size);
    return size;
}

void HdlChannel::appendBlockRef(const void* bytes, uint32_t length) {
    gather_.push_back(SendSegment{length, static_cast<const char*>(bytes)});
    // This closes the open segment, so the next copied append starts a new internal segment after
    // this reference.
    openSegment_ = false;
}

uint64_t HdlChannel::messageLength() const {
    uint64_t length = 0;
    for (const SendSegment& segment : gather_) {
        length += segment.length;
    }
    return length;
}

// Example with segments internal 3, reference 5, internal 2 and from = 4: the first segment is
// skipped (its end 3 ≤ 4), bytes 1 to 4 of the reference are copied, then both bytes of the second
// internal segment at data_ + 3.
void HdlChannel::copyMessage(uint64_t from, std::vector<unsigned char>& out) const {
    // Internal segments lie one after another in the send buffer until send() resolves them.
    const char* cursor = data_;
    uint64_t position = 0;
    for (const SendSegment& segment : gather_) {
        const char* bytes = segment.data != nullptr ? segment.data : cursor;
        if (segment.data == nullptr) {
            cursor += segment.length;
        }
        const uint64_t end = position + segment.length;
        if (end > from) {
            const uint64_t skip = from > position ? from - position : 0;
            out.insert(out.end(), bytes + skip, bytes + segment.length);
        }
        position = end;
    }
}

// Call this only after the last append: a later reserveSpace may reallocate data_ and leave these
// pointers dangling.
std::vector<SendSegment>& HdlChannel::resolveGatherList() {
    const char* cursor = data_;
    for (SendSegment& segment : gather_) {
        if (segment.data == nullptr) {
            segment.data = cursor;
            cursor += segment.length;
        }
    }
    return gather_;
}

int64_t HdlChannel::readInt64() {
    unsigned char bytes[8];
    readBytes(bytes, 8);
    uint64_t bits = 0;
    // The bytes are little-endian: bytes[7] is shifted in first and ends up most significant.
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | bytes[i];
    }
    return static_cast<int64_t>(bits);
}

uint16_t HdlChannel::readString16(std::string& target) {
    unsigned char bytes[2];
    readBytes(bytes, 2);
    // A zero length skips the read, so &target[0] is never taken on an empty string.
    const uint16_t length = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    target.resize(length);
    if (length != 0) {
        readBytes(&target[0], length);
    }
    return length;
}

uint32_t HdlChannel::readString32(std::string& target) {
    const uint32_t length = readUint32();
    // The length is only the peer's word (up to 4 GiB): the string grows with the bytes that
    // really arrive instead of being allocated in full first.
    target.clear();
    constexpr uint32_t kSlice = 2048;
    for (uint32_t done = 0; done < length;) {
        // Example: a length of 5000 arrives as slices of 2048, 2048 and 904 bytes. A slice is at
        // most 2048 bytes, so the int32_t cast below is exact.
        const uint32_t slice = length - done < kSlice ? length - done : kSlice;
        target.resize(size_t(done) + slice);
        readBytes(&target[done], int32_t(slice));
        done += slice;
    }
    return length;
}

}  // namespace numeko
