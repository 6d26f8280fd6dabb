#!/usr/bin/env bash
# Runs a guide's commands against an installed numeko: its ```sh blocks in order, its design,
# Tcl, Octave and Python blocks written to the file that their first comment line names, and
# checks that each line of its ```output blocks was printed as a whole line ($PREFIX in them
# stands for the prefix).
# Usage: run_guide.sh GUIDE PREFIX [WORKDIR]
# As root it runs in a network namespace of its own, so the guides' fixed TCP ports are free, and
# with a pipe folder of its own, so that no other run's server answers on the shared pipe.
set -uo pipefail
guide=$1 prefix=$2 work=${3:-$(mktemp -d)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$(cd "$prefix" && pwd) || exit 1
script=$work/guide.sh
expected=$work/expected.txt

# Fenced blocks: sh runs; a file block (verilog, vhdl, tcl, octave, python) starts with a comment
# naming its file; output lists lines to find; any other language is shown only.
awk -v expected="$expected" '
    /^```/ && !inside {
        lang = substr($0, 4); inside = 1; first = 1; file = ""
        next
    }
    /^```/ && inside {
        if (file != "") print "NUMEKO_GUIDE_EOF"
        inside = 0
        next
    }
    inside && first && lang ~ /^(verilog|vhdl|tcl|octave|python)$/ {
        first = 0
        if (match($0, /^(\/\/|--|#|%) [A-Za-z0-9_.\/-]+$/)) {
            file = $0; sub(/^(\/\/|--|#|%) /, "", file)
            print "cat > " file " <<'"'"'NUMEKO_GUIDE_EOF'"'"'"
        }
    }
    inside && lang == "sh" { print; next }
    inside && lang == "output" { print > expected; next }
    inside && file != "" { print }
    { first = 0 }
' "$guide" >"$script.body" || exit 1
: >>"$expected"
{
    echo 'set -euo pipefail'
    echo 'trap '"'"'kill $(jobs -p) 2>/dev/null || true'"'"' EXIT'
    cat "$script.body"
} >"$script"

run() {
    (cd "$work" && PREFIX=$prefix PATH=$prefix/bin:$PATH timeout -k 5 300 bash "$script")
}
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null &&
   unshare -n -m true 2>/dev/null; then
    # The folder that every pipe end lives in, replaced by one of this run's inside its mount
    # namespace (the real one is the mount point and is made as the servers would make it).
    pipes=/tmp/numeko-$(id -u)
    mkdir -p "$pipes" "$work/pipes" && chmod 700 "$pipes" "$work/pipes"
    export -f run
    export work prefix script pipes
    unshare -n -m --propagation private \
        bash -c 'ip link set lo up && mount --bind "$work/pipes" "$pipes" && run' >"$work/printed.txt" 2>&1
else
    run >"$work/printed.txt" 2>&1
fi
status=$?
cat "$work/printed.txt"
# A line that the output blocks list k times must have been printed at least k times, as a whole
# line: a guide shows what the user sees, not a part of it.
missing=0
while IFS= read -r entry; do
    count=${entry%% *} line=${entry#* }
    [ -z "$line" ] && continue
    line=${line//'$PREFIX'/$prefix}
    printed=$(grep -cxF -- "$line" "$work/printed.txt")
    if [ "$printed" -lt "$count" ]; then
        echo "run_guide: printed $printed times, expected $count: $line"
        missing=1
    fi
done < <(grep -v '^$' "$expected" | sort | uniq -c | sed -E 's/^ *//')
[ $status -eq 0 ] || echo "run_guide: the commands of $guide failed (status $status; in $work)"
[ $status -eq 0 ] && [ $missing -eq 0 ]
