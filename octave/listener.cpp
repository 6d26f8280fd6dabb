// TCP and local-pipe listening for cosimsrv, with accepts that give up after a time slice.
#include "listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/pipe.h"
#include "platform/pipe_directory.h"

namespace cosim_octave {

std::string errnoText(int error) {
    char buffer[256];
    // The GNU variant may return a static text instead of filling the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

namespace {

void setNoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

platform::Socket newSocket(int family) {
    // A failed call's -1 is the invalid handle.
    platform::Socket socket(
        static_cast<platform::SocketHandle>(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    if (!socket.valid()) {
        throw std::runtime_error("cannot create a socket: " + errnoText(errno));
    }
    return socket;
}

sockaddr_un pipeAddress(const std::string& file) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (file.size() >= sizeof address.sun_path) {
        throw std::runtime_error("pipe file name too long: " + file);
    }
    std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
    return address;
}

std::string pipeFile(const std::string& name) {
    return platform::pipeDirectory() + "/" + name;
}

namespace {

// The checks are the library's; only the words are the server's own.
void preparePipeDirectory() {
    const std::string dir = platform::pipeDirectory();
    const platform::PipeDirectoryCheck check = platform::checkPipeDirectory(true);
    switch (check.fault) {
        case platform::PipeDirectoryFault::None:
            return;
        case platform::PipeDirectoryFault::Create:
            throw std::runtime_error("cannot create " + dir + ": " + errnoText(check.error));
        case platform::PipeDirectoryFault::Inspect:
            throw std::runtime_error("cannot use " + dir + ": " + errnoText(check.error));
        case platform::PipeDirectoryFault::NotOurs:
            throw std::runtime_error(dir + " is not a directory of this user");
        case platform::PipeDirectoryFault::NotPrivate:
            throw std::runtime_error("cannot close " + dir +
                                     " to other users: " + errnoText(check.error));
    }
}

}  // namespace

Listener Listener::tcp(const std::string& host, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only this machine unless the user names another address: whoever reaches the port can
    // call functions in this Octave.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!host.empty() && ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            throw std::runtime_error("unknown host '" + host + "'");
        }
        address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    Listener listener;
    listener.socket_ = newSocket(AF_INET);
    const int fd = fdOf(listener.socket_);
    // A restarted server must be able to take its port back while old connections linger.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        throw std::runtime_error("cannot listen on port " + std::to_string(port) + ": " +
                                 errnoText(errno));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    listener.port_ = ntohs(bound.sin_port);
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
    listener.host_ = text;
    listener.loopback_ = (ntohl(bound.sin_addr.s_addr) >> 24) == 127;
    return listener;
}

Listener Listener::pipe(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        throw std::runtime_error("invalid pipe name '" + name + "'");
    }
    preparePipeDirectory();
    Listener listener;
    listener.isPipe_ = true;
    listener.pipeName_ = name;
    listener.file_ = pipeFile(name);
    listener.listenOnPipe();
    return listener;
}

void Listener::listenOnPipe() {
    const sockaddr_un address = pipeAddress(file_);
    socket_ = newSocket(AF_UNIX);
    // A file left by an earlier server would block the bind.
    ::unlink(file_.c_str());
    // Clients queue in the backlog; each is greeted when it is taken, and one that is not taken
    // in time gives up with the pipe busy.
    if (::bind(fdOf(socket_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fdOf(socket_), 4) != 0) {
        const int error = errno;
        socket_.reset();
        throw std::runtime_error("cannot create the pipe " + file_ + ": " + errnoText(error));
    }
    struct stat info {};
    if (::lstat(file_.c_str(), &info) == 0) {
        inode_ = info.st_ino;
    }
}

Listener::Listener(Listener&& other) noexcept
    : socket_(std::move(other.socket_)),
      isPipe_(other.isPipe_),
      port_(other.port_),
      host_(std::move(other.host_)),
      loopback_(other.loopback_),
      pipeName_(std::move(other.pipeName_)),
      file_(std::move(other.file_)),
      inode_(std::exchange(other.inode_, 0)) {}

Listener::~Listener() {
    socket_.reset();
    if (isPipe_ && inode_ != 0) {
        struct stat info {};
        if (::lstat(file_.c_str(), &info) == 0 && info.st_ino == inode_) {
            ::unlink(file_.c_str());
        }
    }
}

platform::Socket Listener::accept(int timeoutMs) {
    if (!socket_.valid()) {
        return platform::Socket();
    }
    pollfd wait{fdOf(socket_), POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0) {
        return platform::Socket();
    }
    platform::Socket client(static_cast<platform::SocketHandle>(
        ::accept4(fdOf(socket_), nullptr, nullptr, SOCK_CLOEXEC)));
    if (!client.valid()) {
        return client;
    }
    if (isPipe_) {
        // A client that gave up waiting has closed its end: the next slice takes the next one.
        if (::send(fdOf(client), &platform::kPipeWelcome, 1, MSG_NOSIGNAL) != 1) {
            return platform::Socket();
        }
    } else {
        setNoDelay(fdOf(client));
    }
    return client;
}

std::string Listener::address() const {
    return host_ + ":" + std::to_string(port_);
}

std::string Listener::describe() const {
    return isPipe_ ? "pipe " + file_ : "port " + std::to_string(port_);
}

}  // namespace cosim_octave
