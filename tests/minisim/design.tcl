# The design model: types, regions, signals, their text forms and their FLI memory layout, the
# design queries of the FLI, time beyond 32 bits, and bad input to the design commands.
source [file join [file dirname [info script]] testlib.tcl]

resolution -12
type enum state {idle busy stop}
type integer byte 0 255
type integer small -5 5
type array slv std_logic 7 0
type array words slv 0 3
type array ints small 0 2
type array reals real 1 2
type array times time 0 1
type array bits bit 0 3
type array str character 1 5
set images {}
for {set i 0} {$i < 300} {incr i} { lappend images lit$i }
type enum big $images
type record rec
type physical phys
type access acc
type file fil
type array recs rec 0 1

region /top
region top/u1 -kind 1040
region /top/u1/deep
region /vlog -kind 20
signal /top/clk std_logic -mode in
signal /top/bus slv -mode out -init 0101ZZXX
signal top/u1/w words -mode inout -init {00000000 11111111 ZZZZZZZZ 01XZWLH-}
signal /top/u1/n small -init -3
signal /top/u1/m small
signal /top/u1/b byte
signal /top/u1/ints ints -init {-5 0 5}
signal /top/u1/r real -init -2.25
signal /top/u1/rs reals -init {1.5 -0.125}
signal /top/u1/t time -init 1234567890123
signal /top/u1/ts times -init {1 2}
signal /top/u1/st state
signal /top/u1/flag boolean -init TRUE
signal /top/u1/c character -init A
signal /top/u1/s str -init Hello
signal /top/u1/bg big -init lit299
signal /top/u1/bv bits -init {1 0 1 1}
signal /top/u1/i integer
signal /top/u1/rec rec
signal /top/u1/recs recs
load $probe probe_init

# Signal, examine text, memory layout.
foreach {path text layout} [list \
    /top/clk U {0} \
    /top/bus 0101ZZXX {2 3 2 3 4 4 1 1} \
    /top/u1/w {00000000 11111111 ZZZZZZZZ 01XZWLH-} \
        [concat [lrepeat 8 2] [lrepeat 8 3] [lrepeat 8 4] {2 3 1 4 5 6 7 8}] \
    /top/u1/n -3 {253 255 255 255} \
    /top/u1/m -5 {251 255 255 255} \
    /top/u1/b 0 {0 0 0 0} \
    /top/u1/ints {-5 0 5} {251 255 255 255 0 0 0 0 5 0 0 0} \
    /top/u1/r -2.25 [bytes q -2.25] \
    /top/u1/rs {1.5 -0.125} [concat [bytes q 1.5] [bytes q -0.125]] \
    /top/u1/t 1234567890123 [bytes w 1234567890123] \
    /top/u1/ts {1 2} [concat [bytes w 1] [bytes w 2]] \
    /top/u1/st idle {0} \
    /top/u1/flag true {1} \
    /top/u1/c A {65} \
    /top/u1/s Hello {72 101 108 108 111} \
    /top/u1/bg lit299 {43 1 0 0} \
    /top/u1/bv 1011 {1 0 1 1} \
    /top/u1/i -2147483648 {0 0 0 128} \
] {
    check "examine $path" [examine $path] $text
    probe_read $path layout_read
    check "layout of $path" $layout_read $layout
}

# Type queries: {kind left right low high length} per array level, then enumeration literals.
foreach {path expected} {
    /top/u1/w {{1 0 3 0 3 4} {1 7 0 0 7 8} {3 0 8 0 8 9} {'U' 'X' '0' '1' 'Z' 'W' 'L' 'H' '-'}}
    /top/u1/n {{0 -5 5 -5 5 11}}
    /top/u1/flag {{3 0 1 0 1 2} {false true}}
    /top/u1/r {{6 0 0 0 0 0}}
    /top/u1/t {{9 0 0 0 0 0}}
    /top/u1/rec {{2 0 0 0 0 0}}
    /top/u1/recs {{1 0 1 0 1 2} {2 0 0 0 0 0}}
} {
    probe_type $path type_read
    check "type of $path" $type_read $expected
}
probe_type /top/u1/c type_read
check "character literals" [llength [lindex $type_read 1]] 256
check "character images" [lrange [lindex $type_read 1] 64 66] {'@' 'A' 'B'}
check "character controls" [lrange [lindex $type_read 1] 0 1] {NUL SOH}

# Regions: name, full name, kind, first lower region, signals in declaration order with modes.
foreach {path expected} {
    /top {top /top 1010 u1 {clk 1 bus 2 }}
    top/u1 {u1 /top/u1 1040 deep {w 3 n 0 m 0 b 0 ints 0 r 0 rs 0 t 0 ts 0 st 0 flag 0 c 0 s 0 bg 0 bv 0 i 0 rec 0 recs 0 }}
    /top/u1/deep {deep /top/u1/deep 1010 - {}}
    /vlog {vlog /vlog 20 - {}}
    /nope none
    top/nope none
} {
    probe_region $path region_read
    check "region $path" $region_read $expected
}
probe_now now_read
check "resolution" [lindex $now_read 4] -12
check "resolution command" [resolution] -12

# Forces and foreign drives take effect at the next run.
force /top/bus 11110000
force /top/u1/w {01010101 10101010 ZZZZ0000 UUUUUUUU}
force /top/u1/r 3.5
force /top/u1/c NUL
force /top/u1/st Busy
force /top/u1/s {'W' o r l d}
force /top/u1/bg lit7
check "force waits for run" [examine /top/bus] 0101ZZXX
run 0
foreach {path text} {
    /top/bus 11110000 /top/u1/w {01010101 10101010 ZZZZ0000 UUUUUUUU} /top/u1/r 3.5
    /top/u1/c NUL /top/u1/st busy /top/u1/s World /top/u1/bg lit7
} {
    check "forced $path" [examine $path] $text
}
probe_write /top/bus 3 2 3 2 3 2 3 2
probe_drive /top/u1/n 4
probe_drive /top/u1/st 2
probe_write /top/u1/rs {*}[bytes q 0.5] {*}[bytes q 8.0]
probe_write /top/u1/t {*}[bytes w 42]
probe_drive /top/u1/bg 299
run 0
foreach {path text} {
    /top/bus 10101010 /top/u1/n 4 /top/u1/st stop /top/u1/rs {0.5 8.0} /top/u1/t 42
    /top/u1/bg lit299
} {
    check "driven $path" [examine $path] $text
}
probe_value /top/u1/n value_read
check "scalar value" $value_read 4
probe_value /top/u1/bg value_read
check "scalar value of a large enumeration" $value_read 299

# Foreign drives outside the type are refused and change nothing.
probe_drive /top/u1/n 6
probe_drive /top/u1/st 3
probe_write /top/bus 9 9 9 9 9 9 9 9
run 0
check "refused integer" [examine /top/u1/n] 4
check "refused literal" [examine /top/u1/st] stop
check "refused array" [examine /top/bus] 10101010

checkErrors [list \
    kind {type foo x} {unknown type kind "foo"*} \
    empty {type enum e {}} {*"e" has no literals} \
    twice {type enum e {a b a}} {*has the literal a twice} \
    bound {type integer i x 3} {left bound "x" is not an integer} \
    element {type array a nosuch 0 3} {unknown element type "nosuch"} \
    huge {type array a bit 0 2000000000} {*"a" is too large} \
    taken {type enum std_logic {a}} {type "std_logic" already exists} \
    typeArgs {type integer i 0} {wrong # args*} \
    sigType {signal /top/x nosuch} {unknown type "nosuch"} \
    sigRegion {signal /nope/x bit} {no region "/nope"} \
    sigTaken {signal /top/clk bit} {signal "/top/clk" already exists} \
    sigNoRegion {signal x bit} {*names no region} \
    sigInit {signal /top/x bit -init 2} {*"2" is not a literal of type bit} \
    sigMode {signal /top/x bit -mode sideways} {bad mode "sideways"*} \
    sigOption {signal /top/x bit -colour red} {unknown option "-colour"*} \
    sigMissing {signal /top/x bit -init} {missing value for -init} \
    sigRange {signal /top/x small -init 6} {*6 is out of the range -5 to 5 of type small} \
    sigCount {signal /top/x slv -init {0 1 0 1}} {*type slv needs 8} \
    sigList {signal /top/x ints -init "\{1"} {*not a well-formed list} \
    sigReal {signal /top/x real -init abc} {*"abc" is not a real number} \
    sigRecord {signal /top/x rec -init 1} {*type rec has no values*} \
    forceSignal {force /top/nope 1} {no signal "/top/nope"} \
    forceValue {force /top/clk 2} {force /top/clk: "2" is not a literal of type std_logic} \
    forceAfter {force /top/clk 1 -after -3} {delay -3 is not between*} \
    forcePath {force top//clk 1} {no signal "top//clk"} \
    regionTaken {region /top} {region "/top" already exists} \
    regionParent {region /a/b} {no region "/a"} \
    regionPath {region //} {bad path "//"} \
    resolution {resolution -9} {*before the first region} \
    runNegative {run -1} {run time -1 is not between*} \
    runText {run abc} {run time "abc" is not an integer} \
    examineRecord {examine /top/u1/rec} {*has no value form} \
    clockType {clockgen /top/u1/n 10} {*has no '0' and '1' literals} \
    clockPeriod {clockgen /top/clk 1} {*shorter than 2 ticks} \
    loadFile {load /no/such/lib.so probe_init} {cannot load "/no/such/lib.so"*} \
    loadEntry [list load $probe nosuch_entry] {no function "nosuch_entry"*} \
    examineArgs {examine} {wrong # args: should be "examine PATH"} \
]
# Nothing half-made is left by the failures above.
check "no signal x" [catch {examine /top/x}] 1
check "no type e" [catch {signal /top/y e}] 1

# Times beyond 32 bits: low word, high word, mti_Now, mti_NowUpper, resolution.
run [expr {5000000000 - [now]}]
probe_now split
check "64-bit time" $split {705032704 1 705032704 1 -12}
check "now beyond 32 bits" [now] 5000000000

finish
