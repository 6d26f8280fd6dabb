region /top
signal /top/a std_logic
load [lindex $argv 0] probe_init
clockgen /top/a 4
proc show {} {
    return "[now] [examine /top/a]"
}
run 1
show
run 1
show
no_such_command
probe_echo last
