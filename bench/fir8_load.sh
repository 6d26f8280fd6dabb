#!/usr/bin/env bash
# The load matrix: fir8 in Icarus linked to numeko_server over TCP and the shared pipe, (a) quiet,
# left to the scheduler, (b) simulator and server pinned to one core, (c) beside two and four
# CPU-bound neighbours; each with the default polling and with polling off (NUMEKO_SPIN_US=0),
# in alternating rounds, against Icarus alone measured in the same rounds. Prints one table.
#
#   bench/fir8_load.sh BUILD [--seconds S] [--rounds N] [--loads "quiet core 2 4"]
#                            [--transports "tcp pipe"] [--neighbour-nice N]
#                            [--neighbour-policy normal|batch|idle] [--neighbour-session]
#
# A rate is steady cycles per second: a long run less a short one (1,000 cycles), so that
# start-up cancels out; the median of N rounds (5) whose long runs take about S seconds (1).
# "spread" is the largest distance of a round from its median. The neighbours count loop
# iterations; their rate is taken over the linked long runs. CPU is user+sys of the simulator
# and of the server per 1,000 cycles, long run less short run. About 6 minutes with the defaults.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: bench/fir8_load.sh BUILD [options] (see the script's head)" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
seconds=1
rounds=5
loads="quiet core 2 4"
transports="tcp pipe"
neighbour_nice=0
neighbour_policy=normal
neighbour_session=""
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift ;;
        --rounds) rounds="$2"; shift ;;
        --loads) loads="$2"; shift ;;
        --transports) transports="$2"; shift ;;
        --neighbour-nice) neighbour_nice="$2"; shift ;;
        --neighbour-policy) neighbour_policy="$2"; shift ;;
        --neighbour-session) neighbour_session=setsid ;;
        *) echo "bench/fir8_load.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
case $neighbour_policy in
    normal) chrt_policy=other ;;
    batch | idle) chrt_policy=$neighbour_policy ;;
    *) echo "bench/fir8_load.sh: --neighbour-policy takes normal, batch or idle" >&2; exit 2 ;;
esac

# The default is what is measured: a setting from the caller's environment would hide it.
unset NUMEKO_SPIN_US
work=$(mktemp -d)
[ -n "${NUMEKO_BENCH_KEEP:-}" ] && echo "keeping $work" >&2
neighbour_pids=()
# shellcheck source=bench/fir8_setup.sh
. "$root/bench/fir8_setup.sh"
stop_neighbours() {
    local pid
    for pid in "${neighbour_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    neighbour_pids=()
}
trap 'stop_server; stop_neighbours; [ -n "${NUMEKO_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT

export NUMEKO_BENCH_NFUNC=fir8_cycles
prepare_fir8
# A CPU-bound neighbour: counts loop iterations and, on SIGUSR1, writes its count and clock.
cat >"$work/neighbour.py" <<'PY'
import signal, sys, time
n = 0
def report(*_):
    sys.stdout.write("%d %.6f\n" % (n, time.monotonic()))
    sys.stdout.flush()
signal.signal(signal.SIGUSR1, report)
while True:
    n += 1
PY

ticks=$(getconf CLK_TCK)
# cpu_ms PID: user+sys of a running process in milliseconds.
cpu_ms() {
    awk -v t="$ticks" '{ sub(/^.*\) /, ""); print ($12 + $13) * 1000 / t }' "/proc/$1/stat" 2>/dev/null || echo 0
}

# neighbour_work: the neighbours' summed iterations and the mean of their clocks, asked now.
neighbour_work() {
    local pid i=0 lines=()
    [ ${#neighbour_pids[@]} -eq 0 ] && { echo "0 0"; return; }
    for pid in "${neighbour_pids[@]}"; do
        lines+=("$(wc -l <"$work/neighbour.$i")")
        kill -USR1 "$pid"
        i=$((i + 1))
    done
    i=0
    for pid in "${neighbour_pids[@]}"; do
        while [ "$(wc -l <"$work/neighbour.$i")" -le "${lines[$i]}" ]; do sleep 0.01; done
        i=$((i + 1))
    done
    for ((i = 0; i < ${#neighbour_pids[@]}; ++i)); do tail -1 "$work/neighbour.$i"; done |
        awk '{ n += $1; t += $2 } END { printf "%.0f %.6f\n", n, t / NR }'
}

# run_cycles MODE CYCLES: "nanoseconds simulator-cpu-ms server-cpu-ms" of one vvp run, MODE
# alone or linked; fails unless the run drove the filter to its end.
run_cycles() {
    local mode="$1" cycles="$2" start end args=("$work/plain.vvp") s0=0 s1=0
    [ "$mode" = linked ] && args=(-M "$build/hosts" -m numeko "$work/linked.vvp")
    [ -n "$server_pid" ] && s0=$(cpu_ms "$server_pid")
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    if ! { TIMEFORMAT='%U %S'; time $pin timeout 300 vvp -n "${args[@]}" +cycles="$cycles" \
        +numeko+script="$work/link.tcl" >"$work/vvp.out" 2>&1; } 2>"$work/vvp.time"; then
        return 1
    fi
    end=$(date +%s%N)
    [ -n "$server_pid" ] && s1=$(cpu_ms "$server_pid")
    grep -q "fir8_cycles: $cycles cycles, y known" "$work/vvp.out" || return 1
    awk -v d=$((end - start)) -v s=$(awk -v a="$s0" -v b="$s1" 'BEGIN { print b - a }') \
        '{ printf "%.0f %.3f %.3f\n", d, ($1 + $2) * 1000, s }' "$work/vvp.time"
}

short=1000
# long_cycles MODE: the cycles of a run of about $seconds s.
long_cycles() {
    local t1 t2
    t1=$(run_cycles "$1" $short | cut -d' ' -f1) && t2=$(run_cycles "$1" $((short * 5)) | cut -d' ' -f1) || return 1
    awk -v a="$t1" -v b="$t2" -v s="$short" -v sec="$seconds" \
        'BEGIN { d = b - a; r = 2 * a < b ? 4 * s * 1e9 / d : 5 * s * 1e9 / b; n = int(r * sec); print s + (n > s ? n : s) }'
}

# start_server POLICY TRANSPORT: numeko_server with NUMEKO_SPIN_US as POLICY says ("default":
# unset), pinned as $pin says; sets NUMEKO_BENCH_SOCKET for TCP.
start_server() {
    local log="$work/server.log" args=()
    rm -f "$log"
    unset NUMEKO_BENCH_SOCKET
    [ "$2" = tcp ] && args=(-socket 0)
    # shellcheck disable=SC2086
    if [ "$1" = off ]; then
        NUMEKO_SPIN_US=0 $pin "$build/peer/numeko_server" "${args[@]}" >"$log" 2>&1 &
    else
        $pin "$build/peer/numeko_server" "${args[@]}" >"$log" 2>&1 &
    fi
    server_pid=$!
    for _ in $(seq 300); do
        if grep -qE "listening on port|serving pipe" "$log" 2>/dev/null; then
            [ "$2" = tcp ] && export NUMEKO_BENCH_SOCKET="127.0.0.1:$(sed -n 's/listening on port //p' "$log")"
            return 0
        fi
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    return 1
}

# round MODE LONG: one round of MODE (alone, default, off): "rate sim-cpu server-cpu work/s"
# per 1,000 cycles where it applies.
round() {
    local mode="$1" long="$2" kind=alone a b w0 w1
    if [ "$mode" != alone ]; then
        kind=linked
        start_server "$mode" "$transport" || return 1
        [ "$mode" = off ] && export NUMEKO_SPIN_US=0
    fi
    a=$(run_cycles "$kind" $short) && w0=$(neighbour_work) && b=$(run_cycles "$kind" "$long") &&
        w1=$(neighbour_work) || { unset NUMEKO_SPIN_US; stop_server; return 1; }
    unset NUMEKO_SPIN_US
    stop_server
    # A short run that took more than half the long one's time (a noisy moment, not start-up):
    # the long run's own rate.
    echo "$a $b $w0 $w1" | awk -v n=$((long - short)) -v l="$long" '{
        d = $4 - $1; rate = 2 * $1 < $4 ? n * 1e9 / d : l * 1e9 / $4
        work = ($10 > $8) ? ($9 - $7) / ($10 - $8) : 0
        printf "%.0f %.3f %.3f %.0f\n", rate, ($5 - $2) * 1000 / n, ($6 - $3) * 1000 / n, work }'
}

# summary FILE: median rate, spread, median sim cpu, server cpu, neighbours' work.
summary() {
    awk '{ r[NR] = $1; c[NR] = $2; s[NR] = $3; w[NR] = $4 }
    function med(a, n,   i, j, t, b) { for (i = 1; i <= n; ++i) b[i] = a[i]
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (b[j] < b[i]) { t = b[i]; b[i] = b[j]; b[j] = t }
        return b[int((n + 1) / 2)] }
    END { m = med(r, NR); sp = 0
        for (i = 1; i <= NR; ++i) { d = m > 0 ? (r[i] - m) / m : 0; if (d < 0) d = -d; if (d > sp) sp = d }
        printf "%.0f %.0f %.3f %.3f %.0f\n", m, sp * 100, med(c, NR), med(s, NR), med(w, NR) }' "$1"
}

echo "| load | transport | polling | cycles/s | x alone | spread | neighbours' work/s | x beside off | simulator CPU ms/1k cycles | server CPU ms/1k cycles |"
echo "|---|---|---|---:|---:|---:|---:|---:|---:|---:|"
for load in $loads; do
    pin=""
    case $load in
        quiet) label="quiet, scheduler" ;;
        core) pin="taskset -c 0"; label="one core" ;;
        *) label="$load neighbours" ;;
    esac
    [ "$neighbour_nice" = 0 ] || label+=" at nice $neighbour_nice"
    [ "$neighbour_policy" = normal ] || label+=" ($neighbour_policy)"
    [ -z "$neighbour_session" ] || label+=", own session"
    if [[ $load =~ ^[0-9]+$ ]]; then
        for ((i = 0; i < load; ++i)); do
            $neighbour_session chrt --"$chrt_policy" 0 nice -n "$neighbour_nice" python3 "$work/neighbour.py" \
                >"$work/neighbour.$i" 2>/dev/null &
            neighbour_pids+=($!)
        done
        sleep 0.5
    fi
    for transport in $transports; do
        tname=$([ "$transport" = tcp ] && echo TCP || echo "shared pipe")
        echo "fir8 load: $label, $tname ..." >&2
        # Each mode's runs are sized by its own rate: polling off can be many times slower.
        declare -A long=()
        for mode in default off; do
            long[$mode]=""
            start_server "$mode" "$transport" || { stop_server; continue; }
            [ "$mode" = off ] && export NUMEKO_SPIN_US=0
            long[$mode]=$(long_cycles linked) || long[$mode]=""
            unset NUMEKO_SPIN_US
            stop_server
        done
        long[alone]=$(long_cycles alone) || long[alone]=""
        if [ -z "${long[default]}" ] || [ -z "${long[off]}" ] || [ -z "${long[alone]}" ]; then
            echo "| $label | $tname | failed: $(tr '\n' ' ' <"$work/vvp.out" | cut -c1-160) | | | | | | | |"
            continue
        fi
        : >"$work/alone" ; : >"$work/default" ; : >"$work/off"
        failed=""
        for ((r = 0; r < rounds; ++r)); do
            round alone "${long[alone]}" >>"$work/alone" || failed=alone
            round default "${long[default]}" >>"$work/default" || failed=default
            round off "${long[off]}" >>"$work/off" || failed=off
            [ -n "$failed" ] && break
        done
        if [ -n "$failed" ]; then
            echo "| $label | $tname | $failed failed: $(tr '\n' ' ' <"$work/vvp.out" | cut -c1-160) | | | | | | | |"
            continue
        fi
        read -r alone _ <<<"$(summary "$work/alone")"
        read -r _ _ _ _ offwork <<<"$(summary "$work/off")"
        for mode in default off; do
            read -r rate spread simcpu servercpu nwork <<<"$(summary "$work/$mode")"
            share=$(awk -v r="$rate" -v a="$alone" 'BEGIN { printf "%.2f", (a > 0 ? r / a : 0) }')
            if [ ${#neighbour_pids[@]} -gt 0 ]; then
                beside=$(awk -v w="$nwork" -v o="$offwork" 'BEGIN { printf "%.2f", (o > 0 ? w / o : 0) }')
            else
                nwork="-"; beside="-"
            fi
            echo "| $label | $tname | $mode | $rate | $share | ${spread} % | $nwork | $beside | $simcpu | $servercpu |"
        done
        echo "| $label | $tname | Icarus alone | $alone | 1.00 | | | | | |"
    done
    stop_neighbours
done
echo
echo "fir8 load: medians of $rounds rounds (alone, default, off in turn), long runs of about $seconds s, $(nproc) cores."
