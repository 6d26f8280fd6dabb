# Tcl's exit runs the quit callbacks too, and keeps its status.
region /top
load [lindex $argv 0] probe_init
exit 3
