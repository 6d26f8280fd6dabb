# Links the filter to its Octave test bench: one call per falling clock edge. The demo sets
# NUMEKO_DEMO_SOCKET (host:port) to use TCP instead of the shared pipe.
set options {}
if {[info exists ::env(NUMEKO_DEMO_SOCKET)]} {
    lappend options -socket $::env(NUMEKO_DEMO_SOCKET)
}
numekotb /top/u_fir -falling /top/clk -nfunc fir8_tb {*}$options
