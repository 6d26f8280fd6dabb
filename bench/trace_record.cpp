// The recorder's own cost per call, free of the transport's noise: a call record and its answer
// of the fir8 cycle benchmark's shape (12 one-byte values sent; 12 and 1 driven, then done)
// written through TraceWriter to a file, against the same loop that only builds the values.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "record/trace_writer.h"

using namespace numeko;

namespace {

// Nanoseconds per iteration of body over count iterations, best of 5.
template <typename Body>
double bestNs(uint64_t count, Body body) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < count; ++i) {
            body(i);
        }
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / double(count));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "bench_trace_record.trc";
    const uint64_t count = 2000000;
    std::vector<unsigned char> y(12), x(12), rst(1);
    volatile unsigned sink = 0;
    const double bare = bestNs(count, [&](uint64_t i) {
        y[i % 12] = static_cast<unsigned char>(i);
        sink = sink + y[0] + x[0] + rst[0];
    });
    if (!openTrace(path).empty()) {
        std::fprintf(stderr, "bench_trace_record: cannot open %s\n", path.c_str());
        return 1;
    }
    TraceWriter& trace = *traceWriter;
    trace.connectionOpened(&trace, 1, -12, "127.0.0.1:1", 0);
    const std::vector<uint32_t> sent{3}, driven{1, 2};
    trace.registration(1, 0, "/top/u_fir", "fir8_cycles", -12, sent, driven);
    const double traced = bestNs(count, [&](uint64_t i) {
        y[i % 12] = static_cast<unsigned char>(i);
        sink = sink + y[0] + x[0] + rst[0];
        trace.begin(TraceKind::Call);
        trace.putU32(1);
        trace.putU32(0);
        trace.putI64(int64_t(i));
        trace.putU8(static_cast<uint8_t>(CallTrigger::FallingEdge));
        trace.putBytes(y.data(), y.size());
        trace.commitCall();
        trace.begin(TraceKind::Answer);
        trace.putU32(1);
        trace.putU32(0);
        trace.putU8(25);
        trace.putU32(1);
        trace.putBytes(x.data(), x.size());
        trace.putU8(25);
        trace.putU32(2);
        trace.putBytes(rst.data(), rst.size());
        trace.putU8(7);
        trace.commitCall();
    });
    closeTrace();
    std::remove(path.c_str());
    std::printf(
        "trace record: %.1f ns per traced call and answer (untraced loop %.1f ns); "
        "%.2f %% of a 20 us fir8 cycle\n",
        traced - bare, bare, (traced - bare) / 200.0);
    return 0;
}
