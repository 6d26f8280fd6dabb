# fir8 in minisim: the VHDL shell of fir8.vhd as signals, its behaviour the Octave function
# fir8_component behind a numekocp link, a clock, and stimulus from force commands.
# Prints one line per sample: "sample I x=X y=Y" (two's complement numbers).
# Environment: NUMEKO_LIBRARY (default build/src/libnumekoclient.so), NUMEKO_DEMO_SOCKET
# (host:port; the shared pipe without it), NUMEKO_DEMO_SAMPLES (default 64).
proc env_or {name default} {
    if {[info exists ::env($name)]} { return $::env($name) }
    return $default
}
set samples [env_or NUMEKO_DEMO_SAMPLES 64]

type array s12 std_logic 11 0
region /top
region /top/u_fir
signal /top/u_fir/clk std_logic -mode in
signal /top/u_fir/rst std_logic -mode in -init 1
signal /top/u_fir/x s12 -mode in -init 000000000000
signal /top/u_fir/y s12 -mode out -init 000000000000

load [env_or NUMEKO_LIBRARY build/src/libnumekoclient.so] numekoclient
set options {}
if {[info exists ::env(NUMEKO_DEMO_SOCKET)]} {
    lappend options -socket $::env(NUMEKO_DEMO_SOCKET)
}
numekocp /top/u_fir -rising /top/u_fir/clk -nfunc fir8_component {*}$options

# Ticks are ns. Rising edges at 5, 15, 25, ...; reset for the first two, then a new sample every
# 10 ns from 20 ns, half a cycle before the edge that takes it.
clockgen /top/u_fir/clk 10
force /top/u_fir/rst 0 -after 20
set pi [expr {acos(-1)}]
for {set i 0} {$i < $samples} {incr i} {
    set v [expr {round(2047 * (0.5 * sin(2 * $pi * 0.0125 * $i) + 0.4 * sin(2 * $pi * 0.4 * $i + 0.3)))}]
    lappend xs $v
    force /top/u_fir/x [format %012b [expr {$v & 0xfff}]] -after [expr {20 + 10 * $i}]
}

# Sample i is taken at 25 + 10 i ns and leaves the pipeline four edges later, at 55 + 10 i ns.
proc signed12 {bits} {
    set n [expr "0b$bits"]
    return [expr {$n >= 2048 ? $n - 4096 : $n}]
}
run 60
for {set i 0} {$i < $samples} {incr i} {
    puts "sample $i x=[lindex $xs $i] y=[signed12 [examine /top/u_fir/y]]"
    run 10
}
nonumekotb
quit
