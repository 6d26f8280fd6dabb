// The duplex channels' server thread: accept on the out-of-band endpoint, read one message, mark
// the asynchronous handler and wait at the gate until the simulator's thread has the command.
#include "channel/duplex_channels.h"

#include <system_error>

#include "common/text_exception.h"
#include "common/trace.h"

namespace {
// Handed to the gate by a stop, so that a wait there ends at once; distinct from 0 and 1.
constexpr int32_t kStopCode = -1;
const char* const kQuit = "Quit by request";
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
        try {
            for (;;) {
                if (quit_.load()) {
                    throw TextException(kQuit);
                }
                outOfBand_->accept();
                if (quit_.load()) {
                    throw TextException(kQuit);
                }
                // A stranger's connection is dropped unread.
                if (acceptPeer()) {
                    processOutOfBand();
                }
                if (quit_.load()) {
                    throw TextException(kQuit);
                }
                outOfBand_->disconnect();
            }
        } catch (const TextException& e) {
            if (!quit_.load() && hdlApi) {
                hdlApi->print("Server error: %s", e.text().c_str());
            }
        } catch (...) {
            if (!quit_.load() && hdlApi) {
                hdlApi->print("Unexpected error from server thread: Shutting down\n");
            }
        }
    } catch (...) {
        // Printing failed; the thread ends quietly rather than take the simulator down.
    }
}

void DuplexChannel::processOutOfBand() {
    HdlChannel& channel = *outOfBand_;
    if (channel.readUint8() != kExecuteCommand) {
        return;
    }
    const uint32_t length = channel.readUint32();
    if (length > kMaxCommandBytes) {
        if (hdlApi) {
            hdlApi->print(
                "Server error: out-of-band command of %u bytes refused, the limit is %u\n",
                unsigned(length), unsigned(kMaxCommandBytes));
        }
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
        pendingCommands_.push_back(std::move(text));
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
    // command may end this channel. One mark can stand for several commands.
    std::deque<std::string> commands;
    {
        std::lock_guard<std::mutex> lock(duplex.textLock_);
        commands.swap(duplex.pendingCommands_);
    }
    duplex.gate_.open(0);
    for (const std::string& command : commands) {
        if (hdlApi) {
            hdlApi->executeCommand(command.c_str());
        }
    }
}

HdlDuplexSocketChannel::HdlDuplexSocketChannel(uint32_t address, uint16_t port)
    : HdlSocketChannel(address, port, 1) {}

HdlDuplexSocketChannel::~HdlDuplexSocketChannel() {
    stopServerThread();
}

void HdlDuplexSocketChannel::connect() {
    HdlSocketChannel::connect();
    serverIsLocal_ = platform::isLocalAddress(address());
    startServerThread(std::make_unique<HdlSocketChannel>(0, 0, 0));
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

bool HdlDuplexSocketChannel::acceptPeer() {
    const auto& endpoint = static_cast<const HdlSocketChannel&>(*outOfBandChannel());
    return outOfBandSourceAllowed(endpoint.acceptedAddress(), address(), serverIsLocal_);
}

HdlDuplexSharedChannel::HdlDuplexSharedChannel(const std::string& name)
    : HdlSharedChannel(name, 1) {}

HdlDuplexSharedChannel::~HdlDuplexSharedChannel() {
    stopServerThread();
}

void HdlDuplexSharedChannel::connect() {
    HdlSharedChannel::connect();
    startServerThread(std::make_unique<HdlSharedChannel>(name() + kOutOfBandSuffix, 0));
}
