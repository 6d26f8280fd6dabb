// The server options of the simulator end-to-end tests: each n-function is noted in a log before
// it runs, so that a test can check the calls the server saw.
#pragma once

#include <map>
#include <string>

#include "peer/transport_server.h"

namespace numeko {

// log.add(call) runs before each function; log must outlive the server.
template <typename Log>
peer::PeerServerOptions loggedOptions(const std::map<std::string, peer::NFunction>& functions,
                                      Log& log) {
    peer::PeerServerOptions options;
    for (const auto& entry : functions) {
        peer::NFunction inner = entry.second;
        options.functions[entry.first] = [&log, inner](const peer::Call& call, peer::Reply& reply) {
            log.add(call);
            inner(call, reply);
        };
    }
    return options;
}

}  // namespace numeko
