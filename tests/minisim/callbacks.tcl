# Restart and quit: callbacks, the entry called again, processes forgotten, time and values back
# to their start; commands registered by the library get their whole line.
region /top
signal /top/a bit -init 1
signal /top/v integer -init 7
load [lindex $argv 0] probe_init
probe_echo  alpha   {beta gamma}  "x" 100%d
set p_runs 0
probe_process p
probe_sensitize p /top/a
proc on_p {} { incr ::p_runs }
force /top/a 0
force /top/v 9 -after 20
run 10
puts "before restart: [now] [examine /top/a] [examine /top/v] runs $p_runs"
restart
puts "after restart: [now] [examine /top/a] [examine /top/v]"
force /top/a 0
run 30
puts "forgotten process: runs $p_runs, pending force dropped: [examine /top/v]"
restart
puts "second restart at [now]"
quit
puts "never printed"
