// The owner of a connection's other end on Linux: the uid that the kernel's socket tables
// (/proc/net/tcp, and tcp6 for a client that connected through an IPv4-mapped address) give to
// the socket whose local end is the peer's and whose remote end is ours.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/connection_owner.h"

namespace platform {
namespace {

struct Endpoint {
    uint32_t address;  // network byte order
    uint16_t port;     // host byte order
};

bool endpointOf(int fd, bool peer, Endpoint& endpoint) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&in), &length)
                            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    if (result != 0 || in.sin_family != AF_INET) {
        return false;
    }
    endpoint = Endpoint{in.sin_addr.s_addr, ntohs(in.sin_port)};
    return true;
}

bool parseHex(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0') {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

// "0100007F:1F90" (tcp) or 32 hex digits and the port (tcp6). The kernel prints each 32-bit word
// of the address as the number it holds in memory, so a word reads back as it is stored.
bool matches(const std::string& field, const Endpoint& endpoint) {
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
    // ::ffff:a.b.c.d
    const uint32_t expected[4] = {0, 0, htonl(0x0000FFFFu), endpoint.address};
    for (int i = 0; i < 4; ++i) {
        if (!parseHex(address.substr(size_t(i) * 8, 8), word) || word != expected[i]) {
            return false;
        }
    }
    return true;
}

// The uid of the socket from one endpoint to the other, looked up in one table.
bool findOwner(const char* table, const Endpoint& from, const Endpoint& to, uid_t& uid) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long owner = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
              owner)) {
            continue;
        }
        if (matches(local, from) && matches(remote, to)) {
            uid = static_cast<uid_t>(owner);
            return true;
        }
    }
    return false;
}

}  // namespace

ConnectionOwner acceptedConnectionOwner(SocketHandle accepted) {
    const int fd = accepted == kInvalidSocket ? -1 : static_cast<int>(accepted);
    Endpoint ours{}, theirs{};
    if (!endpointOf(fd, false, ours) || !endpointOf(fd, true, theirs)) {
        return ConnectionOwner::Unknown;
    }
    uid_t owner = 0;
    if (!findOwner("/proc/net/tcp", theirs, ours, owner) &&
        !findOwner("/proc/net/tcp6", theirs, ours, owner)) {
        return ConnectionOwner::Unknown;
    }
    return owner == ::geteuid() ? ConnectionOwner::SameUser : ConnectionOwner::OtherUser;
}

}  // namespace platform
