// Named pipes on POSIX: a Unix-domain stream socket per pipe in /tmp/numeko-<uid>/. The server
// greets each client it takes with one byte; a client that is not greeted in time finds the
// instance busy, as with a single-instance Windows pipe, while a client that comes while the
// server is between two clients simply waits in the backlog for its turn.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/pipe.h"
#include "platform/pipe_directory.h"
#include "platform/syserror.h"

namespace numeko::platform {

namespace {
std::atomic<uint64_t> pipeReads{0};
std::atomic<uint64_t> pipeWrites{0};
}  // namespace

struct PipeEnd {
    bool server = false;
    std::string file;  // server: the pipe path
    ino_t inode = 0;   // ... and its inode, so that close never removes a newer server's file
    std::atomic<int> listenFd{-1};
    std::atomic<int> connFd{-1};
    std::atomic<bool> interrupted{false};
    // Serialises closing a descriptor against interruptPipeServer shutting it down, so that a
    // number reused by the system is never shut down by mistake.
    std::mutex fdLock;
};

namespace {

const char kPrefix[] = "\\\\.\\pipe\\";
// How long a client waits to be taken before it counts the instance as busy.
constexpr int kWelcomeWaitMs = 500;

uint32_t mapErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
        case ENOTDIR:
        // A socket file that nobody listens on is what a server that has gone leaves behind.
        case ECONNREFUSED:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
            return kErrorAccessDenied;
        case EBADF:
        case ENOTSOCK:
            return kErrorInvalidHandle;
        case EAGAIN:
        case EADDRINUSE:
            return kErrorPipeBusy;
        case EPIPE:
            return kErrorNoData;
        case ECONNRESET:
            return kErrorBrokenPipe;
        case ENOTCONN:
            return kErrorPipeNotConnected;
        case ENAMETOOLONG:
            return 206;
        case ENOMEM:
        case ENOBUFS:
            return 8;
        default:
            return 87;
    }
}

uint32_t checkDirectory(bool create) {
    const PipeDirectoryCheck check = checkPipeDirectory(create);
    switch (check.fault) {
        case PipeDirectoryFault::None:
            return 0;
        case PipeDirectoryFault::Create:
        case PipeDirectoryFault::Inspect:
            return mapErrno(check.error);
        case PipeDirectoryFault::NotOurs:
        case PipeDirectoryFault::NotPrivate:
            break;
    }
    return kErrorAccessDenied;
}

// The socket file of a pipe path; fails for a path outside the pipe namespace or a name that
// would leave the directory.
uint32_t socketFile(const std::string& path, std::string& file, sockaddr_un& address) {
    const size_t prefixLength = sizeof kPrefix - 1;
    if (path.compare(0, prefixLength, kPrefix) != 0) {
        return kErrorInvalidName;
    }
    const std::string name = path.substr(prefixLength);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return kErrorInvalidName;
    }
    file = pipeDirectory() + "/" + name;
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (file.size() >= sizeof address.sun_path) {
        return 206;
    }
    std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
    return 0;
}

void closeFd(PipeEnd& end, std::atomic<int>& slot, bool shutdownFirst) {
    std::lock_guard<std::mutex> lock(end.fdLock);
    const int fd = slot.exchange(-1);
    if (fd >= 0) {
        if (shutdownFirst) {
            ::shutdown(fd, SHUT_RDWR);
        }
        ::close(fd);
    }
}

uint32_t startListening(PipeEnd& end) {
    sockaddr_un address{};
    std::string file;
    if (const uint32_t error = socketFile(end.file, file, address)) {
        return error;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return mapErrno(errno);
    }
    // A file left by an earlier instance (ours or a crashed server's) would block the bind.
    ::unlink(file.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        const uint32_t error = mapErrno(errno);
        ::close(fd);
        return error;
    }
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) {
        end.inode = info.st_ino;
    }
    end.listenFd.store(fd);
    return 0;
}

}  // namespace

std::string pipeDirectory() {
    return "/tmp/numeko-" + std::to_string(::getuid());
}

PipeDirectoryCheck checkPipeDirectory(bool create) {
    const std::string dir = pipeDirectory();
    if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return {PipeDirectoryFault::Create, errno};
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        return {PipeDirectoryFault::Inspect, errno};
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return {PipeDirectoryFault::NotOurs, 0};
    }
    if ((info.st_mode & 077) != 0) {
        if (!create) {
            return {PipeDirectoryFault::NotPrivate, 0};
        }
        if (::chmod(dir.c_str(), 0700) != 0) {
            return {PipeDirectoryFault::NotPrivate, errno};
        }
    }
    return {};
}

std::string pipePath(const std::string& name) {
    return kPrefix + name;
}

uint32_t createPipeServer(const std::string& path, PipeHandle& server) {
    server = nullptr;
    if (const uint32_t error = checkDirectory(true)) {
        return error;
    }
    PipeEnd* end = new PipeEnd;
    end->server = true;
    end->file = path;
    if (const uint32_t error = startListening(*end)) {
        delete end;
        return error;
    }
    server = end;
    return 0;
}

bool pipeServerHasSpareInstances() {
    return false;
}

uint32_t waitPipeClient(PipeHandle server) {
    if (server == nullptr || !server->server) {
        return kErrorInvalidHandle;
    }
    if (server->connFd.load() >= 0) {
        return kErrorPipeConnected;
    }
    const int listener = server->listenFd.load();
    for (;;) {
        if (server->interrupted.load() || listener < 0) {
            return kErrorOperationAborted;
        }
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return server->interrupted.load() ? kErrorOperationAborted : mapErrno(errno);
        }
        // A client that gave up waiting has closed its end: take the next one.
        if (::send(fd, &kPipeWelcome, 1, MSG_NOSIGNAL) != 1) {
            ::close(fd);
            continue;
        }
        server->connFd.store(fd);
        return server->interrupted.load() ? uint32_t(kErrorOperationAborted) : 0u;
    }
}

uint32_t disconnectPipeServer(PipeHandle server) {
    if (server == nullptr || !server->server) {
        return kErrorInvalidHandle;
    }
    closeFd(*server, server->connFd, true);
    return 0;
}

void interruptPipeServer(PipeHandle server) {
    if (server == nullptr) {
        return;
    }
    server->interrupted.store(true);
    std::lock_guard<std::mutex> lock(server->fdLock);
    const int listener = server->listenFd.load();
    if (listener >= 0) {
        ::shutdown(listener, SHUT_RDWR);
    }
    const int connection = server->connFd.load();
    if (connection >= 0) {
        ::shutdown(connection, SHUT_RDWR);
    }
}

uint32_t openPipeClient(const std::string& path, PipeHandle& client) {
    client = nullptr;
    sockaddr_un address{};
    std::string file;
    if (const uint32_t error = socketFile(path, file, address)) {
        return error;
    }
    if (const uint32_t error = checkDirectory(false)) {
        return error;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return mapErrno(errno);
    }
    // Non-blocking, so that a full backlog is busy instead of a wait.
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const uint32_t error = mapErrno(errno);
        ::close(fd);
        return error;
    }
    // Connected means queued; the instance is ours once the server greets us.
    pollfd wait{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&wait, 1, kWelcomeWaitMs);
    } while (ready < 0 && errno == EINTR);
    char welcome = 0;
    if (ready != 1 || ::recv(fd, &welcome, 1, 0) != 1 || welcome != kPipeWelcome) {
        ::close(fd);
        return kErrorPipeBusy;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    PipeEnd* end = new PipeEnd;
    end->connFd.store(fd);
    client = end;
    return 0;
}

uint32_t waitPipeAvailable(const std::string& path, uint32_t milliseconds) {
    // Opening already waits for the instance; a Unix-domain socket cannot be asked whether it
    // would take a client without connecting to it.
    (void)path;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return kErrorSemaphoreTimeout;
}

namespace {

// The descriptor a read uses, or why there is none (no handle, interrupted, not connected).
uint32_t readableFd(PipeHandle pipe, int& fd) {
    if (pipe == nullptr) {
        return kErrorInvalidHandle;
    }
    if (pipe->interrupted.load()) {
        return kErrorOperationAborted;
    }
    fd = pipe->connFd.load();
    if (fd < 0) {
        return kErrorPipeNotConnected;
    }
    return 0;
}

// A read's end: its count in got, or the error its errno means.
uint32_t readDone(ssize_t n, uint32_t& got) {
    if (n < 0) {
        return errno == ECONNRESET ? kErrorBrokenPipe : mapErrno(errno);
    }
    pipeReads.fetch_add(1, std::memory_order_relaxed);
    got = static_cast<uint32_t>(n);
    return 0;
}

}  // namespace

uint32_t readPipe(PipeHandle pipe, void* buffer, uint32_t length, uint32_t& got) {
    got = 0;
    int fd = -1;
    if (uint32_t error = readableFd(pipe, fd)) {
        return error;
    }
    ssize_t n;
    do {
        n = ::read(fd, buffer, length);
    } while (n < 0 && errno == EINTR);
    if (pipe->interrupted.load()) {
        return kErrorOperationAborted;
    }
    return readDone(n, got);
}

uint32_t readPipeNow(PipeHandle pipe, void* buffer, uint32_t length, uint32_t& got) {
    got = 0;
    int fd = -1;
    if (uint32_t error = readableFd(pipe, fd)) {
        return error;
    }
    ssize_t n;
    do {
        n = ::recv(fd, buffer, length, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return kErrorIoPending;
    }
    return readDone(n, got);
}

uint32_t writePipe(PipeHandle pipe, const void* data, uint32_t length, uint32_t& put) {
    put = 0;
    if (pipe == nullptr) {
        return kErrorInvalidHandle;
    }
    const int fd = pipe->connFd.load();
    if (fd < 0) {
        return kErrorPipeNotConnected;
    }
    pipeWrites.fetch_add(1, std::memory_order_relaxed);
    ssize_t n;
    do {
        n = ::send(fd, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return mapErrno(errno);
    }
    put = static_cast<uint32_t>(n);
    return 0;
}

void flushPipe(PipeHandle) {
    // Writes are handed to the other side at once; there is nothing to wait for.
}

void closePipe(PipeHandle pipe) {
    if (pipe == nullptr) {
        return;
    }
    closeFd(*pipe, pipe->connFd, true);
    closeFd(*pipe, pipe->listenFd, false);
    if (pipe->server) {
        sockaddr_un address{};
        std::string file;
        struct stat info {};
        if (socketFile(pipe->file, file, address) == 0 && ::lstat(file.c_str(), &info) == 0 &&
            info.st_ino == pipe->inode) {
            ::unlink(file.c_str());
        }
    }
    delete pipe;
}

uint64_t pipeReadCallCount() {
    return pipeReads.load(std::memory_order_relaxed);
}

uint64_t pipeWriteCallCount() {
    return pipeWrites.load(std::memory_order_relaxed);
}

}  // namespace numeko::platform
