// Out-of-band commands to the simulator of the connection being served. Each command goes on
// a fresh connection to the library's out-of-band endpoint; the library closes it once the
// command has started, and only then may the next one go. Commands therefore queue, so that an
// n-function can ask for them while the simulator waits for its reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "listener.h"
#include "server_wait.h"

namespace cosim_octave {

class CommandSender {
  public:
    // The longest command text that the library takes.
    static constexpr size_t kMaxCommandBytes = size_t(1) << 20;

    // The endpoint of a socket connection: port and IPv4 address as the library announced them
    // (address in network order).
    void useSocket(uint16_t port, uint32_t address);
    // The endpoint of a pipe connection: the library's pipe of this name.
    void usePipe(const std::string& name);
    // No connection: commands are refused. Returns how many queued commands were dropped.
    size_t forget();

    bool active() const { return kind_ != Kind::None; }
    // Raises std::runtime_error when there is no connection or the text is too long.
    void enqueue(std::string text);
    // Sends what can go now without waiting: a connection to the endpoint is made in the
    // background over later pumps. Raises std::runtime_error when the endpoint cannot be reached
    // or does not answer in time (the command is dropped).
    void pump();
    // The descriptor to watch for the library closing the command in flight, or -1.
    int inFlightFd() const { return inFlight_ ? static_cast<int>(inFlight_->handle()) : -1; }
    size_t queued() const { return queue_.size(); }
    std::string describe() const;

  private:
    enum class Kind { None, Socket, Pipe };
    // Starts a connection to the endpoint without waiting for it.
    platform::Socket startConnect() const;
    // Whether the connection being made is there; raises when it failed or took too long.
    bool connected();

    Kind kind_ = Kind::None;
    uint16_t port_ = 0;
    uint32_t address_ = 0;
    std::string pipeName_;
    std::deque<std::string> queue_;
    // The next command while its connection is being made, and since when.
    platform::Socket connecting_;
    std::string connectingText_;
    std::chrono::steady_clock::time_point connectingSince_;
    // The connection of the last command, until the library closes it.
    std::unique_ptr<peer::SocketStream> inFlight_;
};

}  // namespace cosim_octave
