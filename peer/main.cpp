// numeko_server: the reference server. It serves one connection after another with the reference
// n-functions (adder, inverter, echo, counter, fail; see peer/nfunction.h) until interrupted.
//
// Command line:
//   numeko_server [-socket PORT] [-pipe [NAME]] [-connections N] [-quiet]
//     -socket PORT     listen on 127.0.0.1:PORT (0: any free port, printed at start)
//     -pipe [NAME]     serve the local pipe NAME (default: $NUMEKO_PIPE, else the shared channel's
//                      name); the default when -socket is not given
//     -connections N   return after N connections have ended (default: serve until SIGINT/SIGTERM)
//     -quiet           print nothing but errors
// Prints "listening on port P" or "serving pipe NAME" once ready, and for each connection that
// the peer ended, why. Exit status 0, or 2 for a bad command line, 1 when it cannot listen.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "channel/shared_pipe_name.h"
#include "peer/nfunction.h"
#include "peer/transport_server.h"

namespace {

std::atomic<bool> gStop{false};

extern "C" void onSignal(int) {
    gStop = true;
}

struct Options {
    bool socket = false;
    uint16_t port = 0;
    std::string pipeName = sharedPipeName();
    long connections = -1;
    bool quiet = false;
};

bool parseNumber(const char* text, long max, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0 && value <= max;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long number = 0;
        if (arg == "-socket" && i + 1 < argc && parseNumber(argv[i + 1], 65535, number)) {
            options.socket = true;
            options.port = uint16_t(number);
            ++i;
        } else if (arg == "-pipe") {
            options.socket = false;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                options.pipeName = argv[++i];
            }
        } else if (arg == "-connections" && i + 1 < argc &&
                   parseNumber(argv[i + 1], 1000000000L, number)) {
            options.connections = number;
            ++i;
        } else if (arg == "-quiet") {
            options.quiet = true;
        } else {
            std::fprintf(stderr, "numeko_server: bad argument '%s'\n", arg.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: numeko_server [-socket PORT] [-pipe [NAME]] [-connections N] "
                     "[-quiet]\n");
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        peer::PeerServerOptions serverOptions;
        serverOptions.functions = peer::referenceNFunctions();
        std::unique_ptr<peer::PeerServer> server =
            options.socket ? peer::PeerServer::tcp(std::move(serverOptions), options.port)
                           : peer::PeerServer::pipe(options.pipeName, std::move(serverOptions));
        if (!options.quiet) {
            if (options.socket) {
                std::printf("listening on port %u\n", unsigned(server->port()));
            } else {
                std::printf("serving pipe %s\n", options.pipeName.c_str());
            }
            std::fflush(stdout);
        }
        size_t reported = 0;
        while (!gStop) {
            server->waitForEndings(reported + 1, 100);
            const std::vector<std::string> endings = server->endings();
            for (; reported < endings.size(); ++reported) {
                if (!options.quiet) {
                    std::printf("connection %zu ended%s%s\n", reported + 1,
                                endings[reported].empty() ? "" : ": ", endings[reported].c_str());
                    std::fflush(stdout);
                }
            }
            if (options.connections >= 0 && reported >= size_t(options.connections)) {
                break;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "numeko_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
