# shellcheck shell=bash
# What the fir8 cycle benches share, sourced by fir8_cycles.sh and fir8_load.sh: the server's
# stop and the designs and link script in $work. Needs $root and $work.
server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}

# fir8 with its Verilog test bench (plain.vvp) and with the link's (linked.vvp), and the start
# script that links it to $NUMEKO_BENCH_NFUNC, over TCP when NUMEKO_BENCH_SOCKET is set.
prepare_fir8() {
    local design="$root/examples/icarus"
    iverilog -o "$work/plain.vvp" -DPLAIN_TB "$design/fir8.v" "$design/fir8_cycles.v"
    iverilog -o "$work/linked.vvp" "$design/fir8.v" "$design/fir8_cycles.v"
    cat >"$work/link.tcl" <<'TCL'
set options {}
if {[info exists ::env(NUMEKO_BENCH_SOCKET)]} {
    lappend options -socket $::env(NUMEKO_BENCH_SOCKET)
}
numekotb /top/u_fir -falling /top/clk -nfunc $::env(NUMEKO_BENCH_NFUNC) {*}$options
TCL
}
