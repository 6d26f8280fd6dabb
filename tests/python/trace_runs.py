# numeko-trace on traces that the library recorded (NUMEKO_TRACE) in a real host: a small
# test-bench link served by Python, run twice, the second time with one answer changed. show must
# list every call with its values, vcd must hold the linked ports, diff must find the changed
# answer as the first difference.
# Usage: trace_runs.py minisim|icarus|ghdl tcp|pipe. Exits 77 (skipped) when the host is missing.
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import numeko
from numeko import trace

SKIP = 77
CALLS = 5

VERILOG = """`timescale 1ns / 1ps
module dut(input [3:0] x, output [3:0] y);
  assign y = ~x;
endmodule
module top;
  wire [3:0] x, y;
  dut u_dut(.x(x), .y(y));
  initial #100 $finish;
endmodule
"""

VHDL = """library ieee; use ieee.std_logic_1164.all;
entity dut is port (x : in std_logic_vector(3 downto 0); y : out std_logic_vector(3 downto 0));
end entity;
architecture rtl of dut is begin y <= not x; end architecture;
library ieee; use ieee.std_logic_1164.all;
entity top is end entity;
architecture a of top is
  signal x, y : std_logic_vector(3 downto 0);
begin
  u_dut : entity work.dut port map (x, y);
end architecture;
"""

MINISIM = """type array nib std_logic 3 0
region /top
region /top/u_dut
signal /top/u_dut/x nib -mode in
signal /top/u_dut/y nib -mode out -init 0101
load {library} numekoclient
numekotb /top/u_dut 10 ns -nfunc count{socket}
run 100
quit
"""


def make_count(changed):
    def count(inputs, t, info):
        value = info.call if not (changed and info.call == 3) else 9
        return {"x": numeko.from_int(value, 4)}, (t + 10e-9 if info.call < CALLS else None)
    return count


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


def record(host, transport, work, name, changed):
    """Runs the host once with NUMEKO_TRACE; the trace's path."""
    path = os.path.join(work, name + ".trace")
    env = dict(os.environ, NUMEKO_TRACE=path)
    started = []
    output = os.path.join(work, name + ".log")

    def start(port):
        socket = " -socket 127.0.0.1:%d" % port if transport == "tcp" else ""
        link = "numekotb /top/u_dut 10 ns -nfunc count%s\n" % socket
        with open(output, "w") as out:
            if host == "minisim":
                script = os.path.join(work, "link.tcl")
                with open(script, "w") as f:
                    f.write(MINISIM.format(library=os.environ["NUMEKO_LIBRARY"], socket=socket))
                command = [os.environ["NUMEKO_MINISIM"], script]
            else:
                with open(os.path.join(work, "link.tcl"), "w") as f:
                    f.write(link)
                if host == "icarus":
                    command = ["vvp", "-M", os.environ["NUMEKO_VPI_DIR"], "-m", "numeko",
                               "design.vvp", "+numeko+script=link.tcl"]
                else:
                    vpi = os.path.join(os.environ["NUMEKO_VPI_DIR"], "numeko_ghdl.vpi")
                    command = ["ghdl", "-r", "--std=08", "top", "--vpi=" + vpi,
                               "--stop-time=100ns", "+numeko+script=link.tcl"]
            started.append(subprocess.Popen(command, cwd=work, env=env, stdout=out,
                                            stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL))

    options = {"socket": 0, "host": "127.0.0.1"} if transport == "tcp" else {}
    numeko.serve({"count": make_count(changed)}, connections=1, quiet=True, on_ready=start,
                 **options)
    started[0].wait(60)
    with open(output) as f:
        text = f.read()
    if not os.path.exists(path):
        raise AssertionError("no trace written; the simulator said:\n" + text)
    return path


def tool(*argv):
    """(status, output) of numeko-trace, run as a user runs it."""
    done = subprocess.run([sys.executable, "-m", "numeko.trace"] + list(argv),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    return done.returncode, done.stdout


def check(host, a, b, work):
    status, text = tool("show", a, "--calls")
    print(text)
    assert status == 0, status
    lines = text.splitlines()
    assert len(lines) == CALLS, lines
    path = "top.u_dut" if host == "icarus" else "/top/u_dut"
    if host == "icarus":
        # Before the first answer x is undriven.
        first = "0 ns top.u_dut count (time)  y=4'bzzzz  -> x=4'h1; next 10 ns"
        fourth = "30 ns top.u_dut count (time)  y=4'hc  -> x=4'h4; next 40 ns"
    else:
        before = '"0101"' if host == "minisim" else '"UUUU"'
        third = '"0101"' if host == "minisim" else '"1100"'
        first = "0 ns /top/u_dut count (time)  y=%s  -> x=\"0001\"; next 10 ns" % before
        fourth = "30 ns /top/u_dut count (time)  y=%s  -> x=\"0100\"; next 40 ns" % third
    assert lines[0] == first, (lines[0], first)
    assert lines[3] == fourth, (lines[3], fourth)
    assert lines[-1].endswith("done"), lines[-1]

    vcd = os.path.join(work, "a.vcd")
    status, text = tool("vcd", a, "-o", vcd)
    assert status == 0, text
    with open(vcd) as f:
        dump = f.read()
    for line in ("$scope module u_dut $end", " x $end", " y $end", "$var event 1 "):
        assert line in dump, (line, dump[:2000])

    status, text = tool("diff", a, a)
    assert (status, text) == (0, "no difference: %d calls in each\n" % CALLS), (status, text)
    status, text = tool("diff", a, b)
    print(text)
    assert status == 1, (status, text)
    assert text.startswith("first difference at 20 ns, %s, call 3 (count):\n"
                           "  driven port x\n" % path), text
    # In the hosts whose design answers, the changed x comes back in y at the next call.
    differing = "1 call differs" if host == "minisim" else "2 calls differ"
    assert differing in text, text
    status, text = tool("stats", a)
    assert status == 0 and "%s  count: %d calls" % (path, CALLS) in text, text
    # An instance chosen by its last name, in either language's paths.
    status, text = tool("show", a, "--calls", "-i", "u_dut", "--from", "40ns")
    assert (status, len(text.splitlines())) == (0, 1), text


def main():
    host, transport = sys.argv[1], sys.argv[2]
    if host == "minisim":
        if not os.environ.get("NUMEKO_MINISIM") or not os.environ.get("NUMEKO_LIBRARY"):
            skip("minisim or the library is not built")
    elif not os.environ.get("NUMEKO_VPI_DIR"):
        skip("the VPI modules are not built")
    elif host == "icarus" and not (shutil.which("iverilog") and shutil.which("vvp")):
        skip("Icarus Verilog is missing")
    elif host == "ghdl" and not (shutil.which("ghdl") and os.path.exists(
            os.path.join(os.environ["NUMEKO_VPI_DIR"], "numeko_ghdl.vpi"))):
        skip("GHDL or numeko_ghdl.vpi is missing")
    signal.alarm(150)
    work = tempfile.mkdtemp()
    try:
        if transport == "pipe":
            # A pipe of this test's own: the simulators started here inherit the name.
            os.environ["NUMEKO_PIPE"] = "numeko_trace_%d" % os.getpid()
        if host == "icarus":
            with open(os.path.join(work, "design.v"), "w") as f:
                f.write(VERILOG)
            subprocess.run(["iverilog", "-o", os.path.join(work, "design.vvp"),
                            os.path.join(work, "design.v")], check=True)
        elif host == "ghdl":
            with open(os.path.join(work, "design.vhd"), "w") as f:
                f.write(VHDL)
            subprocess.run("ghdl -a --std=08 design.vhd && ghdl -e --std=08 top", shell=True,
                           cwd=work, check=True)
        a = record(host, transport, work, "a", changed=False)
        b = record(host, transport, work, "b", changed=True)
        check(host, a, b, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
