// The servers of the simulator trace tests, in the test's process: one with the reference
// n-functions for the recorded run, one answering from its trace for the replays.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "peer/nfunction.h"
#include "peer/replay.h"
#include "peer/transport_server.h"
#include "platform/shared_pipe_name.h"

namespace numeko::trace_test {

// A server over TCP (loopback, a free port) or the shared pipe; option is what a link command
// adds to reach it.
inline std::unique_ptr<peer::PeerServer> startServer(bool tcp, peer::PeerServerOptions options,
                                                     std::string& option) {
    if (!tcp) {
        option.clear();
        return peer::PeerServer::pipe(platform::sharedPipeName(), std::move(options));
    }
    auto server = peer::PeerServer::tcp(std::move(options));
    option = " -socket " + std::to_string(server->port()) + "@127.0.0.1";
    return server;
}

inline peer::PeerServerOptions referenceOptions() {
    peer::PeerServerOptions options;
    options.functions = peer::referenceNFunctions();
    return options;
}

inline peer::PeerServerOptions replayOptions(peer::Replay& replay) {
    peer::PeerServerOptions options;
    options.functions = replay.functions();
    peer::serveReplay(replay, options);
    return options;
}

}  // namespace numeko::trace_test
