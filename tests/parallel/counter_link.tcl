# One of two simulations run side by side: links a counter to the server of its own pipe
# (NUMEKO_PIPE), waits until the other simulation has linked too, then runs 2000 calls.
# Arguments: the library, this run's name, the other run's name, a folder for the marks.
lassign $argv library me other marks
region /top
region /top/u_dut
signal /top/u_dut/count integer -mode in

load $library numekoclient
numekotb /top/u_dut -nfunc counter
close [open $marks/$me.linked w]
# Both links are open before either runs: the two servers are in use at the same time.
for {set waited 0} {![file exists $marks/$other.linked]} {incr waited} {
    if {$waited > 200} { puts "$me: $other never linked"; exit 1 }
    after 50
}
run 20000
puts "$me count [examine /top/u_dut/count]"
nonumekotb
