# Helpers for minisim's test scripts: checks that count failures, and the probe library's path.
set ::failures 0
set ::probe [lindex $argv 0]

proc check {name actual expected} {
    if {$actual ne $expected} {
        puts "FAIL $name: got {$actual}, expected {$expected}"
        incr ::failures
    }
}

# Runs each {name script pattern}: the script must fail with a message matching the pattern.
proc checkErrors {cases} {
    foreach {name script pattern} $cases {
        if {![catch {uplevel #0 $script} message]} {
            puts "FAIL $name: no error from {$script}"
            incr ::failures
        } elseif {![string match $pattern $message]} {
            puts "FAIL $name: error {$message} does not match {$pattern}"
            incr ::failures
        }
    }
}

# Little-endian bytes of a binary format, for the expected memory layout.
proc bytes {format value} {
    binary scan [binary format $format $value] cu* list
    return $list
}

proc finish {} {
    if {$::failures} {
        error "$::failures check(s) failed"
    }
    puts "all checks passed"
}
