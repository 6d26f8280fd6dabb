# The kernel: clock edges counted by a foreign process, delta cycles, wake-ups, and the guards
# against nested runs and zero-delay loops.
source [file join [file dirname [info script]] testlib.tcl]

region /top
signal /top/clk std_logic
signal /top/ck2 bit
signal /top/a bit
signal /top/b bit
signal /top/n integer -init 0
load $probe probe_init

# A clock with the default phase: '0' until the rising edge at 5, then toggling every 5.
clockgen /top/clk 10
clockgen /top/ck2 4 -phase 0
probe_edges /top/clk edges
probe_edges /top/ck2 edges2
check "clock starts low" [examine /top/clk] U
run 4
check "clock low before the phase" [examine /top/clk] 0
run 1
check "first rising edge at the phase" [examine /top/clk] 1
run 95
check "rising edges of clk in 100 ticks" $edges 10
check "clock at 100" [examine /top/clk] 0
check "rising edges of ck2 with phase 0" $edges2 26
check "now" [now] 100

# A drive is seen one delta later, at the same time.
set order {}
probe_process driver
probe_sensitize driver /top/a
proc on_driver {} {
    probe_drive /top/n 5
    probe_value /top/n ::same_delta
    lappend ::order driver [now]
}
probe_process reader
probe_sensitize reader /top/n
proc on_reader {} {
    probe_value /top/n ::next_delta
    lappend ::order reader [now]
}
force /top/a 1
run 0
check "value in the driving delta" $same_delta 0
check "value in the next delta" $next_delta 5
check "order of the deltas" $order {driver 100 reader 100}

# A process sensitive to two signals that change in the same delta runs once.
set runs 0
probe_process both
probe_sensitize both /top/a
probe_sensitize both /top/b
proc on_both {} { incr ::runs }
force /top/a 0
force /top/b 1
run 0
check "one run for two events" $runs 1
# No event without a change of value.
force /top/b 1
run 0
check "no event for the same value" $runs 1
probe_desensitize both
force /top/a 1
run 0
check "desensitized" $runs 1

# A wake-up chain: delay 0 is a later delta of the same time; one pending wake-up per process.
set chain {}
set delays {0 0 7 3}
probe_process chain
proc on_chain {} {
    lappend ::chain [now]
    if {[llength $::delays]} {
        probe_wakeup chain [lindex $::delays 0]
        set ::delays [lrange $::delays 1 end]
    }
}
probe_wakeup chain 0
run 20
check "wake-up chain" $chain {100 100 100 107 110}

# Cancelled and replaced wake-ups.
set cancelled {}
probe_process cancelled
proc on_cancelled {} { lappend ::cancelled [now] }
probe_wakeup cancelled 5
probe_wakeup cancelled -1
set replaced {}
probe_process replaced
proc on_replaced {} { lappend ::replaced [now] }
probe_wakeup replaced 5
probe_wakeup replaced 12
run 30
check "cancelled wake-up" $cancelled {}
check "replaced wake-up" $replaced 132

# A forced value later, and clocks keep time through it.
force /top/b 0 -after 7
run 6
check "before -after" [examine /top/b] 1
run 1
check "at -after" [examine /top/b] 0

# A run inside a process is refused; the outer run goes on.
probe_process nested
proc on_nested {} { catch {run 5} ::nested_message }
probe_wakeup nested 1
run 2
check "nested run" $nested_message "the simulation is already running"
check "outer run finished" [now] 159

# A zero-delay loop is cut off with an error; cancelling it lets time go on.
probe_process loop
proc on_loop {} { probe_wakeup loop 0 }
probe_wakeup loop 0
check "zero-delay loop" [catch {run 1} message] 1
check "zero-delay loop message" [string match "more than * delta cycles at time 159" $message] 1
probe_wakeup loop -1
run 1
check "time after the loop" [now] 160

finish
