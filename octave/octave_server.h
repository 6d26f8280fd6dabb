// cosimsrv's server: listens, serves one connection at a time on Octave's main thread, and
// answers each call by running the Octave function named by the call's n-function.
#pragma once

#include <octave/oct.h>

#include <cstdint>
#include <map>
#include <string>

#include "command_sender.h"
#include "listener.h"
#include "peer/nfunction.h"

namespace octave {
class interpreter;
}

namespace cosim_octave {

// The fixed name of the local shared pipe.
constexpr const char* kSharedPipeName = "C249D941-A976-95b1-A59A-FCEB72253D92";

struct ServeOptions {
    bool usePipe = true;
    std::string pipeName = kSharedPipeName;
    std::string host;  // empty: every local address
    uint16_t port = 0;
    uint64_t connections = 0;  // return after this many connections have ended; 0: never
    uint64_t calls = 0;        // return after answering this many calls; 0: never
    int verbosity = 1;         // 0 quiet, 1 connections, 2 every call
    octave_value onReady;      // called once listening
};

struct ServeStats {
    uint64_t connections = 0;
    uint64_t calls = 0;
    uint64_t failures = 0;  // calls answered with a failure text
};

class OctaveServer {
  public:
    OctaveServer(octave::interpreter& interp, ServeOptions options);
    OctaveServer(const OctaveServer&) = delete;
    OctaveServer& operator=(const OctaveServer&) = delete;
    ~OctaveServer();

    // Serves until a limit of the options is reached. Octave's interrupt and exit pass through
    // with every socket closed.
    ServeStats run();

    // The server that is running, or null.
    static OctaveServer* current();
    // Queues a simulator command for the connection being served; raises std::runtime_error
    // when there is none.
    void queueCommand(std::string text);

  private:
    // Per instance of the connection: the info struct, built on the instance's first call.
    struct InstanceState {
        octave_scalar_map info;
    };

    // One connection, to its end; a pipe connection announces no out-of-band endpoint.
    void serveOne(Descriptor client, bool pipe);
    void idle();
    void answer(const peer::Call& call, peer::Reply& reply);
    // Runs the n-function; fills the reply or raises std::runtime_error with the failure text.
    void callNFunction(const peer::Call& call, peer::Reply& reply);
    int outputCount(const std::string& name);
    octave_scalar_map& instanceInfo(const peer::Call& call);
    void say(int level, const std::string& text);
    void warn(const std::string& text);

    octave::interpreter& interp_;
    ServeOptions options_;
    ServeStats stats_;
    CommandSender commands_;
    std::map<uint32_t, InstanceState> instances_;  // of the connection being served
    std::map<std::string, int> outputCounts_;      // declared outputs per n-function name
    OctaveServer* previous_ = nullptr;
};

}  // namespace cosim_octave
