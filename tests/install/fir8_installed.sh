#!/usr/bin/env bash
# The fir8 demo from installed files only: Icarus Verilog with numeko.vpi, its test bench in
# Octave's cosimsrv, every output checked against the reference. cosimsrv comes from the
# installation's lib/numeko/octave, or, with an Octave package, from `pkg install` into a
# private Octave prefix. With `python` the test bench is the installed Python one, served over
# loopback TCP by the installed Python package, found as the install guide says.
# Usage: fir8_installed.sh PREFIX WORKDIR [OCTAVE_PACKAGE | python]
set -uo pipefail
prefix=$1 work=$2 package=${3:-}
examples=$prefix/share/numeko/examples/icarus
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
fail() { echo "fir8_installed: $*"; exit 1; }

octave_setup="addpath ('$prefix/lib/numeko/octave');"
if [ -n "$package" ] && [ "$package" != python ]; then
    # A private HOME and prefix: the machine's own Octave packages stay untouched.
    export HOME=$work/home
    mkdir -p "$HOME" "$work/octave-packages"
    pkg_setup="pkg prefix $work/octave-packages $work/octave-packages; pkg local_list $work/octave-packages/list;"
    echo "== pkg install $(basename "$package")"
    timeout -k 5 900 octave-cli --no-gui --norc --eval "$pkg_setup pkg install $package;
        pkg load numeko; assert (strcmp (num2logic (5, 4), '0101'));
        assert (logic2num ('0101') == 5);
        for f = {'cosimsrv', 'cosimcmd', 'num2logic', 'logic2num'}
          assert (exist (f{1}) > 0, [f{1} ' missing']); printf ('%s: %s\n', f{1}, which (f{1}));
        end" || fail "pkg install or its functions failed"
    octave_setup="$pkg_setup pkg load numeko;"
fi

echo "== fir8 from $prefix"
iverilog -g2005 -o fir8.vvp "$examples/fir8.v" "$examples/fir8_tb.v" || fail "iverilog failed"
if [ "$package" = python ]; then
    PYTHONPATH=$prefix/lib/python3/dist-packages timeout -k 5 180 \
        python3 "$examples/fir8_serve.py" socket . 300 >server.log 2>&1 &
else
    timeout -k 5 180 octave-cli --no-gui --norc --path "$examples" \
        --eval "$octave_setup exit (! fir8_serve ('pipe', pwd, 300))" >server.log 2>&1 &
fi
server=$!
for _ in $(seq 600); do
    [ -s server.ready ] && break
    kill -0 $server 2>/dev/null || { cat server.log; fail "the server ended early"; }
    sleep 0.1
done
[ -s server.ready ] || { kill $server; cat server.log; fail "the server was not ready in 60 s"; }
# The Python server takes a free port and writes it into server.ready; the link script names it.
if [ "$package" = python ]; then
    NUMEKO_DEMO_SOCKET=127.0.0.1:$(cat server.ready)
    export NUMEKO_DEMO_SOCKET
fi
timeout -k 5 120 vvp -n -M "$prefix/lib/numeko" -m numeko fir8.vvp \
    "+numeko+script=$examples/fir8_link.tcl" +limit=4000 >sim.log 2>&1 || { cat sim.log; fail "vvp failed"; }
wait $server || { cat server.log sim.log; fail "the server reported a failure"; }
cat summary.txt
grep -qx 'mismatches 0' summary.txt && grep -qx 'checked 300' summary.txt ||
    fail "outputs differ from the reference or are missing"
echo "fir8 from the installed files: PASS"
