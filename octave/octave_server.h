// cosimsrv's server: listens, serves one connection at a time on Octave's main thread, and
// answers each call by running the Octave function named by the call's n-function.
#pragma once

#include <octave/oct.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "command_sender.h"
#include "listener.h"
#include "peer/nfunction.h"
#include "repeated_failures.h"

namespace octave {
class interpreter;
}

namespace cosim_octave {

// The fixed name of the local shared pipe.
constexpr const char* kSharedPipeName = "C249D941-A976-95b1-A59A-FCEB72253D92";

// Whether name is one that cosimsrv may call: an identifier, or package-qualified ('pkg.fn').
// Anything else is refused before Octave sees it, so that a client cannot have an expression
// evaluated.
bool isFunctionName(const std::string& name);

struct ServeOptions {
    bool usePipe = true;
    std::string pipeName = kSharedPipeName;
    std::string host;  // empty: 127.0.0.1
    uint16_t port = 0;
    uint64_t connections = 0;  // return after this many connections have ended; 0: never
    // Return after answering this many calls, the connection kept open for the next cosimsrv
    // of the same endpoint; 0: never.
    uint64_t calls = 0;
    int verbosity = 1;                 // 0 quiet, 1 connections, 2 every call
    octave_value onReady;              // called once listening
    std::set<std::string> nfunctions;  // the only functions that calls may run; empty: any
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
    // Closes what an earlier cosimsrv left open; true when there was something.
    static bool closePaused();

  private:
    // Per instance of the connection, built on its first call: the info struct and which driven
    // port each field of out names.
    struct InstanceState {
        octave_scalar_map info;
        std::unordered_map<std::string, uint32_t> drivenByField;  // port index
        std::string drivenNames;  // "a, b", for the error on a field that names none
    };
    // The listener and the connection being served, with what is known of its instances. It
    // outlives the server when 'calls' makes cosimsrv return with the connection still open.
    struct Serving;

    // Serves the current connection on; false when it stopped for the calls limit and stays
    // open (kept for the next cosimsrv of the same endpoint).
    bool continueConnection();
    void openConnection(platform::Socket client);
    void idle();
    void answer(const peer::Call& call, peer::Reply& reply);
    // Runs the n-function; fills the reply or raises std::runtime_error with the failure text.
    void callNFunction(const peer::Call& call, peer::Reply& reply);
    // The n-function of this name as resolved on the connection: looked up once, so that a
    // call does not search for it again; a failed call drops it to be looked up anew.
    struct ResolvedFunction {
        octave_value function;
        int outputs = 0;  // how many of out and tnext to ask for
    };
    const ResolvedFunction& resolve(const std::string& name);
    InstanceState& instanceState(const peer::Call& call);
    void say(int level, const std::string& text);
    // An Octave warning with this id, unless quiet; one made an error is printed instead.
    void warn(const std::string& text, const char* id = "cosimsrv:nfunction");
    void pumpCommands();
    // Prints the summaries of repeated failures that the connection still owes.
    void closeFailures();

    octave::interpreter& interp_;
    ServeOptions options_;
    ServeStats stats_;
    std::unique_ptr<Serving> serving_;
    OctaveServer* previous_ = nullptr;
    // What an earlier cosimsrv left open, waiting to be served on.
    static std::unique_ptr<Serving> paused_;
};

}  // namespace cosim_octave
