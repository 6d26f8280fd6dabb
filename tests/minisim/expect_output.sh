#!/bin/sh
# Runs minisim on a script (as its argument or on standard input) and compares its standard
# output and exit status with the expected ones.
# Usage: expect_output.sh file|stdin STATUS MINISIM SCRIPT EXPECTED [ARG...]
mode=$1 expected_status=$2 minisim=$3 script=$4 expected=$5
shift 5
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
if [ "$mode" = stdin ]; then
    # The arguments reach the script as argv, set by a first line that prints nothing.
    { echo "set argv [list $*]; concat"; cat "$script"; } | "$minisim" >"$actual"
    status=$?
else
    "$minisim" "$script" "$@" >"$actual"
    status=$?
fi
if ! diff -u "$expected" "$actual"; then
    echo "standard output differs from $expected"
    exit 1
fi
if [ "$status" -ne "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"
    exit 1
fi
