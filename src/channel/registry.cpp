// The channel registry: lookup by endpoint or identifier, the opening sequence of a new
// connection (connect, handshake, opening byte) and reference-counted release.
#include "channel/registry.h"

#include <memory>
#include <set>

#include "channel/duplex_channels.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "platform/shared_pipe_name.h"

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

}  // namespace

ChannelRecord* opensock(uint32_t address, uint16_t port) {
    retireFailed(socketRecords());
    for (ChannelRecord* record : socketRecords()) {
        const auto* channel = static_cast<const HdlDuplexSocketChannel*>(record->channel());
        if (channel != nullptr && channel->matchesEndpoint(address, port)) {
            ++record->referenceCount;
            return record;
        }
    }
    std::unique_ptr<ChannelRecord> record(new ChannelRecord());
    try {
        record->setChannel(std::make_unique<HdlDuplexSocketChannel>(address, port));
        openConnection(*record->channel());
    } catch (const TextException& e) {
        record.reset();
        throw TextException(e.text() +
                            "\nNUMEKO server may not be available, use cosimsrv('socket'," +
                            std::to_string(unsigned(port)) + ")\n");
    }
    socketRecords().insert(record.get());
    return record.release();
}

ChannelRecord* openshared(const std::string& identifier) {
    const std::string name = identifier.empty() ? platform::sharedPipeName() : identifier;
    retireFailed(sharedRecords());
    for (ChannelRecord* record : sharedRecords()) {
        const auto* channel = static_cast<const HdlDuplexSharedChannel*>(record->channel());
        if (channel != nullptr && channel->hasName(name)) {
            ++record->referenceCount;
            return record;
        }
    }
    std::unique_ptr<ChannelRecord> record(new ChannelRecord());
    try {
        record->setChannel(std::make_unique<HdlDuplexSharedChannel>(name));
        openConnection(*record->channel());
    } catch (const TextException& e) {
        record.reset();
        throw TextException(e.text() + "\nNUMEKO server may not be available, use cosimsrv\n");
    }
    sharedRecords().insert(record.get());
    return record.release();
}

void closeChannel(ChannelRecord* record) {
    if (record == nullptr) {
        return;
    }
    if (!release(socketRecords(), record) && !release(sharedRecords(), record)) {
        release(retiredRecords(), record);
    }
}

void closeAllChannels() {
    destroyAll(socketRecords());
    destroyAll(sharedRecords());
    destroyAll(retiredRecords());
}

size_t openChannelCount() {
    return socketRecords().size() + sharedRecords().size() + retiredRecords().size();
}
