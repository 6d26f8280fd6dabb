# The cycle benchmark's lean test bench of fir8 (fir8_cycles.v) in Python, the twin of
# fir8_cycles_lean.m: per call it takes y as it came and drives the next sample of a sawtooth on
# x, from a table of the samples' bit strings, and the reset on rst for the first two calls.
import numeko

_SAMPLES = [numeko.from_int((n * 37 + 2048) % 4096 - 2048, 12) for n in range(4096)]


def fir8_cycles_lean(inputs, t, info):
    call = info["call"]
    y = inputs["y"]  # noqa: F841 (taken as it came, as the Octave twin does)
    if call <= 2:
        return {"x": _SAMPLES[call - 1], "rst": "1"}
    return {"x": _SAMPLES[(call - 1) & 4095], "rst": "0"}
