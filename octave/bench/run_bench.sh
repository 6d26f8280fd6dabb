#!/usr/bin/env bash
# Round trip of one call into a trivial Octave n-function through cosimsrv, against a raw
# ping-pong of the same request and reply bytes over loopback TCP in the same run.
# Usage: octave/bench/run_bench.sh [BUILD_DIR] [CALLS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
calls=${2:-5000}
client=$build/octave/cosimsrv_wire_client
out=$(mktemp)
trap 'rm -f "$out"' EXIT
octave-cli --no-gui -H --norc --path "$build/octave" --path "$here" --eval "
  cosimsrv ('socket', 0, 'host', '127.0.0.1', 'connections', 1, 'quiet', 'onready', ...
            @(port) system (sprintf ('%s %d bench $calls > $out 2>&1', '$client', port), false, 'async'));"
cat "$out"
