# Tcl asynchronous events marked from another thread: served between delta cycles during a run,
# and by the event loop while the script waits.
source [file join [file dirname [info script]] testlib.tcl]

region /top
signal /top/a bit
load $probe probe_init

# The sleeper process spends 2 ms every 10 ticks, so a run of 1000 ticks takes about 200 ms.
set async_times {}
probe_sleeper 10 2
probe_async 40
run 1000
check "served during the run" [info exists async_fired] 1
set t [lindex $async_times 0]
check "served mid-run ($t)" [expr {$t > 0 && $t < 1000}] 1
probe_sleeper -1 0

# While idle in vwait.
after 5000 {set ::async_fired timeout}
probe_async 20
vwait ::async_fired
check "served while idle" $async_fired 2
check "at the idle time" [lindex $async_times end] 1000

finish
