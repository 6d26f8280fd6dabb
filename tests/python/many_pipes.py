# Simulations side by side, each with its own Python server on a pipe of its own name, as the
# guide on many simulations shows: the server started from the command line takes the name from
# NUMEKO_PIPE (or --pipe) and says which pipe it serves. Three minisim runs, all linked at once.
# Usage: many_pipes.py. Exits 77 (skipped) when minisim or the library is missing.
import os
import shutil
import signal
import subprocess
import sys
import tempfile

SKIP = 77
COUNTER = """def counter(inputs, t, info):
    return {"count": info.call - 1}, t + 10e-9
"""


def main():
    minisim, library = os.environ.get("NUMEKO_MINISIM"), os.environ.get("NUMEKO_LIBRARY")
    if not minisim or not library:
        print("skipped: minisim or the library is not built")
        sys.exit(SKIP)
    # Should a simulation never connect or a server never end, the test ends instead of hanging.
    signal.alarm(100)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "parallel",
                          "counter_link.tcl")
    work = tempfile.mkdtemp()
    started = []
    try:
        module = os.path.join(work, "counter.py")
        with open(module, "w") as f:
            f.write(COUNTER)
        # Each run names its pipe for its simulation with NUMEKO_PIPE; run b names its server's
        # with --pipe instead.
        runs = {run: "numeko_many_%d_%s" % (os.getpid(), run) for run in "abc"}
        servers = {}
        for run, name in runs.items():
            env = dict(os.environ)
            command = [sys.executable, "-m", "numeko", "--module", module, "--connections", "1"]
            if run == "b":
                env.pop("NUMEKO_PIPE", None)
                command += ["--pipe", name]
            else:
                env["NUMEKO_PIPE"] = name
            servers[run] = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True)
            started.append(servers[run])
        for run, name in runs.items():
            line = servers[run].stderr.readline().strip()
            expect(line == "numeko: serving counter on the pipe " + name,
                   "server %s said: %s" % (run, line))
        sims = {}
        for run, other in zip("abc", "bca"):
            out = open(os.path.join(work, "sim_%s.log" % run), "w")
            sims[run] = subprocess.Popen([minisim, script, library, run, other, work],
                                         env=dict(os.environ, NUMEKO_PIPE=runs[run]),
                                         stdout=out, stderr=subprocess.STDOUT)
            out.close()
            started.append(sims[run])
        failed = False
        for run in "abc":
            status = sims[run].wait(60)
            with open(os.path.join(work, "sim_%s.log" % run)) as f:
                text = f.read()
            print("--- simulation %s (status %d)\n%s" % (run, status, text))
            # Calls at 0, 10, ... 20000 ns: the last one drives 2000.
            if status != 0 or "%s count 2000\n" % run not in text or "NK" in text:
                failed = True
        for run in "abc":
            rest = servers[run].stderr.read()
            status = servers[run].wait(30)
            print("--- server %s (status %d)\n%s" % (run, status, rest))
            if status != 0 or "Stats(connections=1, calls=2001, failures=0)" not in rest:
                failed = True
        expect(not failed, "a simulation or a server went wrong")
    finally:
        for process in started:
            if process.poll() is None:
                process.kill()
                process.wait()
            if process.stderr is not None:
                process.stderr.close()
        shutil.rmtree(work, ignore_errors=True)
    print("PASS")


def expect(condition, text):
    if not condition:
        raise AssertionError(text)


if __name__ == "__main__":
    main()
