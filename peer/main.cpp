// numeko_server: the reference server. It serves one connection after another with the reference
// n-functions (adder, inverter, echo, counter, fail; see peer/nfunction.h) until interrupted, or
// answers a run's calls from its trace.
//
// Command line:
//   numeko_server [-socket PORT] [-pipe [NAME]] [-connections N] [-quiet]
//                 [-replay FILE [-stop-on-difference]]
//     -socket PORT     listen on 127.0.0.1:PORT (0: any free port, printed at start)
//     -pipe [NAME]     serve the local pipe NAME (default: $NUMEKO_PIPE, else the shared channel's
//                      name); the default when -socket is not given
//     -connections N   return after N connections have ended (default: serve until SIGINT/SIGTERM)
//     -quiet           print nothing but errors
//     -replay FILE     answer every call from the trace FILE instead, checking the values each
//                      call sends; one line per difference, a summary at the end. Returns once
//                      as many connections as the trace holds have ended (or after -connections)
//     -stop-on-difference  with -replay: stop at the first difference
//     -command-at N TEXT   tests: send TEXT as an out-of-band command during call N, then go on
//     -kill-at POINT   tests: the server kills itself (SIGKILL) at POINT of its first connection:
//                      handshake (greeting not answered), reply:N (halfway through the reply to
//                      call N), between:N (after the reply to call N), command:N or
//                      command-cut:N (during call N, after sending an out-of-band command whole
//                      or cut short)
// Prints "listening on port P" or "serving pipe NAME" once ready, and for each connection that
// the peer ended, why. Exit status 0, or 2 for a bad command line, 1 when it cannot listen or read
// the trace, 3 when a replayed run differed from its trace or did not end where it did.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "peer/nfunction.h"
#include "peer/out_of_band.h"
#include "peer/replay.h"
#include "peer/transport_server.h"
#include "platform/shared_pipe_name.h"

namespace {

std::atomic<bool> gStop{false};

extern "C" void onSignal(int) {
    gStop = true;
}

// Where -kill-at stops the server; an empty where: nowhere.
struct KillPoint {
    std::string where;
    uint64_t call = 0;
};

struct Options {
    bool socket = false;
    uint16_t port = 0;
    std::string pipeName = numeko::platform::sharedPipeName();
    long connections = -1;
    bool quiet = false;
    KillPoint kill;
    std::string replay;
    bool stopOnDifference = false;
    uint64_t commandCall = 0;
    std::string commandText;
};

bool parseNumber(const char* text, long max, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0 && value <= max;
}

bool parseKillPoint(const std::string& text, KillPoint& point) {
    const size_t colon = text.find(':');
    point.where = text.substr(0, colon);
    if (point.where == "handshake") {
        return colon == std::string::npos;
    }
    long call = 0;
    if (colon == std::string::npos || !parseNumber(text.c_str() + colon + 1, 1000000000L, call) ||
        call < 1) {
        return false;
    }
    point.call = uint64_t(call);
    return point.where == "reply" || point.where == "between" || point.where == "command" ||
           point.where == "command-cut";
}

[[noreturn]] void killSelf(const Options& options, const char* where) {
    if (!options.quiet) {
        std::printf("killed at %s\n", where);
    }
    std::fflush(stdout);
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    // Where there is no SIGKILL, ending at once without any clean-up is the nearest thing.
    std::_Exit(137);
}

// Bytes of an encoded reply: its port value records and its closing record.
size_t replySize(const peer::Reply& reply) {
    size_t size = 0;
    for (const peer::Reply::Driven& driven : reply.driven()) {
        size += 5 + driven.size;
    }
    switch (reply.end) {
        case peer::ReplyEnd::NextTime:
            return size + 9;
        case peer::ReplyEnd::Failure:
            return size + 3 + reply.failure.size();
        case peer::ReplyEnd::Raw:
            return size + reply.raw.size();
        default:
            return size + 1;
    }
}

// Has the chosen call of every n-function cut its reply short or send an out-of-band command
// and die; the other points are the session's.
void armKillPoint(const Options& options, peer::PeerServerOptions& serverOptions,
                  const std::atomic<peer::PeerServer*>& server) {
    const KillPoint& kill = options.kill;
    if (kill.where.empty()) {
        return;
    }
    serverOptions.onPoint = [&options, replies = uint64_t(0)](const char* point) mutable {
        const std::string at = point;
        if ((at == "handshake" && options.kill.where == "handshake") ||
            (at == "reply-cut" && options.kill.where == "reply") ||
            (at == "replied" && options.kill.where == "between" &&
             ++replies == options.kill.call)) {
            killSelf(options, point);
        }
    };
    for (auto& entry : serverOptions.functions) {
        peer::NFunction inner = entry.second;
        entry.second = [inner, &options, &server](const peer::Call& call, peer::Reply& reply) {
            const KillPoint& kill = options.kill;
            if (call.serial == kill.call &&
                (kill.where == "command" || kill.where == "command-cut")) {
                peer::OutOfBandSend send;
                if (kill.where == "command") {
                    send.text = "set ::oob_in_flight " + std::to_string(call.serial);
                } else {
                    // Announces 32 bytes and sends 15 of them.
                    send.message = peer::OutOfBandMessage::Raw;
                    send.text = std::string("\x65\x20\0\0\0set ::oob_cut 1", 20);
                }
                std::unique_ptr<peer::ByteStream> stream =
                    options.socket ? peer::connectOutOfBand(server.load()->endpoint())
                                   : peer::connectOutOfBandPipe(options.pipeName);
                peer::writeOutOfBand(*stream, send);
                killSelf(options, kill.where.c_str());
            }
            inner(call, reply);
            if (call.serial == kill.call && kill.where == "reply") {
                reply.closeAfter = std::max<size_t>(1, replySize(reply) / 2);
            }
        };
    }
}

// Has call N (of the first connection that gets there) send the command and go on.
void armCommand(const Options& options, peer::PeerServerOptions& serverOptions,
                peer::CommandSender& sender) {
    if (options.commandCall == 0) {
        return;
    }
    for (auto& entry : serverOptions.functions) {
        peer::NFunction inner = entry.second;
        entry.second = [inner, &options, &sender](const peer::Call& call, peer::Reply& reply) {
            if (call.serial == options.commandCall) {
                sender.send(options.commandText);
            }
            inner(call, reply);
        };
    }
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
        } else if (arg == "-kill-at" && i + 1 < argc && parseKillPoint(argv[i + 1], options.kill)) {
            ++i;
        } else if (arg == "-replay" && i + 1 < argc) {
            options.replay = argv[++i];
        } else if (arg == "-stop-on-difference") {
            options.stopOnDifference = true;
        } else if (arg == "-command-at" && i + 2 < argc &&
                   parseNumber(argv[i + 1], 1000000000L, number) && number >= 1) {
            options.commandCall = uint64_t(number);
            options.commandText = argv[i + 2];
            i += 2;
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
                     "[-quiet] [-replay FILE [-stop-on-difference]] [-kill-at POINT] "
                     "[-command-at N TEXT]\n");
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        peer::PeerServerOptions serverOptions;
        std::unique_ptr<peer::Replay> replay;
        if (!options.replay.empty()) {
            replay = std::make_unique<peer::Replay>(options.replay);
            if (!replay->notice().empty()) {
                std::printf("replay: %s; replaying up to there\n", replay->notice().c_str());
            }
            serverOptions.functions = replay->functions();
            if (options.connections < 0) {
                options.connections = long(replay->recordedConnections());
            }
        } else {
            serverOptions.functions = peer::referenceNFunctions();
        }
        std::atomic<peer::PeerServer*> serving{nullptr};
        // Declared before the server, so that it waits for its commands after the server is gone.
        peer::CommandSender sender([&options, &serving]() {
            return options.socket ? peer::connectOutOfBand(serving.load()->endpoint())
                                  : peer::connectOutOfBandPipe(options.pipeName);
        });
        armCommand(options, serverOptions, sender);
        armKillPoint(options, serverOptions, serving);
        if (replay) {
            replay->setCommandSender(&sender);
            std::function<void(const char*)> inner = serverOptions.onPoint;
            peer::Replay* const replaying = replay.get();
            serverOptions.onPoint = [inner, replaying](const char* point) {
                if (std::string(point) == "handshake") {
                    replaying->beginConnection();
                }
                if (inner) {
                    inner(point);
                }
            };
        }
        std::unique_ptr<peer::PeerServer> server =
            options.socket ? peer::PeerServer::tcp(std::move(serverOptions), options.port)
                           : peer::PeerServer::pipe(options.pipeName, std::move(serverOptions));
        serving = server.get();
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
            if (replay && options.stopOnDifference && replay->differed()) {
                break;
            }
        }
        server.reset();
        if (replay) {
            std::string summary;
            const bool matched = replay->finish(summary);
            std::printf("%s\n", summary.c_str());
            std::fflush(stdout);
            return matched ? 0 : 3;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "numeko_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
