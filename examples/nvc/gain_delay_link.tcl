# Links gain_delay to its Octave test bench: one call when the link is made, then one at each time
# the n-function asks for. NUMEKO_DEMO_SOCKET (host:port) chooses TCP instead of the shared pipe.
set options {}
if {[info exists ::env(NUMEKO_DEMO_SOCKET)]} {
    lappend options -socket $::env(NUMEKO_DEMO_SOCKET)
}
numekotb /top/u_dut -nfunc gain_delay_tb {*}$options
