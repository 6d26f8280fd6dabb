// The text of the Linux kernel's TCP socket tables (/proc/net/tcp and tcp6), which both the
// Linux build and the Windows build under Wine read to learn who owns a local connection.
#pragma once

#include <cstdint>
#include <string>

namespace numeko::platform {

struct TableEndpoint {
    uint32_t address;  // network byte order
    uint16_t port;     // host byte order
};

// The uid of the row whose local end is `from` and whose remote end is `to` (IPv4 rows, and
// IPv4-mapped rows of tcp6); false when no well-formed row matches.
bool socketTableOwner(const std::string& table, const TableEndpoint& from, const TableEndpoint& to,
                      unsigned long& uid);

}  // namespace numeko::platform
