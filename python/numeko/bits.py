# Logic vectors as numbers and back: the helpers an n-function uses on logic ports.

_KNOWN = str.maketrans("LHlh", "0101")


def to_int(bits, signed=False):
    """The number a logic vector holds, most significant character first ('0'/'L' are 0,
    '1'/'H' are 1); None when a character is anything else (X, Z, U, W, -). With signed the
    leftmost bit is the sign. A list of vectors gives a list of numbers."""
    if not isinstance(bits, str):
        return [to_int(row, signed) for row in bits]
    try:
        value = int(bits, 2)
    except ValueError:
        # Weak levels are rare: only now is the text rewritten.
        plain = bits.translate(_KNOWN)
        if not plain or plain.strip("01") or "_" in plain:
            return None
        value = int(plain, 2)
    if "_" in bits or bits[:1] in "+- \t" or bits[-1:].isspace():
        return None
    if signed and bits[0] in "1Hh":
        value -= 1 << len(bits)
    return value


def from_int(value, width):
    """A logic vector of width characters '0' and '1' for the whole number value; a negative
    value gives its two's complement. A value that does not fit is an error."""
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError("from_int: value must be a whole number, got %s" % type(value).__name__)
    value = value.__index__()
    if not 1 <= width <= 1 << 20:
        raise ValueError("from_int: width must be from 1 to %d, got %r" % (1 << 20, width))
    if value >= 1 << width or value < -(1 << (width - 1)):
        raise ValueError("from_int: %d does not fit in %d bits" % (value, width))
    return format(value & ((1 << width) - 1), "0%db" % width)
