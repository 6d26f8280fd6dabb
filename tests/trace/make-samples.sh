#!/usr/bin/env bash
# Records the sample traces of tests/trace/samples/ with a build's minisim and reference server:
# one run over the local pipe and one over TCP, each with clock-edge and timed calls, an
# immediate call, a failing n-function and an out-of-band command.
# Usage: tests/trace/make-samples.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NUMEKO_PIPE=numeko-trace-samples-$$

script() {  # $1: link option, $2: trace file
  cat <<TCL
region /top
region /top/u_acc
signal /top/clk std_logic
signal /top/u_acc/total integer -mode in
signal /top/u_acc/step integer -mode out -init 3
region /top/u_mon
signal /top/u_mon/probe integer -mode in
signal /top/u_mon/level integer -mode out -init 7
region /top/u_bad
type array slv4 std_logic 3 0
signal /top/u_bad/v slv4 -mode in
signal /top/u_bad/q slv4 -mode out -init 01ZX
proc oob_ran {} { puts "command ran at [now]" }
set env(NUMEKO_TRACE) $2
load $build/src/libnumekoclient.so numekoclient
clockgen /top/clk 10
numekotb /top/u_acc -rising /top/clk -nfunc adder$1
numekotb /top/u_mon 5 ns -repeat 40 ns -nfunc echo$1
run 50
numekotbeval /top/u_mon -nfunc echo$1
numekotbeval /top/u_bad -nfunc fail$1
run 50
nonumekotb
quit
TCL
}

record() {  # $1: pipe or tcp
  "$build/peer/numeko_server" $([ "$1" = tcp ] && echo -socket 0 || echo -pipe) \
    -connections 1 -command-at 3 oob_ran >"$work/$1.log" 2>&1 &
  local server=$! option=""
  until [ -s "$work/$1.log" ]; do sleep 0.1; done
  if [ "$1" = tcp ]; then
    option=" -socket $(sed -n 's/^listening on port //p' "$work/$1.log")@127.0.0.1"
  fi
  script "$option" "$here/samples/minisim-$1.trc" >"$work/run.tcl"
  "$build/minisim/minisim" "$work/run.tcl"
  wait "$server"
}

record pipe
record tcp
ls -l "$here/samples"
