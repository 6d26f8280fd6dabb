// The duplex channels' server thread: accept on the out-of-band endpoint, read one message, mark
// the asynchronous handler and wait at the gate until the simulator's thread has the command.
#include "channel/duplex_channels.h"

#include <system_error>

#include "common/text_exception.h"
#include "common/trace.h"
#include "platform/connection_owner.h"
#include "record/trace_writer.h"

namespace numeko {

namespace {
// Handed to the gate by a stop, so that a wait there ends at once; distinct from 0 and 1.
constexpr int32_t kStopCode = -1;
}  // namespace

DuplexChannel::~DuplexChannel() {
    stopServerThread();
}

void DuplexChannel::startServerThread(std::unique_ptr<HdlChannel> outOfBand) {
    outOfBand_ = std::move(outOfBand);
    if (hdlApi) {
        asyncToken_ = hdlApi->registerAsync(this, &DuplexChannel::runOutOfBandCommand);
    }
    try {
        serverThread_ = std::thread(&DuplexChannel::serverThreadMain, this);
    } catch (const std::system_error& e) {
        stopServerThread();
        throw TextException(std::string(e.what()) + "\n");
    }
}

void DuplexChannel::stopServerThread() noexcept {
    quit_.store(true);
    // Release every blocking step of the server thread: the gate, the accept and the read.
    gate_.open(kStopCode);
    if (outOfBand_) {
        outOfBand_->interrupt();
    }
    if (serverThread_.joinable()) {
        serverThread_.join();
    }
    // Only now: the server thread may have been about to mark the handler.
    if (asyncToken_ != nullptr) {
        if (hdlApi) {
            hdlApi->unregisterAsync(asyncToken_);
        }
        asyncToken_ = nullptr;
    }
    printQueuedLines();
    if (outOfBand_) {
        try {
            outOfBand_->close();
        } catch (...) {
            dbg::trace("closing the out-of-band channel failed");
        }
        outOfBand_.reset();
    }
    gate_.close();
    quit_.store(false);
}

void DuplexChannel::serverThreadMain() noexcept {
    try {
        for (;;) {
            if (quit_.load()) {
                return;
            }
            try {
                outOfBand_->accept();
            } catch (const TextException& e) {
                // The endpoint itself has failed: nothing more can reach it.
                if (!quit_.load()) {
                    reportError(e.text());
                }
                return;
            }
            if (quit_.load()) {
                return;
            }
            serveConnection();
            if (quit_.load()) {
                return;
            }
            outOfBand_->disconnect();
        }
    } catch (...) {
        try {
            if (!quit_.load()) {
                std::lock_guard<std::mutex> lock(textLock_);
                pending_.push_back(
                    Pending{false, "Unexpected error from server thread: Shutting down\n"});
                ++queuedLines_;
            }
            markPending();
        } catch (...) {
            // Out of memory: the thread ends quietly rather than take the simulator down.
        }
    }
}

void DuplexChannel::serveConnection() {
    try {
        const std::string refusal = refusePeer();
        if (!refusal.empty()) {
            // Dropped unread.
            reportError(refusal);
            return;
        }
        processOutOfBand();
    } catch (const TextException& e) {
        // A stop interrupts the read; that is no error of the server's.
        if (!quit_.load()) {
            reportError(e.text());
        }
    }
}

void DuplexChannel::reportError(const std::string& text) {
    std::string line = "Server error: " + text;
    if (line.back() != '\n') {
        line += '\n';
    }
    {
        std::lock_guard<std::mutex> lock(textLock_);
        if (queuedLines_ >= kMaxQueuedLines) {
            return;
        }
        pending_.push_back(Pending{false, std::move(line)});
        ++queuedLines_;
    }
    markPending();
}

void DuplexChannel::markPending() {
    if (asyncToken_ != nullptr && hdlApi) {
        hdlApi->markAsync(asyncToken_);
    }
}

void DuplexChannel::printQueuedLines() noexcept {
    std::deque<Pending> taken;
    {
        std::lock_guard<std::mutex> lock(textLock_);
        taken.swap(pending_);
        queuedLines_ = 0;
    }
    for (const Pending& entry : taken) {
        if (!entry.isCommand && hdlApi) {
            hdlApi->print("%s", entry.text.c_str());
        }
    }
}

void DuplexChannel::processOutOfBand() {
    HdlChannel& channel = *outOfBand_;
    if (channel.readUint8() != kExecuteCommand) {
        return;
    }
    const uint32_t length = channel.readUint32();
    if (length > kMaxCommandBytes) {
        reportError("out-of-band command of " + std::to_string(length) +
                    " bytes refused, the limit is " + std::to_string(kMaxCommandBytes) + "\n");
        return;
    }
    std::string text(length, '\0');
    if (length != 0) {
        channel.receive(&text[0], static_cast<int32_t>(length));
    }
    if (text.empty() || asyncToken_ == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(textLock_);
        pending_.push_back(Pending{true, std::move(text)});
    }
    hdlApi->markAsync(asyncToken_);
    if (gate_.timedWait(gateWaitMs_.load()) != 0) {
        // Timed out (the mark stays pending and opens the gate later) or stopping.
        return;
    }
    gate_.close();
}

void DuplexChannel::runOutOfBandCommand(void* self) {
    DuplexChannel& duplex = *static_cast<DuplexChannel*>(self);
    // Taken out: once the gate is open the server thread may receive the next command, and a
    // command may end this channel. One mark can stand for several entries.
    std::deque<Pending> taken;
    {
        std::lock_guard<std::mutex> lock(duplex.textLock_);
        taken.swap(duplex.pending_);
        duplex.queuedLines_ = 0;
    }
    // A mark for lines only must not open the gate for a command still to come.
    for (const Pending& entry : taken) {
        if (entry.isCommand) {
            duplex.gate_.open(0);
            break;
        }
    }
    for (const Pending& entry : taken) {
        if (!hdlApi) {
            break;
        }
        if (entry.isCommand) {
            const CommandSource source(dynamic_cast<const HdlChannel*>(&duplex));
            hdlApi->executeCommand(entry.text.c_str());
        } else {
            hdlApi->print("%s", entry.text.c_str());
        }
    }
}

HdlDuplexSocketChannel::HdlDuplexSocketChannel(uint32_t address, uint16_t port)
    : HdlSocketChannel(address, port, ClientMode::Client) {}

HdlDuplexSocketChannel::~HdlDuplexSocketChannel() {
    stopServerThread();
}

void HdlDuplexSocketChannel::connect() {
    HdlSocketChannel::connect();
    serverIsLocal_ = platform::isLocalAddress(address());
    // The address this machine reaches the server through is one the server can reach back;
    // this machine's first address may be a loopback alias, a virtual adapter or not resolve.
    uint32_t local = 0;
    if (const int code = platform::boundAddress(connectedHandle(), local)) {
        throw TextException(socketErrorText("bind() failed:", code));
    }
    startServerThread(std::make_unique<HdlSocketChannel>(local, 0, ClientMode::Server));
}

void HdlDuplexSocketChannel::handshake(uint8_t code) {
    HdlChannel::handshake(code);
    const auto* endpoint = static_cast<const HdlSocketChannel*>(outOfBandChannel());
    if (endpoint == nullptr) {
        return;
    }
    appendUint16(endpoint->port());
    // Stored in network order, so the little-endian append puts the most significant byte first.
    appendUint32(endpoint->address());
    send();
}

bool outOfBandSourceAllowed(uint32_t source, uint32_t server, bool serverIsLocal) {
    if (source == server) {
        return true;
    }
    // A server on this machine reaches the endpoint from whichever local address the system
    // picks.
    return serverIsLocal && platform::isLocalAddress(source);
}

std::string HdlDuplexSocketChannel::refusePeer() {
    const auto& endpoint = static_cast<const HdlSocketChannel&>(*outOfBandChannel());
    const uint32_t source = endpoint.acceptedAddress();
    const std::string from = "out-of-band connection from " + platform::dottedAddress(source);
    if (!outOfBandSourceAllowed(source, address(), serverIsLocal_)) {
        return from + " refused: not the server's host\n";
    }
    if (!platform::isLocalAddress(source)) {
        return {};
    }
    switch (platform::acceptedConnectionOwner(endpoint.connectedHandle())) {
        case platform::ConnectionOwner::SameUser:
            return {};
        case platform::ConnectionOwner::OtherUser:
            return from + " refused: another user's\n";
        case platform::ConnectionOwner::Unknown:
            break;
    }
    return from + " refused: its owner is not known\n";
}

HdlDuplexSharedChannel::HdlDuplexSharedChannel(const std::string& name)
    : HdlSharedChannel(name, ClientMode::Client) {}

HdlDuplexSharedChannel::~HdlDuplexSharedChannel() {
    stopServerThread();
}

void HdlDuplexSharedChannel::connect() {
    HdlSharedChannel::connect();
    startServerThread(
        std::make_unique<HdlSharedChannel>(name() + kOutOfBandSuffix, ClientMode::Server));
}

}  // namespace numeko
