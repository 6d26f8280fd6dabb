// HdlSharedChannel: open with the busy wait, create and serve the single instance, reads through
// a read-ahead buffer and one write per message, with the system's error texts.
#include "channel/shared_channel.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "common/text_exception.h"
#include "platform/syserror.h"

namespace numeko {

namespace {

const char* const kConnectFailed = "Error connecting to shared pipe: ";
const char* const kBusyTail =
    "\nServer was busy, only a single instance shared memory instance is supported\n";
constexpr uint32_t kBusyWaitMs = 1;

[[noreturn]] void raiseSystemError(uint32_t code) {
    throw TextException(platform::systemErrorText(code));
}

}  // namespace

HdlSharedChannel::HdlSharedChannel(const std::string& name, ClientMode mode)
    : HdlChannel(mode), name_(name), pipePath_(platform::pipePath(name)) {
    ahead_ = readAhead_;
    if (!isClientMode()) {
        platform::PipeHandle created = nullptr;
        if (const uint32_t code = platform::createPipeServer(pipePath_, created)) {
            raiseSystemError(code);
        }
        pipe_.reset(created);
    }
    // Should this fail, pipe_ closes the instance.
    initSendBuffer(1);
}

HdlSharedChannel::~HdlSharedChannel() {
    dropConnection();
    pipe_.reset();
}

void HdlSharedChannel::accept() {
    requireServerMode();
    const uint32_t code = platform::waitPipeClient(pipe_.get());
    if (code != 0 && code != platform::kErrorPipeConnected) {
        raiseSystemError(code);
    }
    // Whatever an earlier client left unread is not this one's.
    resetReceive();
}

void HdlSharedChannel::connect() {
    requireClientMode();
    pipe_.reset();
    platform::PipeHandle opened = nullptr;
    uint32_t code = platform::openPipeClient(pipePath_, opened);
    if (code == platform::kErrorPipeBusy) {
        const uint32_t waited = platform::waitPipeAvailable(pipePath_, kBusyWaitMs);
        if (waited != 0) {
            throw TextException(kConnectFailed + platform::systemErrorText(waited) + kBusyTail);
        }
        code = platform::openPipeClient(pipePath_, opened);
    }
    if (code != 0) {
        throw TextException(kConnectFailed + platform::systemErrorText(code));
    }
    pipe_.reset(opened);
    resetReceive();
}

void HdlSharedChannel::dropConnection() {
    if (isClientMode()) {
        pipe_.reset();
        return;
    }
    if (!pipe_) {
        return;
    }
    // Another thread waiting for a client on this instance is released by interrupt(), not by
    // opening our own pipe: that open would take the place of the next real client.
    platform::disconnectPipeServer(pipe_.get());
}

void HdlSharedChannel::disconnect() {
    dropConnection();
}

void HdlSharedChannel::close() {
    disconnect();
    pipe_.reset();
}

void HdlSharedChannel::interrupt() {
    if (!isClientMode()) {
        platform::interruptPipeServer(pipe_.get());
    }
}

void HdlSharedChannel::resetReceive() {
    aheadPos_ = 0;
    aheadCount_ = 0;
}

uint32_t HdlSharedChannel::readSome(char* destination, uint32_t length) {
    uint32_t got = 0;
    uint32_t code = platform::kErrorIoPending;
    spin_.poll([&] {
        code = platform::readPipeNow(pipe_.get(), destination, length, got);
        return code != platform::kErrorIoPending;
    });
    if (code == platform::kErrorIoPending) {
        code = platform::readPipe(pipe_.get(), destination, length, got);
        spin_.blockEnded();
    }
    if (code != 0) {
        raiseSystemError(code);
    }
    if (got == 0) {
        // The other end has gone; Windows reports a read on a closed pipe this way.
        raiseSystemError(platform::kErrorBrokenPipe);
    }
    return got;
}

void HdlSharedChannel::receive(void* buffer, int32_t count) {
    if (count <= 0) {
        return;
    }
    char* destination = static_cast<char*>(buffer);
    uint32_t need = static_cast<uint32_t>(count);
    const uint32_t have = static_cast<uint32_t>(aheadCount_) < need ? aheadCount_ : need;
    if (have != 0) {
        std::memcpy(destination, readAhead_ + aheadPos_, have);
        destination += have;
        need -= have;
        aheadCount_ -= int32_t(have);
        aheadPos_ = aheadCount_ == 0 ? 0 : aheadPos_ + int32_t(have);
    }
    // Large blocks go straight to their destination; the rest fills the read-ahead, which
    // usually takes the whole reply in one read.
    while (need >= kReadAheadSize) {
        const uint32_t got = readSome(destination, need);
        destination += got;
        need -= got;
    }
    if (need == 0) {
        return;
    }
    uint32_t filled = 0;
    while (filled < need) {
        filled += readSome(readAhead_ + filled, kReadAheadSize - filled);
    }
    std::memcpy(destination, readAhead_, need);
    aheadCount_ = int32_t(filled - need);
    aheadPos_ = aheadCount_ == 0 ? 0 : int32_t(need);
}

void HdlSharedChannel::writeAll(const char* bytes, uint32_t length) {
    uint32_t done = 0;
    while (done < length) {
        uint32_t put = 0;
        const uint32_t code = platform::writePipe(pipe_.get(), bytes + done, length - done, put);
        if (code != 0) {
            raiseSystemError(code);
        }
        done += put;
    }
}

void HdlSharedChannel::send() {
    try {
        const std::vector<SendSegment>& segments = resolveGatherList();
        if (segments.size() == 1) {
            writeAll(segments[0].data, segments[0].length);
        } else if (!segments.empty()) {
            size_t total = 0;
            for (const SendSegment& segment : segments) {
                total += segment.length;
            }
            if (total > UINT32_MAX) {
                throw TextException("Fatal error - memory reallocation failed");
            }
            if (outgoing_.size() < total) {
                outgoing_.resize(total);
            }
            char* cursor = outgoing_.data();
            for (const SendSegment& segment : segments) {
                if (segment.length != 0) {
                    std::memcpy(cursor, segment.data, segment.length);
                    cursor += segment.length;
                }
            }
            writeAll(outgoing_.data(), uint32_t(total));
        }
    } catch (const std::bad_alloc&) {
        resetSendBuffer();
        throw TextException("Fatal error - memory reallocation failed");
    } catch (...) {
        // The next message must not carry this one's segments, whose referenced bytes may be gone.
        resetSendBuffer();
        throw;
    }
    platform::flushPipe(pipe_.get());
    resetSendBuffer();
}

}  // namespace numeko
