// A steady link call (ChannelRecord::exchange over the channel the registry opens) with 1, 16 and
// 256 one-byte ports and one 4096-bit port, each against a raw ping-pong of the same bytes over
// the same transport, and the library's heap allocations per steady call.
//
//   bench_link_calls [--client-core N --server-core N] [--seconds S] [--transports tcp,pipe]
//                    [--server tcp:PORT|pipe:NAME --label TEXT --nfunc NAME]
//                    [--ports 1,16,256,4096b] [--calls N]
//
// Without --server the C++ peer serves in a thread of this process (its echo n-function); with
// it, a server already listening there (cosimsrv in Octave) answers with the named n-function.
// --ports picks port sets (4096b: one port of 4096 bits); --calls N makes N calls per set and
// prints nothing, for running under a profiler.
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/registry.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "link_bench.h"

using namespace numeko;

namespace {

using bench::Cores;
using bench::PortSet;

// "1,16,256,4096b": counts of one-byte ports, or a number of bits of one vector port.
std::vector<PortSet> parsePortSets(const std::string& list) {
    std::vector<PortSet> sets;
    size_t at = 0;
    while (at < list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        const std::string item = list.substr(at, comma - at);
        const int number = std::atoi(item.c_str());
        if (number <= 0) {
            throw std::runtime_error("bad port set '" + item + "'");
        }
        sets.push_back(item.back() == 'b' ? PortSet{1, number} : PortSet{number, 1});
        at = comma + 1;
    }
    return sets;
}

struct LinkFigures {
    double us = 0;
    double allocationsPerCall = 0;
    std::string firstAllocation;  // where the first counted allocation came from
};

LinkFigures linkCalls(bench::BenchHdlApi& api, const bench::Endpoint& endpoint, const PortSet& set,
                      const std::string& nfunc, double roundSeconds) {
    static int instances = 0;
    const std::string region = "/bench/i" + std::to_string(instances++);
    ChannelRecord* record = endpoint.open();
    LinkFigures f;
    try {
        std::vector<uint32_t> ports;
        for (SignalHandle signal : bench::addPortSignals(api, region, set)) {
            ports.push_back(record->registerPort(signal));
        }
        const uint32_t key = record->addCallbackInstance(nfunc, ports, ports);
        auto call = [&] {
            ++api.nowTicks;
            record->exchange(key, "");
        };
        const uint64_t drivesBefore = api.drives;
        for (int i = 0; i < 20; ++i) {  // the first call (declarations, registration) and warm-up
            call();
        }
        // An echo drives every port on every call; anything else is not the call we time.
        if (api.drives - drivesBefore != 20 * uint64_t(set.count) || !api.printed().empty()) {
            throw std::runtime_error("the server's " + nfunc +
                                     " did not echo every port: " + api.transcript());
        }
        {
            constexpr int kCounted = 500;
            bench::AllocationScope scope;
            for (int i = 0; i < kCounted; ++i) {
                call();
            }
            f.allocationsPerCall = double(scope.stop()) / kCounted;
            f.firstAllocation = bench::capturedStack(2);
        }
        f.us = bench::bestMicroseconds(call, roundSeconds);
    } catch (...) {
        closeChannel(record);
        throw;
    }
    closeChannel(record);
    return f;
}

std::string allocationNote(const LinkFigures& f) {
    char text[64];
    std::snprintf(text, sizeof text, "allocs/call %.2f", f.allocationsPerCall);
    std::string note = text;
    if (!f.firstAllocation.empty()) {
        note += " (" + f.firstAllocation + ")";
    }
    return note;
}

void runTransport(const bench::Options& options, const std::string& transport) {
    const Cores& cores = options.cores;
    const std::string external = options.get("--server");
    const std::string label = options.get("--label", external.empty() ? "C++ peer" : external);
    const std::string nfunc = options.get("--nfunc", "echo");
    const bool pipe = transport == "pipe";
    const std::string rawPipe = "numeko-bench-raw-" + std::to_string(getpid());

    bench::BenchServer served;
    if (!served.start(options, transport, "numeko-bench-peer-")) {
        return;
    }
    const bench::Endpoint& endpoint = served.endpoint;

    bench::BenchHdlApiScope scope;
    const int profiledCalls = std::atoi(options.get("--calls", "0").c_str());
    for (const PortSet& set : parsePortSets(options.get("--ports", "1,16,256,4096b"))) {
        if (profiledCalls > 0) {
            ChannelRecord* record = endpoint.open();
            std::vector<uint32_t> ports;
            for (SignalHandle signal : bench::addPortSignals(scope.api(), "/profile", set)) {
                ports.push_back(record->registerPort(signal));
            }
            const uint32_t key = record->addCallbackInstance(nfunc, ports, ports);
            for (int i = 0; i < profiledCalls; ++i) {
                record->exchange(key, "");
            }
            closeChannel(record);
            continue;
        }
        const LinkFigures link = linkCalls(scope.api(), endpoint, set, nfunc, options.roundSeconds);
        const double raw = pipe ? bench::rawPipeMicroseconds(cores, rawPipe, set.requestBytes(),
                                                             set.replyBytes(), options.roundSeconds)
                                : bench::rawTcpMicroseconds(cores, set.requestBytes(),
                                                            set.replyBytes(), options.roundSeconds);
        bench::printRow(cores, label, pipe ? "shared pipe" : "TCP loopback",
                        "link call, " + set.label(), link.us, raw,
                        "raw " + std::to_string(set.requestBytes()) + "/" +
                            std::to_string(set.replyBytes()) + " B",
                        allocationNote(link));
    }
    closeAllChannels();
}

}  // namespace

int main(int argc, char** argv) {
    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder now rather than inside a counted allocation
    return bench::benchMain("bench_link_calls", argc, argv, runTransport);
}
