#!/usr/bin/env bash
# The cost of tracing: the fir8 cycle benchmark (Icarus Verilog linked to the C++ reference
# server's fir8_cycles) run untraced and with NUMEKO_TRACE, in alternating rounds over TCP and the
# shared pipe. Prints each mode's best steady rate, the traced/untraced ratio and the trace's
# bytes per call.
#
#   bench/fir8_trace.sh BUILD [--seconds S] [--rounds N]
#
# A rate is cycles per second of steady running: the cycles of a long run less those of a short
# one over the difference of their times. The best of N rounds (5) is kept: on a shared machine
# the best round is the one least disturbed by others. One call per cycle (falling clock edge).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: bench/fir8_trace.sh BUILD [--seconds S] [--rounds N]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
seconds=1
rounds=5
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift ;;
        --rounds) rounds="$2"; shift ;;
        *) echo "bench/fir8_trace.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

work=$(mktemp -d)
# shellcheck source=bench/fir8_setup.sh
. "$root/bench/fir8_setup.sh"
trap 'stop_server; rm -rf "$work"' EXIT
prepare_fir8
export NUMEKO_BENCH_NFUNC=fir8_cycles
# A pipe of this run's own, so that nothing else serving the shared one disturbs it.
export NUMEKO_PIPE="numeko-trace-bench-$$"

# run_cycles MODE CYCLES: nanoseconds of one run, MODE "plain" or "traced" (trace to
# $work/run.trc); fails unless the run drove the filter to its end.
run_cycles() {
    local start end
    rm -f "$work/run.trc"
    start=$(date +%s%N)
    if [ "$1" = traced ]; then
        NUMEKO_TRACE="$work/run.trc" timeout 300 vvp -n -M "$build/hosts" -m numeko "$work/linked.vvp" \
            +cycles="$2" +numeko+script="$work/link.tcl" >"$work/vvp.out" 2>&1 || return 1
    else
        timeout 300 vvp -n -M "$build/hosts" -m numeko "$work/linked.vvp" \
            +cycles="$2" +numeko+script="$work/link.tcl" >"$work/vvp.out" 2>&1 || return 1
    fi
    end=$(date +%s%N)
    grep -q "fir8_cycles: $2 cycles, y known" "$work/vvp.out" || return 1
    echo $((end - start))
}

start_server() {
    local log="$work/server.log" args=()
    rm -f "$log"
    unset NUMEKO_BENCH_SOCKET
    [ "$1" = tcp ] && args=(-socket 0)
    "$build/peer/numeko_server" "${args[@]}" >"$log" 2>&1 &
    server_pid=$!
    for _ in $(seq 300); do
        if grep -qE "listening on port|serving pipe" "$log" 2>/dev/null; then
            [ "$1" = tcp ] && export NUMEKO_BENCH_SOCKET="127.0.0.1:$(sed -n 's/listening on port //p' "$log")"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

short=1000
echo "| transport | untraced cycles/s | traced cycles/s | traced/untraced | trace bytes per call |"
echo "|---|---:|---:|---:|---:|"
for transport in tcp pipe; do
    start_server "$transport" || { echo "| $transport | server did not start | | | |"; continue; }
    t1=$(run_cycles plain $short) && t2=$(run_cycles plain $((short * 5)))
    long=$(awk -v a="$t1" -v b="$t2" -v s="$short" -v sec="$seconds" \
        'BEGIN { d = b - a; r = d > 0 ? 4 * s * 1e9 / d : 1e5; n = int(r * sec); print s + (n > s ? n : s) }')
    best_plain=0
    best_traced=0
    for ((r = 0; r < rounds; ++r)); do
        for mode in plain traced; do
            ts=$(run_cycles $mode $short)
            short_bytes=$(stat -c %s "$work/run.trc" 2>/dev/null || echo 0)
            tl=$(run_cycles $mode "$long")
            long_bytes=$(stat -c %s "$work/run.trc" 2>/dev/null || echo 0)
            rate=$(awk -v a="$ts" -v b="$tl" -v n=$((long - short)) 'BEGIN { printf "%.0f", (b > a ? n * 1e9 / (b - a) : 0) }')
            if [ $mode = plain ]; then
                [ "$rate" -gt "$best_plain" ] && best_plain=$rate
            else
                [ "$rate" -gt "$best_traced" ] && best_traced=$rate
                per_call=$(awk -v a="$short_bytes" -v b="$long_bytes" -v n=$((long - short)) 'BEGIN { printf "%.1f", (b - a) / n }')
            fi
            echo "fir8 trace: $transport round $((r + 1)) $mode $rate cycles/s" >&2
        done
    done
    stop_server
    ratio=$(awk -v t="$best_traced" -v p="$best_plain" 'BEGIN { printf "%.3f", (p > 0 ? t / p : 0) }')
    tname=$([ "$transport" = tcp ] && echo "TCP loopback" || echo "shared pipe")
    echo "| $tname | $best_plain | $best_traced | $ratio | $per_call |"
done
echo
echo "fir8 trace: best of $rounds alternating rounds, long runs of about $seconds s ($long cycles)."
