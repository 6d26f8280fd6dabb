// The channel registry: every connection to the server, shared by reference count among the
// links that name the same socket endpoint, or the shared channel.
//
// Threads: the simulator's thread only. The registry prints nothing; its failures are text
// exceptions for the command layer to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace numeko {

class ChannelRecord;

// The shared channel's identifier, the last part of its pipe's name.
extern const char* const kSharedChannelIdentifier;

// A record for the server at address (IPv4, network byte order) and port (host order): an open
// one with its count raised (never one whose connection has failed), or a new one that is
// connected, handshaken and sent the opening byte. On failure nothing is registered and the text
// ends with the hint to start the server.
ChannelRecord* opensock(uint32_t address, uint16_t port);
// The same for the shared channel; an empty identifier means sharedPipeName(): NUMEKO_PIPE or
// kSharedChannelIdentifier (another identifier names another pipe).
ChannelRecord* openshared(const std::string& identifier);
// Gives back one reference; the last one destroys the record and its connection. A record the
// registry does not hold is ignored.
void closeChannel(ChannelRecord* record);
// One reference to a record, given back with closeChannel when it is reset or destroyed, unless
// release() took it first. Move-only.
class ChannelReference {
  public:
    ChannelReference() = default;
    explicit ChannelReference(ChannelRecord* record) noexcept : record_(record) {}
    ~ChannelReference() { reset(); }
    ChannelReference(ChannelReference&& other) noexcept : record_(other.release()) {}
    ChannelReference& operator=(ChannelReference&& other) noexcept;
    ChannelReference(const ChannelReference&) = delete;
    ChannelReference& operator=(const ChannelReference&) = delete;

    ChannelRecord* get() const noexcept { return record_; }
    ChannelRecord* operator->() const noexcept { return record_; }
    explicit operator bool() const noexcept { return record_ != nullptr; }
    // Gives the reference back now.
    void reset() noexcept;
    // The record, its reference no longer given back by this object.
    ChannelRecord* release() noexcept;

  private:
    ChannelRecord* record_ = nullptr;
};

// Destroys every record, whatever its count.
void closeAllChannels();
// Records held now (socket and shared together, failed ones included).
size_t openChannelCount();

}  // namespace numeko
