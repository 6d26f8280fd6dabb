# Links the empty fir8 to its Octave behaviour: one call per rising clock edge. The shared pipe, or
# TCP when NUMEKO_DEMO_SOCKET (host:port) is set.
set options {}
if {[info exists ::env(NUMEKO_DEMO_SOCKET)]} {
    lappend options -socket $::env(NUMEKO_DEMO_SOCKET)
}
numekocp /top/u_fir -rising /top/u_fir/clk -nfunc fir8_component {*}$options
