// Link set-up and first calls against a steady call, on one connection: opening the connection,
// setting up 100 instances on it (registry reference, port, callback instance), and each
// instance's first call, which sends its new port's declaration in a write of its own before the
// call's write and only then reads.
//
//   bench_link_setup [--client-core N --server-core N] [--seconds S] [--transports tcp,pipe]
//                    [--server tcp:PORT|pipe:NAME --label TEXT --nfunc NAME]

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "channel/registry.h"
#include "common/text_exception.h"
#include "cosim/channel_record.h"
#include "link_bench.h"

using namespace numeko;

namespace {

using bench::Cores;
using Clock = std::chrono::steady_clock;

constexpr int kInstances = 100;
constexpr int kRepeats = 3;  // the best of these counts, as for the timed rounds

struct SetupFigures {
    double openUs = 1e300;       // opening the connection
    double instancesUs = 1e300;  // 100 instances set up on it, nothing on the wire
    double firstMeanUs = 1e300;  // mean of the instances' first calls
    double firstMaxUs = 0;       // the slowest first call of the best repeat
    double steadyUs = 1e300;     // a steady call of one of them
};

void measureOnce(bench::BenchHdlApi& api, const bench::Endpoint& endpoint, const std::string& nfunc,
                 double roundSeconds, SetupFigures& f) {
    static int runs = 0;
    const std::string region = "/setup" + std::to_string(runs++);
    std::vector<SignalHandle> signals;
    signals.reserve(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        signals.push_back(api.addSignal(region + "/u" + std::to_string(i) + "/p", api.stdLogic(),
                                        kDirInout, {3}));
    }

    auto start = Clock::now();
    ChannelRecord* record = endpoint.open();
    f.openUs = std::min(f.openUs, bench::secondsSince(start) * 1e6);

    std::vector<uint32_t> keys;
    start = Clock::now();
    for (SignalHandle signal : signals) {
        // What a link command does per instance: a reference to the connection, the ports,
        // the callback instance.
        ChannelRecord* same = endpoint.open();
        const uint32_t port = same->registerPort(signal);
        keys.push_back(same->addCallbackInstance(nfunc, {port}, {port}));
    }
    f.instancesUs = std::min(f.instancesUs, bench::secondsSince(start) * 1e6);

    double firstTotal = 0, firstMax = 0;
    for (uint32_t key : keys) {
        ++api.nowTicks;
        start = Clock::now();
        record->exchange(key, "");
        const double us = bench::secondsSince(start) * 1e6;
        firstTotal += us;
        firstMax = std::max(firstMax, us);
    }
    if (firstTotal / kInstances < f.firstMeanUs) {
        f.firstMeanUs = firstTotal / kInstances;
        f.firstMaxUs = firstMax;
    }
    const uint32_t key = keys.front();
    f.steadyUs = std::min(f.steadyUs, bench::bestMicroseconds(
                                          [&] {
                                              ++api.nowTicks;
                                              record->exchange(key, "");
                                          },
                                          roundSeconds));
    closeAllChannels();
}

void runTransport(const bench::Options& options, const std::string& transport) {
    const Cores& cores = options.cores;
    const std::string external = options.get("--server");
    const std::string label = options.get("--label", external.empty() ? "C++ peer" : external);
    const std::string nfunc = options.get("--nfunc", "echo");
    const bool pipe = transport == "pipe";

    bench::BenchServer served;
    if (!served.start(options, transport, "numeko-bench-setup-")) {
        return;
    }
    const bench::Endpoint& endpoint = served.endpoint;

    bench::BenchHdlApiScope scope;
    SetupFigures f;
    for (int i = 0; i < kRepeats; ++i) {
        measureOnce(scope.api(), endpoint, nfunc, options.roundSeconds, f);
    }
    const std::string where = pipe ? "shared pipe" : "TCP loopback";
    char note[96];
    bench::printRow(cores, label, where, "open the connection (connect, handshake, opening byte)",
                    f.openUs, f.steadyUs, "steady call", "");
    bench::printRow(
        cores, label, where,
        "set up " + std::to_string(kInstances) + " instances on it (reference, port, instance)",
        f.instancesUs, f.steadyUs, "steady call", "no wire traffic");
    std::snprintf(note, sizeof note, "mean of %d; slowest %.0f us", kInstances, f.firstMaxUs);
    bench::printRow(cores, label, where,
                    "first call after a new port (declaration write, call write, read)",
                    f.firstMeanUs, f.steadyUs, "steady call", note);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::benchMain("bench_link_setup", argc, argv, runTransport);
}
