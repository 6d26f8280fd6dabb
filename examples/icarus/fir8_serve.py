# Serves fir8_tb with the Python server for one run of the Icarus test bench (the twin of
# fir8_serve.m). Usage: fir8_serve.py pipe|socket OUTDIR [SAMPLES]. Writes into OUTDIR:
# server.ready once listening (holding the port), then fir8.dat (sample, input, HDL output,
# reference) and summary.txt. Exits 0 when every output matched.
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numeko  # noqa: E402
import fir8_tb  # noqa: E402
from fir8_model import fir8_model  # noqa: E402


def octave_round(value):
    # Halves away from zero, as the Octave test bench rounds; round() would round them to even.
    return int(math.copysign(math.floor(abs(value) + 0.5), value))


def mark_ready(file, port):
    # Renamed into place, so that a reader never sees half of it.
    with open(file + ".new", "w") as f:
        f.write("%d\n" % port)
    os.replace(file + ".new", file)


def main(transport, outdir, samples=1000):
    # Two tones, one in the pass band and one in the stop band, at 0.9 of full scale, quantized.
    stimulus = [octave_round(2047 * (0.5 * math.sin(2 * math.pi * 0.0125 * n)
                                     + 0.4 * math.sin(2 * math.pi * 0.4 * n + 0.3)))
                for n in range(samples)]
    reset = 2
    x = [0] * reset + stimulus
    run = fir8_tb.run = fir8_tb.Run(x, fir8_model(x), reset)

    options = {}
    if transport == "socket":
        options = {"socket": 0, "host": "127.0.0.1"}
    elif transport != "pipe":
        raise SystemExit("fir8_serve: transport must be pipe or socket")
    stats = numeko.serve(fir8_tb, connections=1, quiet=True,
                         on_ready=lambda port: mark_ready(os.path.join(outdir, "server.ready"),
                                                          port), **options)

    checked = run.y[reset:]
    unchecked = sum(1 for y in checked if y is None)  # outputs the run never reached
    with open(os.path.join(outdir, "fir8.dat"), "w") as f:
        f.write("# sample input hdl reference\n")
        for n in range(samples):
            y = checked[n]
            f.write("%d %d %s %d\n" % (n, stimulus[n], "NaN" if y is None else y,
                                       run.ref[reset + n]))
    # seconds: from the first call to the one that saw the last output (timed calls).
    with open(os.path.join(outdir, "summary.txt"), "w") as f:
        f.write("samples %d\nchecked %d\nmismatches %d\ncalls %d\nfailures %d\n"
                "seconds %.6f\ntimed %d\n" % (samples, samples - unchecked, run.mismatches,
                                              stats.calls, stats.failures, run.seconds, run.timed))
    return run.mismatches == 0 and unchecked == 0 and stats.failures == 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        raise SystemExit("usage: fir8_serve.py pipe|socket OUTDIR [SAMPLES]")
    sys.exit(0 if main(sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])) else 1)
