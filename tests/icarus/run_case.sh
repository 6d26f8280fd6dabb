#!/bin/sh
# Runs one Verilog design in vvp with numeko.vpi and compares its output with the expected text.
# run_case.sh MODULE_DIR WORK_DIR DESIGN.v EXPECTED.txt [vvp arguments...]
set -u
module_dir=$1 work=$2 design=$3 expected=$4
shift 4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
iverilog -o design.vvp "$design" || exit 1
vvp -n -M "$module_dir" -m numeko design.vvp "$@" >output.txt 2>&1
echo "exit $?" >>output.txt
diff -u "$expected" output.txt
