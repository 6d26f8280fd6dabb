// The owner of a connection's other end on Linux: the uid that the kernel gives to the socket
// whose local end is the peer's and whose remote end is ours, asked for that one socket through
// the socket diagnostics interface, or else found in /proc/net/tcp (and tcp6 for a client that
// connected through an IPv4-mapped address).
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/connection_owner.h"
#include "platform/socket_table.h"

namespace numeko::platform {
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

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The kernel's answer for exactly one socket: unlike the tables, which are read a page at a
// time and can skip rows while other sockets come and go, it cannot miss a live connection.
bool askKernel(const TableEndpoint& from, const TableEndpoint& to, uid_t& uid) {
    const Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0) {
        return false;
    }
    const timeval limit{1, 0};
    ::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(from.port);
    message.request.id.idiag_dport = htons(to.port);
    message.request.id.idiag_src[0] = from.address;
    message.request.id.idiag_dst[0] = to.address;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
        return false;
    }
    alignas(nlmsghdr) char answer[8192];
    ssize_t length = 0;
    do {
        length = ::recv(netlink.get(), answer, sizeof answer, 0);
    } while (length < 0 && errno == EINTR);
    if (length < 0) {
        return false;
    }
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
    const auto size = static_cast<unsigned int>(length);
    if (!NLMSG_OK(reply, size) || reply->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return false;
    }
    uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply))->idiag_uid;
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
    if (!askKernel(theirs, ours, owner) && !findOwner("/proc/net/tcp", theirs, ours, owner) &&
        !findOwner("/proc/net/tcp6", theirs, ours, owner)) {
        return ConnectionOwner::Unknown;
    }
    return owner == ::geteuid() ? ConnectionOwner::SameUser : ConnectionOwner::OtherUser;
}

}  // namespace numeko::platform
