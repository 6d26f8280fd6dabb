# The Python server against the library loaded in a real host: minisim (VHDL values of every kind
# both ways, next times, failures, an immediate call, an out-of-band command) or Icarus (Verilog
# 4-state vectors, ticks of 1 ps, a requested next time), over TCP, the shared pipe, or a shared
# pipe whose name NUMEKO_PIPE chooses for both sides.
# Usage: link_scenarios.py minisim|icarus tcp|pipe|named. Exits 77 (skipped) when the host is
# missing.
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import numeko

SKIP = 77
log = []


def tb_fn(inputs, t, info):
    log.append(info.ticks)
    assert info.ports["data"]["kind"] == "std_logic" and info.ports["q"]["direction"] == "out"
    assert info.ports["st"]["literals"] == ["idle", "busy", "stop"]
    assert info.ports["n"]["range"] == [-1000, 1000]
    assert info.ports["bits"]["characters"] == "01"
    outputs = {
        "q": numeko.from_int(((numeko.to_int(inputs["data"]) or 0) + info.call) % 256, 8),
        "m": inputs["n"] * 3,
        "y": inputs["r"] / 2,
        "tt": inputs["t"] + 5,
        "st": "busy",
        "bits_o": inputs["bits"][::-1],
        "w_o": [v + 1 for v in inputs["w"]],
        "e_o": inputs["st2"] + 1,
    }
    if info.call == 2:
        numeko.command("force /top/dut/data 11110000; set ::forced 1")
    return outputs, (t + 20e-9 if info.call < 3 else None)


def tb_bad(inputs, t, info):
    if info.call == 1:
        raise RuntimeError("deliberate failure at %g s" % t)
    if info.call == 2:
        return {"q": "XYZ"}
    return {"nosuch": "1"}


def tb_eval(inputs, t, info):
    log.append(-len(info.text))
    return {"m": 42}, 12345  # an immediate call's next time is ignored


MINISIM_SCRIPT = """type array slv std_logic 7 0
type enum state {{idle busy stop}}
type integer small -1000 1000
type array bitv bit 3 0
type array words small 0 2
region /top
region /top/dut
region /top/bad
signal /top/dut/data slv -mode out -init 00001111
signal /top/dut/q slv -mode in
signal /top/dut/n small -mode out -init -7
signal /top/dut/m small -mode in
signal /top/dut/r real -mode out -init 2.5
signal /top/dut/y real -mode in
signal /top/dut/t time -mode out -init 1500
signal /top/dut/tt time -mode in
signal /top/dut/st state -mode in
signal /top/dut/st2 state -mode out -init idle
signal /top/dut/e_o state -mode in
signal /top/dut/bits bitv -mode out -init 0011
signal /top/dut/bits_o bitv -mode in
signal /top/dut/w words -mode out
signal /top/dut/w_o words -mode in
signal /top/bad/d slv -mode out
signal /top/bad/q slv -mode in
load {library} numekoclient
numekotb /top/dut 10 ns -nfunc tb_fn{socket}
numekotb /top/bad 5 ns, 15 ns, 25 ns -nfunc tb_bad{socket}
# The command of the call at 10 ns arrives when it arrives: wait for it before the call at 20.
run 15
if {{![info exists ::forced]}} {{after 20000 {{set ::forced timeout}}; vwait ::forced}}
run 85
puts "q=[examine /top/dut/q] m=[examine /top/dut/m] y=[examine /top/dut/y] tt=[examine /top/dut/tt] st=[examine /top/dut/st] data=[examine /top/dut/data]"
puts "bits_o=[examine /top/dut/bits_o] w_o=[examine /top/dut/w_o] e_o=[examine /top/dut/e_o]"
numekotbeval /top/dut -nfunc tb_eval
run 1
puts "eval m=[examine /top/dut/m]"
quit
"""


def v_fn(inputs, t, info):
    y = inputs["y"] if info.call > 1 else "-"
    log.append("%d %s %d %d %s" % (info.call, y, info.ticks, info.resolution,
                                   info.ports["y"]["kind"]))
    if info.call == 1:
        return {"a": "10ZX01zx"}, t + 5e-9
    if info.call == 2:
        return {"a": [0, 0, 1, 1, 0, 0, 1, 1]}
    return None


def run(host, transport, work):
    here = os.path.dirname(os.path.abspath(__file__))
    output = os.path.join(work, "out.txt")
    if host == "minisim":
        minisim, library = os.environ.get("NUMEKO_MINISIM"), os.environ.get("NUMEKO_LIBRARY")
        if not minisim or not library:
            print("skipped: minisim or the library is not built")
            sys.exit(SKIP)
        functions = {"tb_fn": tb_fn, "tb_bad": tb_bad, "tb_eval": tb_eval}
    else:
        vpi_dir = os.path.abspath(os.environ.get("NUMEKO_VPI_DIR", ""))
        if not os.environ.get("NUMEKO_VPI_DIR") or not shutil.which("iverilog") or not shutil.which("vvp"):
            print("skipped: Icarus Verilog or the VPI module is missing")
            sys.exit(SKIP)
        subprocess.run(["iverilog", "-o", os.path.join(work, "design.vvp"),
                        os.path.join(here, "..", "octave", "icarus_xor.v")], check=True)
        functions = {"v_fn": v_fn}

    started = []

    def start(port):
        socket = " -socket 127.0.0.1:%d" % port if transport == "tcp" else ""
        with open(output, "w") as out:
            if host == "minisim":
                script = os.path.join(work, "link.tcl")
                with open(script, "w") as f:
                    f.write(MINISIM_SCRIPT.format(library=library, socket=socket))
                started.append(subprocess.Popen([minisim, script], stdout=out,
                                                stderr=subprocess.STDOUT))
            else:
                with open(os.path.join(work, "link.tcl"), "w") as f:
                    f.write("numekotb /top/u_dut 10 ns -nfunc v_fn%s\n" % socket)
                started.append(subprocess.Popen(
                    ["vvp", "-M", vpi_dir, "-m", "numeko", "design.vvp", "+numeko+script=link.tcl"],
                    cwd=work, stdout=out, stderr=subprocess.STDOUT))

    options = {"socket": 0, "host": "127.0.0.1"} if transport == "tcp" else {}
    if transport == "named":
        # The simulator started by start() inherits it.
        os.environ["NUMEKO_PIPE"] = "numeko_link_%d" % os.getpid()
    stats = numeko.serve(functions, connections=1, quiet=True, on_ready=start, **options)
    # The simulator writes the rest of its output as it exits, after closing the connection.
    started[0].wait(30)
    with open(output) as f:
        return stats, f.read()


def expect(text, line):
    if line not in text:
        raise AssertionError('the simulator output lacks "%s"' % line)


def main():
    host, transport = sys.argv[1], sys.argv[2]
    # Should the simulator never connect or never close, the test ends instead of hanging.
    signal.alarm(90)
    work = tempfile.mkdtemp()
    try:
        stats, text = run(host, transport, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(text)
    if host == "minisim":
        expect(text, "q=11110100 m=-21 y=1.25 tt=1505 st=busy data=11110000")
        expect(text, "bits_o=1100 w_o=-999 -999 -999 e_o=busy")
        expect(text, "eval m=42")
        expect(text, "NKwarn - N-Function failure: tb_bad: deliberate failure at 0 s")
        expect(text, "NKwarn - N-Function failure: tb_bad: expected 8 characters for port q, got 3")
        expect(text, "NKwarn - N-Function failure: tb_bad: outputs['nosuch'] names no driven "
                     "port of this instance (driven: q)")
        # The link's first call at 0, then 10 ns as asked, then the two requested times; the
        # immediate call ran tb_eval with its name (7 characters) as the text.
        assert log == [0, 10, 20, 30, -7], log
        assert (stats.calls, stats.failures, stats.connections) == (9, 4, 1), stats
    else:
        assert log == ["1 - 0 -12 verilog_logic", "2 10XX10XX 5000 -12 verilog_logic",
                       "3 00111100 10000 -12 verilog_logic"], log
        expect(text, "at 50: a=00110011 y=00111100")
        assert (stats.calls, stats.failures) == (3, 0), stats
    print("PASS")


if __name__ == "__main__":
    main()
