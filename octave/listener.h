// Where cosimsrv waits for the library: a TCP port or the local shared pipe, accepted in short
// slices so that the caller can look for Ctrl-C between them.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

#include "platform/handles.h"

namespace cosim_octave {

namespace platform = numeko::platform;

// The descriptor of a socket that an owner holds, for the system's calls.
inline int fdOf(const platform::Socket& socket) {
    return static_cast<int>(socket.get());
}

// The text of an errno value, for messages.
std::string errnoText(int error);

// A new socket of this family (not inherited by child processes); raises std::runtime_error.
platform::Socket newSocket(int family);

// The address of a pipe's socket file; raises std::runtime_error when the name is too long.
sockaddr_un pipeAddress(const std::string& file);

// The file of a local pipe: a Unix-domain socket in the per-user directory that the library
// looks in ("/tmp/numeko-<uid>/<name>").
std::string pipeFile(const std::string& name);

class Listener {
  public:
    // Listens on host:port (an empty host means 127.0.0.1; port 0 lets the system choose).
    // Raises std::runtime_error with a readable text.
    static Listener tcp(const std::string& host, uint16_t port);
    // Creates the local pipe of this name; one client at a time, the others wait in a queue and
    // find it busy if they are not taken in time.
    static Listener pipe(const std::string& name);

    // A moved-from listener owns no pipe file, so that only the new owner removes it.
    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&&) = delete;
    ~Listener();

    // Waits up to timeoutMs for a client; an invalid socket when none came.
    platform::Socket accept(int timeoutMs);

    bool isPipe() const { return isPipe_; }
    uint16_t port() const { return port_; }
    // The bound TCP address, "0.0.0.0:4449", and whether only this machine can reach it.
    std::string address() const;
    bool loopback() const { return loopback_; }
    const std::string& pipeName() const { return pipeName_; }
    // "port 4449" or "pipe /tmp/numeko-1000/NAME", for messages.
    std::string describe() const;

  private:
    Listener() = default;
    void listenOnPipe();

    platform::Socket socket_;
    bool isPipe_ = false;
    uint16_t port_ = 0;
    std::string host_;  // the bound address, dotted
    bool loopback_ = false;
    std::string pipeName_;
    std::string file_;
    ino_t inode_ = 0;  // of the pipe file we made, so that we never remove someone else's
};

}  // namespace cosim_octave
