# A failing script runs the quit callbacks and exits with status 1.
region /top
load [lindex $argv 0] probe_init
examine /top/nothing
puts "never printed"
