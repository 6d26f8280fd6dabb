#!/bin/sh
# Two simulations on one machine at the same time, each with its own server on its own shared
# pipe: one server named by -pipe, the other by NUMEKO_PIPE; both simulations choose theirs with
# NUMEKO_PIPE. Usage: two_pipes.sh MINISIM LIBRARY SERVER SCRIPT
minisim=$1 library=$2 server=$3 script=$4
work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# wait_for FILE TEXT: until the server's output says it is ready (at most 10 s).
wait_for() {
    for _ in $(seq 100); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "not ready: $1"; cat "$1"; exit 1
}

"$server" -pipe run_a -connections 1 >"$work/server_a.log" 2>&1 &
pids="$pids $!"
NUMEKO_PIPE=run_b "$server" -connections 1 >"$work/server_b.log" 2>&1 &
pids="$pids $!"
wait_for "$work/server_a.log" "serving pipe run_a"
wait_for "$work/server_b.log" "serving pipe run_b"

NUMEKO_PIPE=run_a timeout 60 "$minisim" "$script" "$library" a b "$work" >"$work/sim_a.log" 2>&1 &
sim_a=$!
NUMEKO_PIPE=run_b timeout 60 "$minisim" "$script" "$library" b a "$work" >"$work/sim_b.log" 2>&1 &
sim_b=$!
status=0
wait $sim_a || status=1
wait $sim_b || status=1
for run in a b; do
    echo "--- simulation $run"; cat "$work/sim_$run.log"
    # Calls at 0, 10, ... 20000 ns: the last one drives 2000.
    grep -qx "$run count 2000" "$work/sim_$run.log" || status=1
    if grep -q NK "$work/sim_$run.log"; then status=1; fi
done
for run in a b; do
    # The server ends after its one connection; give it a moment.
    for _ in $(seq 50); do grep -q "connection 1 ended" "$work/server_$run.log" && break; sleep 0.1; done
    echo "--- server $run"; cat "$work/server_$run.log"
    grep -q "connection 1 ended" "$work/server_$run.log" || status=1
done
[ $status -eq 0 ] && echo "both simulations passed"
exit $status
