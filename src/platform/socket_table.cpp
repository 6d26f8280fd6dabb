#include "platform/socket_table.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace numeko::platform {
namespace {

// Up to 8 hex digits and nothing else (no sign, space or "0x", which strtoul would take).
bool parseHex(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    value = 0;
    for (const char c : text) {
        const char* digit = std::strchr(kDigits, c >= 'a' && c <= 'f' ? c - 32 : c);
        if (c == '\0' || digit == nullptr) {
            return false;
        }
        value = value << 4 | uint32_t(digit - kDigits);
    }
    return true;
}

// "0100007F:1F90" (tcp) or 32 hex digits and the port (tcp6). The kernel prints each 32-bit word
// of the address as the number it holds in memory, so a word reads back as it is stored.
bool matches(const std::string& field, const TableEndpoint& endpoint) {
    const size_t colon = field.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string address = field.substr(0, colon);
    uint32_t port = 0;
    if (!parseHex(field.substr(colon + 1), port) || port != endpoint.port) {
        return false;
    }
    uint32_t word = 0;
    if (address.size() == 8) {
        return parseHex(address, word) && word == endpoint.address;
    }
    if (address.size() != 32) {
        return false;
    }
    // ::ffff:a.b.c.d; the third word as stored in memory, whatever this machine's byte order.
    const unsigned char mappedBytes[4] = {0, 0, 0xFF, 0xFF};
    uint32_t mapped = 0;
    std::memcpy(&mapped, mappedBytes, sizeof mapped);
    const uint32_t expected[4] = {0, 0, mapped, endpoint.address};
    for (int i = 0; i < 4; ++i) {
        if (!parseHex(address.substr(size_t(i) * 8, 8), word) || word != expected[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool socketTableOwner(const std::string& table, const TableEndpoint& from, const TableEndpoint& to,
                      unsigned long& uid) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, owner;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
              owner)) {
            continue;
        }
        if (owner.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (matches(local, from) && matches(remote, to)) {
            uid = std::strtoul(owner.c_str(), nullptr, 10);
            return true;
        }
    }
    return false;
}

}  // namespace numeko::platform
