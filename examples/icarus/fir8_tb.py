# The test bench of fir8 as a Python n-function (the twin of fir8_tb.m), called by the link at
# every falling clock edge: drives the next sample (and the reset for the first cycles) and checks
# the output against the reference of the sample driven `latency` (4) calls earlier.
import time

import numeko


class Run:
    """What fir8_serve prepares (x, xbits, ref, reset, latency) and what the calls fill in."""

    def __init__(self, x, ref, reset, latency=4):
        self.x = x
        self.xbits = [numeko.from_int(v, 12) for v in x]
        self.ref = ref
        self.reset = reset
        self.latency = latency
        self.y = [None] * len(x)
        self.mismatches = 0
        self.started = time.perf_counter()
        self.seconds = float("nan")
        self.timed = 0


run = None
_ZERO = "000000000000"


def fir8_tb(inputs, t, info):
    r = run
    k = info["call"]
    if k == 1:
        r.started = time.perf_counter()
    # The output that this call sees belongs to sample k - latency.
    n = k - r.latency
    if 1 <= n <= len(r.ref):
        y = numeko.to_int(inputs["y"], signed=True)  # None for X or Z bits
        r.y[n - 1] = y
        if y != r.ref[n - 1]:
            r.mismatches += 1
            if r.mismatches <= 10:
                print("mismatch at sample %d (%g ns): HDL %s (%s), reference %d" % (
                    n - r.reset - 1, t * 1e9, inputs["y"], y, r.ref[n - 1]))
        if n == len(r.ref):
            r.seconds = time.perf_counter() - r.started
            r.timed = k
            numeko.command("finish")
    # Drive the next sample; once the stimulus is spent, zeros flush the pipeline.
    return {"x": r.xbits[k - 1] if k <= len(r.x) else _ZERO, "rst": "1" if k <= r.reset else "0"}
