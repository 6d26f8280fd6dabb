// TCP/IP server addresses as the -socket option writes them: "port", "port@host" or
// "host:port", with ports as numbers or service names and hosts as names or dotted addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "parse/scanner.h"

namespace numeko {

struct SocketAddress {
    uint32_t host = 0;  // IPv4 address, network byte order
    uint16_t port = 0;  // host byte order
};

// The last socket address: every -socket option of any command is parsed into it. Simulator's
// thread only.
extern SocketAddress lastSocketAddress;

// Starts the socket library once per process; fails with a text exception when it cannot.
void startSockets();

// Fills address from the address token at pos and returns the position after it (kEnd if the
// token reaches the end of the text). On failure, fields set before the failing step keep their
// new values.
Pos parseSocketAddress(SocketAddress& address, std::string_view text, Pos pos);

// A port number (base 16 after "0x", 8 after "0", else 10) or a TCP service name.
uint16_t parsePortNumber(const std::string& portText);

// A dotted IPv4 address or a host name, in network byte order; the empty text is this machine.
uint32_t resolveHostAddress(const std::string& hostText);

}  // namespace numeko
