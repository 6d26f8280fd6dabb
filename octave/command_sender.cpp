// Connects to the library's out-of-band endpoint and sends one command message per connection.
#include "command_sender.h"

#include "peer/out_of_band.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cosim_octave {

namespace {

// The library takes a command connection at once; an endpoint that does not is unreachable (a
// blocking connect could hold Octave for minutes, deaf to Ctrl-C).
constexpr std::chrono::seconds kConnectLimit(10);

// Changes only the O_NONBLOCK flag and keeps every other file status flag. If F_GETFL fails, the
// descriptor is left as it was and nothing is reported.
void setBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
    }
}

}  // namespace

// forget() runs first, so any command still queued or connecting for the previous endpoint is
// dropped before the new endpoint is stored.
void CommandSender::useSocket(uint16_t port, uint32_t address) {
    forget();
    kind_ = Kind::Socket;
    port_ = port;
    address_ = address;
}

void CommandSender::usePipe(const std::string& name) {
    forget();
    kind_ = Kind::Pipe;
    // The out-of-band pipe is named after the served pipe with a suffix: a served pipe "sim" gives
    // "sim_OUTBAND", which pipeFile then turns into a path.
    pipeName_ = name + "_OUTBAND";
}

size_t CommandSender::forget() {
    // Counts the queue plus the one command whose connection is still being made. The in-flight
    // command is not counted because it has already been written. For example, two queued and one
    // connecting gives 3.
    const size_t dropped = queue_.size() + (connecting_.valid() ? 1 : 0);
    queue_.clear();
    connecting_.reset();
    connectingText_.clear();
    // Closes the stream of the last sent command without waiting for the library to close its end.
    inFlight_.reset();
    kind_ = Kind::None;
    return dropped;
}

// Only checks and stores the command; nothing is sent until pump() runs.
void CommandSender::enqueue(std::string text) {
    if (kind_ == Kind::None) {
        throw std::runtime_error("no connection is being served");
    }
    // The library would refuse it on its side, and nothing would tell the n-function.
    if (text.size() > kMaxCommandBytes) {
        throw std::runtime_error("a command of " + std::to_string(text.size()) +
                                 " bytes is longer than the " + std::to_string(kMaxCommandBytes) +
                                 " that the simulator takes");
    }
    queue_.push_back(std::move(text));
}

std::string CommandSender::describe() const {
    if (kind_ == Kind::Pipe) {
        return "pipe " + pipeFile(pipeName_);
    }
    // Starts as an empty string, so a failed inet_ntop still leaves valid text to append the port
    // to, for example ":5000".
    char text[INET_ADDRSTRLEN] = "";
    in_addr address{};
    address.s_addr = address_;
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port_);
}

// Both branches make the socket non-blocking before connect, so connect returns at once and pump()
// can finish the connection over later calls.
platform::Socket CommandSender::startConnect() const {
    platform::Socket socket;
    int result;
    if (kind_ == Kind::Pipe) {
        const sockaddr_un address = pipeAddress(pipeFile(pipeName_));
        socket = newSocket(AF_UNIX);
        setBlocking(fdOf(socket), false);
        result =
            ::connect(fdOf(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = address_;
        socket = newSocket(AF_INET);
        const int on = 1;
        ::setsockopt(fdOf(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setBlocking(fdOf(socket), false);
        result =
            ::connect(fdOf(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // An interrupted connect goes on in the background like one in progress.
    if (result != 0 && errno != EINPROGRESS && errno != EINTR) {
        throw std::runtime_error("cannot reach the simulator's out-of-band endpoint " + describe() +
                                 ": " + errnoText(errno));
    }
    return socket;
}

// A zero-timeout poll for writability tells whether the non-blocking connect has finished, and
// SO_ERROR then gives its outcome. If getsockopt itself fails, its errno is reported instead. On
// failure or timeout, connecting_ is reset so the next pump starts the next queued command.
bool CommandSender::connected() {
    pollfd wait{fdOf(connecting_), POLLOUT, 0};
    if (::poll(&wait, 1, 0) > 0) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fdOf(connecting_), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error == 0) {
            return true;
        }
        connecting_.reset();
        throw std::runtime_error("cannot reach the simulator's out-of-band endpoint " + describe() +
                                 ": " + errnoText(error));
    }
    // The limit counts from when pump() started this connection, but it is only checked when
    // pump() runs. A command can therefore wait longer if pumps are rare.
    if (std::chrono::steady_clock::now() - connectingSince_ >= kConnectLimit) {
        connecting_.reset();
        throw std::runtime_error("cannot reach the simulator's out-of-band endpoint " + describe() +
                                 ": no answer within " + std::to_string(kConnectLimit.count()) +
                                 " s");
    }
    return false;
}

// Works in three steps: retire the command in flight, start a connection for the next queued
// command, then send it once the connection is up. Each step returns early when it would have to
// wait.
void CommandSender::pump() {
    if (inFlight_) {
        // The library sends nothing on this connection but a pipe's welcome; the end of the
        // stream means it has read the command and closed.
        pollfd wait{static_cast<int>(inFlight_->handle()), POLLIN, 0};
        char welcome[8];
        // Drains whatever is readable without waiting. A recv of 0 (orderly close) or any error
        // other than EINTR ends the command in flight, while EINTR just polls again.
        while (::poll(&wait, 1, 0) > 0) {
            const ssize_t got =
                ::recv(static_cast<int>(inFlight_->handle()), welcome, sizeof welcome, 0);
            if (got <= 0 && !(got < 0 && errno == EINTR)) {
                inFlight_.reset();
                break;
            }
        }
        // The library has not closed yet, so the next command must wait for a later pump.
        if (inFlight_) {
            return;
        }
    }
    if (!connecting_.valid()) {
        if (queue_.empty() || kind_ == Kind::None) {
            return;
        }
        // Taken from the queue first: a command whose endpoint cannot be reached is dropped.
        connectingText_ = std::move(queue_.front());
        queue_.pop_front();
        connectingSince_ = std::chrono::steady_clock::now();
        // The command was already moved into connectingText_, so a throw from startConnect leaves
        // it off the queue.
        connecting_ = startConnect();
    }
    if (!connected()) {
        return;
    }
    // Moving out leaves connecting_ invalid, so the next pump takes a fresh command from the
    // queue.
    platform::Socket socket = std::move(connecting_);
    // Blocking again so the write below sends the whole message rather than stopping at a full
    // send buffer.
    setBlocking(fdOf(socket), true);
    auto stream = serverStream(std::move(socket), 0, nullptr, nullptr);
    try {
        peer::writeOutOfBand(*stream, peer::OutOfBandSend{peer::OutOfBandMessage::Command,
                                                          std::move(connectingText_), 0});
    } catch (const peer::StreamClosed& e) {
        // The stream is destroyed on the way out, closing the connection; the command is lost.
        throw std::runtime_error("cannot send the command to " + describe() + ": " + e.what());
    }
    // Kept until the library closes its end; inFlightFd() exposes this descriptor so a caller can
    // wait on it.
    inFlight_ = std::move(stream);
}

}  // namespace cosim_octave
