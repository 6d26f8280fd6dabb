// Name resolution for the command parser: this machine's name, dotted
// IPv4 addresses, host names and TCP service names. Called on the simulator's thread only.
#pragma once

#include <cstdint>
#include <string>

namespace numeko::platform {

// This machine's host name, as gethostname gives it into a 256-byte buffer; false on failure.
bool localHostName(std::string& name);

// A dotted IPv4 address in any form inet_addr accepts, in network byte order. False when the
// text is not one (including 255.255.255.255, which inet_addr cannot tell from a failure).
bool parseDottedAddress(const std::string& text, uint32_t& address);

// The first IPv4 address of a host name, in network byte order; false when it is not found.
bool lookupHostAddress(const std::string& name, uint32_t& address);

// The port of a TCP service name from the services database, in host byte order; false when
// there is no such service.
bool lookupTcpService(const std::string& name, uint16_t& port);

}  // namespace numeko::platform
