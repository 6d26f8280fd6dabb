# Bit-exact model of fir8.v in Python: the filter's output for 12-bit samples, one per input,
# without the pipeline delay (the Python twin of fir8_model.m).

# Q1.11, the same numbers as fir8.v.
TAPS = (-12, 22, 298, 716, 716, 298, 22, -12)


def fir8_model(x):
    """The outputs for the whole-number samples x, the filter's state zero before the first."""
    y = []
    history = [0] * len(TAPS)
    for sample in x:
        history = [int(sample)] + history[:-1]
        acc = sum(h * v for h, v in zip(TAPS, history))
        # The design shifts right arithmetically: rounding towards minus infinity, as >> does.
        y.append(min(max((acc + 1024) >> 11, -2048), 2047))
    return y
