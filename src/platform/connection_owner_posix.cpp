// The owner of a connection's other end on Linux: the uid that the kernel's socket tables
// (/proc/net/tcp, and tcp6 for a client that connected through an IPv4-mapped address) give to
// the socket whose local end is the peer's and whose remote end is ours.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/connection_owner.h"
#include "platform/socket_table.h"

namespace platform {
namespace {

bool endpointOf(int fd, bool peer, TableEndpoint& endpoint) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&in), &length)
                            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    if (result != 0 || in.sin_family != AF_INET) {
        return false;
    }
    endpoint = TableEndpoint{in.sin_addr.s_addr, ntohs(in.sin_port)};
    return true;
}

// The uid of the socket from one endpoint to the other, looked up in one table.
bool findOwner(const char* table, const TableEndpoint& from, const TableEndpoint& to, uid_t& uid) {
    std::ifstream file(table);
    std::ostringstream text;
    text << file.rdbuf();
    unsigned long owner = 0;
    if (!socketTableOwner(text.str(), from, to, owner)) {
        return false;
    }
    uid = static_cast<uid_t>(owner);
    return true;
}

}  // namespace

ConnectionOwner acceptedConnectionOwner(SocketHandle accepted) {
    const int fd = accepted == kInvalidSocket ? -1 : static_cast<int>(accepted);
    TableEndpoint ours{}, theirs{};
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
