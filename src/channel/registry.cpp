// The channel registry: lookup by endpoint or identifier, the opening sequence of a new
// connection (connect, handshake, opening byte) and reference-counted release.
#include "channel/registry.h"

#include <memory>
#include <set>

#include "channel/duplex_channels.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "hdl/hdl_api.h"
#include "platform/shared_pipe_name.h"
#include "record/trace_writer.h"

namespace numeko {

const char* const kSharedChannelIdentifier = "C249D941-A976-95b1-A59A-FCEB72253D92";

namespace {

constexpr uint8_t kHandshakeCode = 200;
constexpr uint8_t kOpeningByte = 1;

std::set<ChannelRecord*>& socketRecords() {
    static std::set<ChannelRecord*> records;
    return records;
}

std::set<ChannelRecord*>& sharedRecords() {
    static std::set<ChannelRecord*> records;
    return records;
}

// Records whose connection has failed: no longer handed out, but still held by their links.
std::set<ChannelRecord*>& retiredRecords() {
    static std::set<ChannelRecord*> records;
    return records;
}

// A dead connection handed to a new link would fail its first call with no word of why; the
// link gets a fresh connection instead.
void retireFailed(std::set<ChannelRecord*>& records) {
    for (auto record = records.begin(); record != records.end();) {
        if ((*record)->failed()) {
            retiredRecords().insert(*record);
            record = records.erase(record);
        } else {
            ++record;
        }
    }
}

void openConnection(HdlChannel& channel) {
    channel.connect();
    channel.handshake(kHandshakeCode);
    channel.appendUint8(kOpeningByte);
    channel.send();
}

bool release(std::set<ChannelRecord*>& records, ChannelRecord* record) {
    const auto found = records.find(record);
    if (found == records.end()) {
        return false;
    }
    if (--record->referenceCount > 0) {
        return true;
    }
    records.erase(found);
    delete record;
    return true;
}

void destroyAll(std::set<ChannelRecord*>& records) {
    // Taken out first: a destructor must not find a half-emptied set.
    std::set<ChannelRecord*> doomed;
    doomed.swap(records);
    for (ChannelRecord* record : doomed) {
        delete record;
    }
}

// Trace transports.
constexpr uint8_t kTraceTcp = 1;
constexpr uint8_t kTracePipe = 2;

std::string dottedAddress(uint32_t address, uint16_t port) {
    // Network byte order: the first octet is the first byte in memory.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]) + ":" + std::to_string(port);
}

void traceOpened(ChannelRecord& record, uint8_t transport, const std::string& endpoint) {
    if (TraceWriter* trace = traceWriter) {
        const int8_t resolution = hdlApi ? static_cast<int8_t>(hdlApi->resolutionLimit()) : 0;
        const int64_t time = hdlApi ? hdlApi->now() : -1;
        record.traceConn =
            trace->connectionOpened(record.channel(), transport, resolution, endpoint, time);
    }
}

// A held record of records whose channel matches, its count raised; or a new record whose channel
// make() gives, connected and sent the opening byte. A failure's text gets the hint appended.
template <typename Channel, typename Matches, typename Make>
ChannelRecord* openRecord(std::set<ChannelRecord*>& records, Matches matches, Make make,
                          const std::string& hint, uint8_t transport, const std::string& endpoint) {
    retireFailed(records);
    for (ChannelRecord* record : records) {
        const auto* channel = static_cast<const Channel*>(record->channel());
        if (channel != nullptr && matches(*channel)) {
            ++record->referenceCount;
            return record;
        }
    }
    std::unique_ptr<ChannelRecord> record(new ChannelRecord());
    try {
        record->setChannel(make());
        openConnection(*record->channel());
    } catch (const TextException& e) {
        record.reset();
        throw TextException(e.text() + hint);
    }
    traceOpened(*record, transport, endpoint);
    records.insert(record.get());
    return record.release();
}

}  // namespace

ChannelRecord* opensock(uint32_t address, uint16_t port) {
    return openRecord<HdlDuplexSocketChannel>(
        socketRecords(),
        [&](const HdlDuplexSocketChannel& channel) {
            return channel.matchesEndpoint(address, port);
        },
        [&] { return std::make_unique<HdlDuplexSocketChannel>(address, port); },
        "\nNUMEKO server may not be available, use cosimsrv('socket'," +
            std::to_string(unsigned(port)) + ")\n",
        kTraceTcp, dottedAddress(address, port));
}

ChannelRecord* openshared(const std::string& identifier) {
    const std::string name = identifier.empty() ? platform::sharedPipeName() : identifier;
    return openRecord<HdlDuplexSharedChannel>(
        sharedRecords(),
        [&](const HdlDuplexSharedChannel& channel) { return channel.hasName(name); },
        [&] { return std::make_unique<HdlDuplexSharedChannel>(name); },
        "\nNUMEKO server may not be available, use cosimsrv\n", kTracePipe, name);
}

void closeChannel(ChannelRecord* record) {
    if (record == nullptr) {
        return;
    }
    if (!release(socketRecords(), record) && !release(sharedRecords(), record)) {
        release(retiredRecords(), record);
    }
}

ChannelReference& ChannelReference::operator=(ChannelReference&& other) noexcept {
    if (this != &other) {
        reset();
        record_ = other.release();
    }
    return *this;
}

void ChannelReference::reset() noexcept {
    ChannelRecord* record = release();
    if (record == nullptr) {
        return;
    }
    // A destructor's caller must not see a failure of the close.
    try {
        closeChannel(record);
    } catch (...) {
    }
}

ChannelRecord* ChannelReference::release() noexcept {
    ChannelRecord* record = record_;
    record_ = nullptr;
    return record;
}

void closeAllChannels() {
    destroyAll(socketRecords());
    destroyAll(sharedRecords());
    destroyAll(retiredRecords());
}

size_t openChannelCount() {
    return socketRecords().size() + sharedRecords().size() + retiredRecords().size();
}

}  // namespace numeko
