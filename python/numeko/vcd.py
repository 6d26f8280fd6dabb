# A writer of value change dump files: scopes and variables first, then the changes in time
# order, as waveform viewers read them.

_TIMESCALES = {0: "1 s", -1: "100 ms", -2: "10 ms", -3: "1 ms", -4: "100 us", -5: "10 us",
               -6: "1 us", -7: "100 ns", -8: "10 ns", -9: "1 ns", -10: "100 ps", -11: "10 ps",
               -12: "1 ps", -13: "100 fs", -14: "10 fs", -15: "1 fs"}


class Variable:
    """One variable of the dump: its identifier code, kind and width."""

    def __init__(self, code, kind, width):
        self.code = code
        self.kind = kind
        self.width = width


class VcdWriter:
    """Declare every variable, then start(), then change() in non-decreasing time."""

    def __init__(self, out, resolution, comment=None):
        if resolution not in _TIMESCALES:
            raise ValueError("no VCD timescale for ticks of 1e%d s" % resolution)
        self._out = out
        self._resolution = resolution
        self._comment = comment
        self._scopes = {"": []}  # a scope: "" -> its variables, a name -> a scope within
        self._count = 0
        self._started = False
        self._time = None
        self._last = {}
        self.late = 0  # changes given for a time before one already written

    def variable(self, scope, name, kind="wire", width=1):
        """scope: the list of scope names, outermost first. kind: wire, integer, real or event."""
        if self._started:
            raise RuntimeError("variables are declared before the first change")
        node = self._scopes
        for part in scope:
            node = node.setdefault(part or "_", {"": []})
        variable = Variable(self._code(), kind, width)
        node[""].append((name, variable))
        return variable

    def start(self, initial=()):
        """Writes the header; initial: (variable, value) pairs dumped at time 0."""
        write = self._out.write
        write("$version\n  numeko-trace\n$end\n")
        if self._comment:
            write("$comment\n  %s\n$end\n" % self._comment.replace("$end", "$ end"))
        write("$timescale %s $end\n" % _TIMESCALES[self._resolution])
        self._write_scopes(self._scopes)
        write("$enddefinitions $end\n")
        self._started = True
        self.change(0, None, None)
        write("$dumpvars\n")
        for variable, value in initial:
            self._write_value(variable, value)
        write("$end\n")

    def change(self, time, variable, value):
        """value: a string of 0 1 x z for a wire or integer, a number for a real, anything for
        an event (it fires). Unchanged values are not written again."""
        if self._time is None or time > self._time:
            self._out.write("#%d\n" % time)
            self._time = time
        elif time < self._time:
            self.late += 1
        if variable is not None:
            if variable.kind != "event" and self._last.get(variable.code) == value:
                return
            self._write_value(variable, value)

    def _write_value(self, variable, value):
        self._last[variable.code] = value
        if variable.kind == "event":
            self._out.write("1%s\n" % variable.code)
        elif variable.kind == "real":
            self._out.write("r%.17g %s\n" % (value, variable.code))
        elif variable.width == 1 and variable.kind == "wire":
            self._out.write("%s%s\n" % (value, variable.code))
        else:
            self._out.write("b%s %s\n" % (value, variable.code))

    def _write_scopes(self, scopes):
        for name, variable in scopes[""]:
            self._out.write("$var %s %d %s %s $end\n" % (variable.kind, variable.width,
                                                         variable.code, _safe(name)))
        for name, children in scopes.items():
            if name == "":
                continue
            self._out.write("$scope module %s $end\n" % _safe(name))
            self._write_scopes(children)
            self._out.write("$upscope $end\n")

    def _code(self):
        # Identifier codes: printable characters ! to ~, as short as the count allows.
        n = self._count
        self._count += 1
        code = ""
        while True:
            code += chr(33 + n % 94)
            n //= 94
            if not n:
                return code
            n -= 1


def _safe(name):
    # Names are single tokens in the file.
    return "".join("_" if c.isspace() or not c.isprintable() else c for c in name) or "_"


def bits(value, width):
    """A whole number as a width-bit two's complement string."""
    return format(value & ((1 << width) - 1), "0%db" % width)
