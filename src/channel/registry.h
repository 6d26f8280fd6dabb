// The channel registry: every connection to the server, shared by reference count among the
// links that name the same socket endpoint, or the shared channel.
//
// Threads: the simulator's thread only. The registry prints nothing; its failures are text
// exceptions for the command layer to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
// Destroys every record, whatever its count.
void closeAllChannels();
// Records held now (socket and shared together, failed ones included).
size_t openChannelCount();
