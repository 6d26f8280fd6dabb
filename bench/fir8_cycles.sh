#!/usr/bin/env bash
# The cycle benchmark: fir8 (examples/icarus) in Icarus Verilog, linked as a test bench to the C++
# reference server (fir8_cycles) and to cosimsrv in Octave (fir8_cycles_lean, and
# fir8_cycles_helpers, which converts with logic2num and num2logic every call), over TCP and the
# shared pipe, each against Icarus alone on the same design (fir8_cycles.v with its own Verilog
# test bench), the processes left to the scheduler and all pinned to one core. Prints a table.
#
#   bench/fir8_cycles.sh BUILD [--seconds S] [--rounds N] [--no-octave] [--only-placement scheduler|core]
#                        [--only-server cpp|octave|python] [--no-python]
#
# The Python server (python/numeko, Debian's python3) serves fir8_cycles_lean.py.
# BUILD holds numeko.vpi, numeko_server and cosimsrv. A rate is cycles per second of steady
# running: the cycles of a long run less those of a short one over the difference of their
# times, so that start-up, connecting and first calls cancel out; the median of N rounds (3)
# whose long runs take about S seconds (1). Each linked row's Icarus alone is measured in rounds
# alternating with its own. The pipe rows serve the shared pipe's fixed name: nothing else may
# serve it meanwhile.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: bench/fir8_cycles.sh BUILD [options] (see the script's head)" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
seconds=1
rounds=3
octave=1
python=1
[ -x /usr/bin/python3 ] || python=0
placements="scheduler core"
only_server=""
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift ;;
        --rounds) rounds="$2"; shift ;;
        --no-octave) octave=0 ;;
        --no-python) python=0 ;;
        --only-placement) placements="$2"; shift ;;
        --only-server) only_server="$2"; shift ;;
        *) echo "bench/fir8_cycles.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

work=$(mktemp -d)
# shellcheck source=bench/fir8_setup.sh
. "$root/bench/fir8_setup.sh"
trap 'stop_server; rm -rf "$work"' EXIT

design="$root/examples/icarus"
prepare_fir8

# run_cycles MODE CYCLES: nanoseconds of one vvp run of CYCLES cycles, MODE "alone" (the plain
# test bench) or "linked" (the link to the running server), pinned as $pin says; fails unless the
# run drove the filter to its end.
run_cycles() {
    local mode="$1" cycles="$2" start end args=("$work/plain.vvp")
    [ "$mode" = linked ] && args=(-M "$build/hosts" -m numeko "$work/linked.vvp")
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    if ! $pin timeout 300 vvp -n "${args[@]}" +cycles="$cycles" +numeko+script="$work/link.tcl" \
        >"$work/vvp.out" 2>&1; then
        return 1
    fi
    end=$(date +%s%N)
    grep -q "fir8_cycles: $cycles cycles, y known" "$work/vvp.out" || return 1
    echo $((end - start))
}

short=1000
# long_cycles MODE: the cycles of a run of about $seconds s, from two short runs.
long_cycles() {
    local t1 t2
    t1=$(run_cycles "$1" $short) && t2=$(run_cycles "$1" $((short * 5))) || return 1
    awk -v a="$t1" -v b="$t2" -v s="$short" -v sec="$seconds" \
        'BEGIN { d = b - a; r = d > 0 ? 4 * s * 1e9 / d : 1e5; n = int(r * sec); print s + (n > s ? n : s) }'
}

# round_rate MODE LONG: the steady cycles per second of one round (a short and a long run).
round_rate() {
    local ts tl
    ts=$(run_cycles "$1" $short) && tl=$(run_cycles "$1" "$2") || return 1
    awk -v a="$ts" -v b="$tl" -v n=$(($2 - short)) 'BEGIN { print (b > a ? n * 1e9 / (b - a) : 0) }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%.0f\n", v[int((NR + 1) / 2)] }'
}

# rates MODE...: the median steady rate of each mode, rounds alternating between the modes so
# that all see the same load; "failed" when a run failed.
rates() {
    local mode r rate
    declare -A runs=() long=()
    for mode in "$@"; do
        long[$mode]=$(long_cycles "$mode") || { echo failed; return; }
    done
    for ((r = 0; r < rounds; ++r)); do
        for mode in "$@"; do
            rate=$(round_rate "$mode" "${long[$mode]}") || { echo failed; return; }
            runs[$mode]+="$rate "
        done
    done
    for mode in "$@"; do
        printf '%s\n' ${runs[$mode]} | median
    done | tr '\n' ' '
    echo
}

# start_server KIND TRANSPORT: starts the C++ server or cosimsrv, pinned as $pin says, and sets
# NUMEKO_BENCH_SOCKET for TCP; fails when it does not come up.
start_server() {
    local kind="$1" transport="$2" log="$work/server.log" ready="$work/server.ready"
    rm -f "$log" "$ready"
    unset NUMEKO_BENCH_SOCKET
    if [ "$kind" = cpp ]; then
        local args=()
        [ "$transport" = tcp ] && args=(-socket 0)
        # shellcheck disable=SC2086
        $pin "$build/peer/numeko_server" "${args[@]}" >"$log" 2>&1 &
    elif [ "$kind" = python ]; then
        local args=()
        [ "$transport" = tcp ] && args=(--socket 0 --host 127.0.0.1)
        # shellcheck disable=SC2086
        PYTHONPATH="$root/python" $pin /usr/bin/python3 -m numeko --module "$design/fir8_cycles_lean.py" \
            "${args[@]}" >"$log" 2>&1 &
    else
        local listen=""
        [ "$transport" = tcp ] && listen="'socket', 0, 'host', '127.0.0.1', "
        # shellcheck disable=SC2086
        $pin octave-cli --no-gui --norc --quiet --path "$build/octave" --path "$design" --eval \
            "sigterm_dumps_octave_core (false); cosimsrv (${listen}'quiet', 'onready', @(port) system (sprintf ('echo %d > %s.new && mv %s.new %s', port, '$ready', '$ready', '$ready')));" \
            >"$log" 2>&1 &
    fi
    server_pid=$!
    for _ in $(seq 300); do
        if [ "$kind" = cpp ] && grep -qE "listening on port|serving pipe" "$log" 2>/dev/null; then
            [ "$transport" = tcp ] && export NUMEKO_BENCH_SOCKET="127.0.0.1:$(sed -n 's/listening on port //p' "$log")"
            return 0
        fi
        if [ "$kind" = python ] && grep -qE "numeko: serving" "$log" 2>/dev/null; then
            [ "$transport" = tcp ] && export NUMEKO_BENCH_SOCKET="127.0.0.1:$(sed -n 's/.* on port //p' "$log")"
            return 0
        fi
        if [ "$kind" = octave ] && [ -s "$ready" ]; then
            [ "$transport" = tcp ] && export NUMEKO_BENCH_SOCKET="127.0.0.1:$(cat "$ready")"
            return 0
        fi
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    return 1
}

echo "| placement | server | transport | test bench | cycles/s | Icarus alone cycles/s | share | notes |"
echo "|---|---|---|---|---:|---:|---:|---|"
for placement in $placements; do
    if [ "$placement" = core ]; then
        pin="taskset -c 0"
        label="1 core"
    else
        pin=""
        label="scheduler"
    fi
    echo "fir8 cycles: Icarus alone, $label ..." >&2
    read -r alone <<<"$(rates alone)"
    echo "| $label | - | - | Icarus alone (Verilog test bench) | $alone | $alone | 100 % | |"
    servers=()
    [ -z "$only_server" ] || [ "$only_server" = cpp ] && servers+=("cpp fir8_cycles")
    [ "$octave" = 1 ] && { [ -z "$only_server" ] || [ "$only_server" = octave ]; } &&
        servers+=("octave fir8_cycles_lean fir8_cycles_helpers")
    [ "$python" = 1 ] && { [ -z "$only_server" ] || [ "$only_server" = python ]; } &&
        servers+=("python fir8_cycles_lean")
    for server in "${servers[@]}"; do
        read -r kind nfunctions <<<"$server"
        for transport in tcp pipe; do
            case $kind in cpp) name="C++ peer" ;; python) name="Python" ;; *) name="Octave" ;; esac
            tname=$([ "$transport" = tcp ] && echo "TCP loopback" || echo "shared pipe")
            if ! start_server "$kind" "$transport"; then
                echo "| $label | $name | $tname | server did not start: $(tr '\n' ' ' <"$work/server.log" | cut -c1-160) | | | | |"
                stop_server
                continue
            fi
            lean=""
            for nfunction in $nfunctions; do
                echo "fir8 cycles: $name $tname $nfunction, $label ..." >&2
                export NUMEKO_BENCH_NFUNC="$nfunction"
                read -r rate alone <<<"$(rates linked alone)"
                if [ "$rate" = failed ]; then
                    echo "| $label | $name | $tname | $nfunction failed: $(tr '\n' ' ' <"$work/vvp.out" | cut -c1-160) | | | | |"
                    continue
                fi
                notes=$(awk -v r="$rate" 'BEGIN { printf "%.1f us per cycle", 1e6 / r }')
                if [ -n "$lean" ]; then
                    notes+=$(awk -v r="$rate" -v l="$lean" 'BEGIN { printf "; %.2fx the lean one'"'"'s time", l / r }')
                fi
                [ -z "$lean" ] && lean=$rate
                share=$(awk -v r="$rate" -v a="$alone" 'BEGIN { printf "%.0f %%", (a > 0 ? 100 * r / a : 0) }')
                echo "| $label | $name | $tname | $nfunction | $rate | $alone | $share | $notes |"
            done
            stop_server
        done
    done
done
echo
echo "fir8 cycles: medians of $rounds rounds, long runs of about $seconds s; NUMEKO_SPIN_US ${NUMEKO_SPIN_US-unset (the default)}."
