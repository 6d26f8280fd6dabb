// Name resolution on POSIX: the resolver and services database of the C library.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/resolve.h"

namespace numeko::platform {

// The buffer starts zeroed and one byte is held back from gethostname, so the text stays
// terminated even when a long name is cut short; name is left as it was on failure.
bool localHostName(std::string& name) {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) {
        return false;
    }
    name = buffer;
    return true;
}

bool parseDottedAddress(const std::string& text, uint32_t& address) {
    const in_addr_t value = inet_addr(text.c_str());
    if (value == INADDR_NONE) {
        return false;
    }
    address = value;
    return true;
}

bool lookupHostAddress(const std::string& name, uint32_t& address) {
    // getaddrinfo rather than gethostbyname: same answer for IPv4, and reentrant.
    addrinfo hints{};
    // IPv4 answers only, and SOCK_STREAM keeps each address from coming back once per socket type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
        return false;
    }
    bool found = false;
    // The family and length checks keep the copy of a whole sockaddr_in inside the entry; address
    // is untouched when no entry passes them.
    for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr &&
            entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in{};
            std::memcpy(&in, entry->ai_addr, sizeof in);
            address = in.sin_addr.s_addr;
            found = true;
            break;
        }
    }
    freeaddrinfo(result);
    return found;
}

bool lookupTcpService(const std::string& name, uint16_t& port) {
    servent entry{};
    servent* found = nullptr;
    char buffer[4096];
    if (getservbyname_r(name.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 ||
        found == nullptr) {
        return false;
    }
    // s_port holds the port in network order inside an int; its low 16 bits go through ntohs, so
    // http gives 80.
    port = ntohs(static_cast<uint16_t>(found->s_port));
    return true;
}

}  // namespace numeko::platform
