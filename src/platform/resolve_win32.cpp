// Name resolution on Windows: Windows Sockets 2.2.
#include <winsock2.h>

#include <cstring>

#include "platform/resolve.h"

namespace numeko::platform {

bool localHostName(std::string& name) {
    char buffer[256] = {};
    // The size goes in as an int, one byte short of the zeroed buffer, so the name stays
    // terminated even when cut short.
    if (gethostname(buffer, static_cast<int>(sizeof buffer - 1)) != 0) {
        return false;
    }
    name = buffer;
    return true;
}

bool parseDottedAddress(const std::string& text, uint32_t& address) {
    const unsigned long value = inet_addr(text.c_str());
    if (value == INADDR_NONE) {
        return false;
    }
    address = static_cast<uint32_t>(value);
    return true;
}

bool lookupHostAddress(const std::string& name, uint32_t& address) {
    // The entry is the socket library's own storage, so the first address is copied out at once.
    const hostent* entry = gethostbyname(name.c_str());
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
        return false;
    }
    // The first address's bytes, at most four, into a zeroed value.
    uint32_t value = 0;
    // h_length is clamped to 0..4: an IPv4 entry's length of 4 copies every byte, and a length of
    // 0 or less copies none, leaving address 0.
    const std::size_t length =
        entry->h_length > 0 ? (entry->h_length < 4 ? static_cast<std::size_t>(entry->h_length) : 4)
                            : 0;
    std::memcpy(&value, entry->h_addr_list[0], length);
    address = value;
    return true;
}

bool lookupTcpService(const std::string& name, uint16_t& port) {
    const servent* entry = getservbyname(name.c_str(), "tcp");
    if (entry == nullptr) {
        return false;
    }
    // s_port is in network order inside a short; ntohs gives the host-order port, for example 80
    // for http.
    port = ntohs(static_cast<u_short>(entry->s_port));
    return true;
}

}  // namespace numeko::platform
