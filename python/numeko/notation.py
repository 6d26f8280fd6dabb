# Port values and simulation times as a designer writes them: Verilog vectors as sized literals,
# VHDL values as literals and aggregates, times with a unit.
import struct

from . import values

_UNITS = ((0, "s"), (-3, "ms"), (-6, "us"), (-9, "ns"), (-12, "ps"), (-15, "fs"))
_UNIT_EXPONENTS = {name: exponent for exponent, name in _UNITS}
_UNIT_EXPONENTS["sec"] = 0


def unit_of(resolution):
    """The name of the unit a tick of 10**resolution seconds is shown in: the largest named unit
    not longer than a tick (1 ns ticks: ns; 100 ps ticks: ps), so that every time is whole."""
    for exponent, name in _UNITS:
        if exponent <= resolution:
            return name
    return "fs"


def default_unit(resolution):
    """The exponent of the unit times are shown in: ns for the usual fine ticks (1 ps, 1 fs),
    with decimals where a time needs them; the tick's own unit when it is coarser."""
    return max(-9, _UNIT_EXPONENTS[unit_of(resolution)])


def unit_exponent(name):
    """The exponent of a unit's name (ns: -9); None for a name that is not a unit."""
    return _UNIT_EXPONENTS.get(name.lower())


def time_text(ticks, resolution, unit=None):
    """ticks of 10**resolution seconds as "15 ns"; unit (an exponent) chooses the unit,
    by default default_unit's. Exact: no rounding, decimals only when needed."""
    if unit is None:
        unit = default_unit(resolution)
    name = dict(_UNITS)[unit]
    shift = resolution - unit
    if shift >= 0:
        return "%d %s" % (ticks * 10 ** shift, name)
    scale = 10 ** -shift
    whole, part = divmod(abs(ticks), scale)
    sign = "-" if ticks < 0 else ""
    if not part:
        return "%s%d %s" % (sign, whole, name)
    digits = ("%0*d" % (-shift, part)).rstrip("0")
    return "%s%d.%s %s" % (sign, whole, digits, name)


def parse_time(text, resolution):
    """"100 ns", "1.5us" or bare ticks "1500" to ticks of 10**resolution seconds; ValueError
    for anything else or a time that is not a whole number of ticks."""
    text = text.strip()
    number = text.rstrip("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").strip()
    unit = text[len(text.rstrip("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")):]
    exponent = 0 if not unit else unit_exponent(unit)
    if exponent is None:
        raise ValueError("%r: unknown unit %r (s, ms, us, ns, ps or fs)" % (text, unit))
    whole, dot, fraction = number.partition(".")
    sign = -1 if whole.startswith("-") else 1
    whole = whole.lstrip("+-")
    if not (whole or fraction) or not (whole + fraction).isdigit() or not (whole + fraction).isascii():
        raise ValueError("%r is not a time (a number, then a unit such as ns)" % text)
    if not unit:
        if dot:
            raise ValueError("%r: ticks are whole numbers; give a unit for a fraction" % text)
        return sign * int(whole)
    digits = int((whole or "0") + fraction)
    shift = exponent - len(fraction) - resolution
    if shift >= 0:
        return sign * digits * 10 ** shift
    ticks, rest = divmod(digits, 10 ** -shift)
    if rest:
        raise ValueError("%r is not a whole number of ticks of 1e%d s" % (text, resolution))
    return sign * ticks


def value_text(port, data):
    """The value of a declared port (values.Port) given as its wire bytes, in HDL notation."""
    kind = port.kind
    if kind == values.VERILOG:
        return _verilog(data)
    if kind in (values.STD_LOGIC, values.CHARACTER):
        text = port.decode(data)
        if port.scalar:
            return "'%s'" % text
        return _aggregate(port.decode(data), lambda row: '"%s"' % row)
    if kind in (values.ENUM8, values.ENUM32):
        positions = struct.unpack("<%d%s" % (port.count, "B" if kind == values.ENUM8 else "I"),
                                  data)
        literals = port.literals or []
        images = [literals[p] if p < len(literals) else "<%d>" % p for p in positions]
        return images[0] if port.scalar else _nested(images, port.dims)
    numbers = struct.unpack("<%d%s" % (port.count, {values.REAL: "d", values.INTEGER: "i",
                                                    values.TIME: "q"}[kind]), data)
    if kind == values.REAL:
        shown = [_real(number) for number in numbers]
    elif kind == values.TIME:
        resolution = -15 if port.resolution is None else port.resolution
        shown = [time_text(number, resolution) for number in numbers]
    else:
        shown = [str(number) for number in numbers]
    return shown[0] if port.scalar else _nested(shown, port.dims)


def _verilog(data):
    bits = data.translate(_VERILOG_BITS).decode("latin-1")
    width = len(bits)
    if not width:
        return "0'b"
    if "x" in bits or "z" in bits:
        return "%d'b%s" % (width, bits)
    return "%d'h%0*x" % (width, (width + 3) // 4, int(bits, 2))


_VERILOG_BITS = bytes(("01zx" + "x" * 252), "latin-1")


def _real(number):
    text = repr(number)
    if text in ("inf", "-inf", "nan"):
        return text
    # VHDL real literals carry a point.
    return text if "." in text or "e" in text else text + ".0"


def _aggregate(rows, show):
    if isinstance(rows, str):
        return show(rows)
    return "(" + ", ".join(_aggregate(row, show) for row in rows) + ")"


def _nested(flat, dims):
    if len(dims) == 1:
        return "(" + ", ".join(flat) + ")"
    step = len(flat) // dims[0] if dims[0] else 0
    return "(" + ", ".join(_nested(flat[i * step:(i + 1) * step], dims[1:])
                           for i in range(dims[0])) + ")"
