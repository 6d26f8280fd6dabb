// HdlSharedChannel: open with the busy wait, create and serve the single instance, plain reads
// and per-segment writes with the system's error texts.
#include "channel/shared_channel.h"

#include <thread>

#include "common/text_exception.h"
#include "platform/syserror.h"

namespace {

const char* const kConnectFailed = "Error connecting to shared pipe: ";
const char* const kBusyTail =
    "\nServer was busy, only a single instance shared memory instance is supported\n";
constexpr uint32_t kBusyWaitMs = 1;

[[noreturn]] void raiseSystemError(uint32_t code) {
    throw TextException(platform::systemErrorText(code));
}

}  // namespace

HdlSharedChannel::HdlSharedChannel(const std::string& name, int32_t clientMode)
    : HdlChannel(clientMode), name_(name), pipePath_(platform::pipePath(name)) {
    if (!isClientMode()) {
        if (const uint32_t code = platform::createPipeServer(pipePath_, pipe_)) {
            raiseSystemError(code);
        }
    }
    try {
        initSendBuffer(1);
    } catch (...) {
        platform::closePipe(pipe_);
        pipe_ = nullptr;
        throw;
    }
}

HdlSharedChannel::~HdlSharedChannel() {
    dropConnection();
    platform::closePipe(pipe_);
    pipe_ = nullptr;
}

void HdlSharedChannel::accept() {
    requireServerMode();
    const uint32_t code = platform::waitPipeClient(pipe_);
    if (code != 0 && code != platform::kErrorPipeConnected) {
        raiseSystemError(code);
    }
}

void HdlSharedChannel::connect() {
    requireClientMode();
    platform::closePipe(pipe_);
    pipe_ = nullptr;
    uint32_t code = platform::openPipeClient(pipePath_, pipe_);
    if (code == platform::kErrorPipeBusy) {
        const uint32_t waited = platform::waitPipeAvailable(pipePath_, kBusyWaitMs);
        if (waited != 0) {
            throw TextException(kConnectFailed + platform::systemErrorText(waited) + kBusyTail);
        }
        code = platform::openPipeClient(pipePath_, pipe_);
    }
    if (code != 0) {
        throw TextException(kConnectFailed + platform::systemErrorText(code));
    }
}

void HdlSharedChannel::dropConnection() {
    if (isClientMode()) {
        platform::closePipe(pipe_);
        pipe_ = nullptr;
        return;
    }
    if (pipe_ == nullptr) {
        return;
    }
    // Another thread waiting for a client on this instance is released by interrupt(), not by
    // opening our own pipe: that open would take the place of the next real client.
    platform::disconnectPipeServer(pipe_);
}

void HdlSharedChannel::disconnect() {
    dropConnection();
}

void HdlSharedChannel::close() {
    disconnect();
    platform::closePipe(pipe_);
    pipe_ = nullptr;
}

void HdlSharedChannel::interrupt() {
    if (!isClientMode()) {
        platform::interruptPipeServer(pipe_);
    }
}

void HdlSharedChannel::receive(void* buffer, int32_t count) {
    char* destination = static_cast<char*>(buffer);
    uint32_t done = 0;
    const uint32_t need = count > 0 ? static_cast<uint32_t>(count) : 0;
    while (done < need) {
        uint32_t got = 0;
        const uint32_t code = platform::readPipe(pipe_, destination + done, need - done, got);
        if (code != 0) {
            raiseSystemError(code);
        }
        if (got == 0) {
            // The other end has gone; Windows reports a read on a closed pipe this way.
            raiseSystemError(platform::kErrorBrokenPipe);
        }
        done += got;
    }
}

void HdlSharedChannel::send() {
    try {
        std::vector<SendSegment>& segments = resolveGatherList();
        for (const SendSegment& segment : segments) {
            uint32_t done = 0;
            while (done < segment.length) {
                uint32_t put = 0;
                const uint32_t code =
                    platform::writePipe(pipe_, segment.data + done, segment.length - done, put);
                if (code != 0) {
                    raiseSystemError(code);
                }
                done += put;
            }
        }
    } catch (...) {
        // The next message must not carry this one's segments, whose referenced bytes may be gone.
        resetSendBuffer();
        throw;
    }
    platform::flushPipe(pipe_);
    resetSendBuffer();
    // Let a server on this machine run at once.
    std::this_thread::yield();
}
