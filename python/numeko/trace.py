# numeko-trace (also python -m numeko.trace): looks at a run's recorded calls. show prints one line
# per call, vcd writes them as waveforms, diff finds where two runs part, stats sums a run up.
import argparse
import fnmatch
import struct
import sys

from . import notation, tracefile, vcd, values

PROG = "numeko-trace"


class Selection:
    """The calls a command looks at: instance patterns and a time window, in ticks once the
    trace's resolution is known."""

    def __init__(self, instances=None, start=None, end=None):
        self.instances = instances or []
        self.start_text, self.end_text = start, end
        self._window = {}

    def window(self, resolution):
        if resolution not in self._window:
            start = end = None
            if self.start_text is not None:
                start = notation.parse_time(self.start_text, resolution)
            if self.end_text is not None:
                end = notation.parse_time(self.end_text, resolution)
            self._window[resolution] = (start, end)
        return self._window[resolution]

    def wants(self, instance, ticks, resolution):
        if self.instances and not any(_matches(instance, p) for p in self.instances):
            return False
        start, end = self.window(resolution)
        return (start is None or ticks >= start) and (end is None or ticks <= end)

    def wants_event(self, event):
        # Events of no instance (connections, commands) only when no instance is asked for.
        if self.instances and (event.instance is None or not any(
                _matches(event.instance, p) for p in self.instances)):
            return False
        if event.ticks is None:
            return True
        start, end = self.window(event.resolution)
        return (start is None or event.ticks >= start) and (end is None or event.ticks <= end)


def _parts(instance):
    # VHDL paths are /top/u_dut, Verilog ones top.u_dut.
    return [part for part in instance.replace(".", "/").split("/") if part]


def _matches(instance, pattern):
    # A plain name matches a path's last parts; wildcards the whole path.
    if any(c in pattern for c in "*?["):
        return fnmatch.fnmatchcase(instance, pattern)
    wanted = _parts(pattern)
    return instance == pattern or (bool(wanted) and _parts(instance)[-len(wanted):] == wanted)


def _ports_text(pairs):
    return " ".join("%s=%s" % (port.name, notation.value_text(port, data)) for port, data in pairs)


def _answer_text(call, unit):
    if call.failure is not None:
        return "failed: %s" % call.failure
    if not call.answered:
        return "no answer (the trace ends)"
    if call.next_ticks is None:
        return "done"
    return "next %s" % notation.time_text(call.next_ticks, call.resolution, unit)


def call_line(call, unit=None):
    """One call as a line: time, instance, n-function, the values sent, the answer."""
    trigger = " (%s)" % call.trigger if call.trigger else ""
    parts = ["%s %s %s%s" % (notation.time_text(call.ticks, call.resolution, unit),
                             call.instance, call.nfunction, trigger)]
    if call.sent:
        parts.append(_ports_text(call.sent))
    answer = _ports_text(call.driven)
    parts.append("-> " + (answer + "; " if answer else "") + _answer_text(call, unit))
    return "  ".join(parts)


def event_line(event, unit=None):
    """Something other than a call (a link made or ended, an out-of-band command)."""
    when = ""
    if event.ticks is not None:
        when = notation.time_text(event.ticks, event.resolution, unit) + " "
    return "%s%s" % (when, event.text)


def _unit(args):
    if args.unit is None:
        return None
    exponent = notation.unit_exponent(args.unit)
    if exponent is None:
        raise ValueError("--unit takes s, ms, us, ns, ps or fs, not %r" % args.unit)
    return exponent


def _open(path, warnings):
    return tracefile.TraceReader(path, on_damage=warnings.append)


def cmd_show(args, out):
    unit = _unit(args)
    selection = Selection(args.instance, args.start, args.end)
    warnings = []
    shown = 0
    with _open(args.file, warnings) as reader:
        for item in reader.items():
            if isinstance(item, tracefile.Call):
                if selection.wants(item.instance, item.ticks, item.resolution):
                    out.write(call_line(item, unit) + "\n")
                    shown += 1
            elif not args.calls and selection.wants_event(item):
                out.write(event_line(item, unit) + "\n")
    return _finish(warnings)


def cmd_stats(args, out):
    selection = Selection(args.instance, args.start, args.end)
    warnings = []
    per = {}
    first = last = None
    resolution = None
    failures = []
    slow = []
    commands = 0
    with _open(args.file, warnings) as reader:
        header = reader.header
        for item in reader.items():
            if not isinstance(item, tracefile.Call):
                commands += item.kind == "command"
                continue
            if not selection.wants(item.instance, item.ticks, item.resolution):
                continue
            resolution = item.resolution
            entry = per.setdefault(item.instance, {"calls": 0, "immediate": 0, "failures": 0,
                                                   "nfunctions": set(), "first": item.ticks,
                                                   "last": item.ticks})
            entry["calls"] += 1
            entry["immediate"] += item.trigger == "immediate"
            entry["nfunctions"].add(item.nfunction)
            entry["last"] = item.ticks
            first = item.ticks if first is None else min(first, item.ticks)
            last = item.ticks if last is None else max(last, item.ticks)
            if item.failure is not None:
                entry["failures"] += 1
                failures.append(item)
            if item.seconds is not None:
                slow.append((item.seconds, item))
    calls = sum(entry["calls"] for entry in per.values())
    out.write("trace %s: format version %d, %d call%s, %d instance%s\n" % (
        args.file, header.version, calls, "" if calls == 1 else "s", len(per),
        "" if len(per) == 1 else "s"))
    if first is not None:
        out.write("time span %s to %s\n" % (notation.time_text(first, resolution),
                                            notation.time_text(last, resolution)))
    for instance in sorted(per):
        entry = per[instance]
        out.write("  %s  %s: %d call%s%s%s, %s to %s\n" % (
            instance, ",".join(sorted(entry["nfunctions"])), entry["calls"],
            "" if entry["calls"] == 1 else "s",
            " (%d immediate)" % entry["immediate"] if entry["immediate"] else "",
            ", %d failed" % entry["failures"] if entry["failures"] else "",
            notation.time_text(entry["first"], resolution),
            notation.time_text(entry["last"], resolution)))
    out.write("failures %d\n" % len(failures))
    for call in failures[:args.top]:
        out.write("  %s %s: %s\n" % (notation.time_text(call.ticks, call.resolution),
                                      call.instance, call.failure))
    if commands:
        out.write("out-of-band commands %d\n" % commands)
    if slow:
        slow.sort(key=lambda pair: -pair[0])
        total = sum(seconds for seconds, _ in slow)
        out.write("answers: mean %s, slowest:\n" % _duration(total / len(slow)))
        for seconds, call in slow[:args.top]:
            out.write("  %s  %s %s %s\n" % (_duration(seconds),
                                             notation.time_text(call.ticks, call.resolution),
                                             call.instance, call.nfunction))
    elif calls:
        out.write("answers: the trace keeps no times of its answers\n")
    return _finish(warnings)


def _duration(seconds):
    if seconds >= 1:
        return "%.3f s" % seconds
    if seconds >= 1e-3:
        return "%.3f ms" % (seconds * 1e3)
    return "%.1f us" % (seconds * 1e6)


def _call_key(call):
    return call.instance


def _first_difference(a, b):
    """(what, port name or None, value in a, value in b) for the first field in which two calls
    differ, or None when they are the same."""
    if a.ticks != b.ticks or a.resolution != b.resolution:
        return ("time", None, notation.time_text(a.ticks, a.resolution),
                notation.time_text(b.ticks, b.resolution))
    if a.nfunction != b.nfunction:
        return ("n-function", None, a.nfunction, b.nfunction)
    # The values sent first: what the designs did; then how the answers went.
    found = _values_difference("sent", a.sent, b.sent)
    if found:
        return found
    left, right = _answer_text(a, None), _answer_text(b, None)
    if left != right:
        return ("answer", None, left, right)
    return _values_difference("driven", a.driven, b.driven)


def _values_difference(what, left, right):
    # Ports pair up by name, in order (a port driven twice is two values).
    right_by_name = {}
    for port, data in right:
        right_by_name.setdefault(port.name, []).append((port, data))
    for port, data in left:
        others = right_by_name.get(port.name)
        if not others:
            return (what, port.name, notation.value_text(port, data), "(not %s)" % what)
        other, other_data = others.pop(0)
        if other_data != data or other.kind != port.kind:
            return (what, port.name, notation.value_text(port, data),
                    notation.value_text(other, other_data))
    for name, rest in right_by_name.items():
        if rest:
            return (what, name, "(not %s)" % what, notation.value_text(*rest[0]))
    return None


def cmd_diff(args, out):
    selection = Selection(args.instance, args.start, args.end)
    warnings = []
    with _open(args.a, warnings) as reader_a, _open(args.b, warnings) as reader_b:
        calls_a = [c for c in reader_a.calls() if selection.wants(c.instance, c.ticks, c.resolution)]
        calls_b = [c for c in reader_b.calls() if selection.wants(c.instance, c.ticks, c.resolution)]
    # Calls pair up per instance, in order: the n-th call of an instance in one run with its
    # n-th call in the other, however the instances interleave.
    queues = {}
    for call in calls_b:
        queues.setdefault(_call_key(call), []).append(call)
    positions = {key: 0 for key in queues}
    differing = 0
    first = None
    for call in calls_a:
        key = _call_key(call)
        queue = queues.get(key, [])
        n = positions.get(key, 0)
        positions[key] = n + 1
        if n >= len(queue):
            found = ("call", None, "made", "(not made: B has %d call%s of %s)" % (
                len(queue), "" if len(queue) == 1 else "s", key))
        else:
            found = _first_difference(call, queue[n])
        if found:
            differing += 1
            if first is None:
                first = (call, n + 1, found)
    extra = []
    for key, queue in queues.items():
        spare = len(queue) - positions.get(key, 0)
        if spare > 0:
            differing += spare
            extra.append((queue[positions.get(key, 0)], spare))
    if first is None and extra:
        call, spare = min(extra, key=lambda pair: pair[0].ticks)
        first = (call, positions.get(call.instance, 0) + 1,
                 ("call", None, "(not made: A has %d call%s of %s)" % (
                     positions.get(call.instance, 0),
                     "" if positions.get(call.instance, 0) == 1 else "s", call.instance), "made"))
    if first is None:
        out.write("no difference: %d call%s in each\n" % (len(calls_a),
                                                         "" if len(calls_a) == 1 else "s"))
        status = 0
    else:
        call, number, (what, port, left, right) = first
        out.write("first difference at %s, %s, call %d (%s):\n" % (
            notation.time_text(call.ticks, call.resolution), call.instance, number,
            call.nfunction))
        label = {"sent": "port %s", "driven": "driven port %s"}.get(what, what)
        label = label % port if port else label
        width = max(len(args.a), len(args.b))
        out.write("  %s\n    %-*s  %s\n    %-*s  %s\n" % (label, width, args.a, left, width,
                                                          args.b, right))
        out.write("%d call%s differ%s (A: %d call%s, B: %d call%s)\n" % (
            differing, "" if differing == 1 else "s", "s" if differing == 1 else "",
            len(calls_a), "" if len(calls_a) == 1 else "s", len(calls_b),
            "" if len(calls_b) == 1 else "s"))
        status = 1
    damaged = _finish(warnings)
    return damaged or status


def _vcd_kind(port):
    """(vcd kind, width, conversion of the wire bytes of one element group to a VCD value)."""
    if port.kind == values.VERILOG:
        table = bytes("01zx" + "x" * 252, "latin-1")
        return "wire", port.count, lambda data: data.translate(table).decode("latin-1")
    if port.kind == values.STD_LOGIC:
        table = bytes("xx01zx01x" + "x" * 247, "latin-1")
        return "wire", port.count, lambda data: data.translate(table).decode("latin-1")
    if port.kind == values.CHARACTER and set(port.alphabet) <= set("01"):
        table = bytes(port.alphabet + "x" * (256 - len(port.alphabet)), "latin-1")
        return "wire", port.count, lambda data: data.translate(table).decode("latin-1")
    return None


def _vcd_elements(port):
    """[(suffix, kind, width, converter)] for a port: one variable for a logic vector, one per
    element otherwise (enumerations and characters show their positions)."""
    logic = _vcd_kind(port)
    if logic and len(port.dims) < 2:
        kind, width, convert = logic
        return [("", kind, width, convert)]
    rows = port.count
    size = values.KIND_SIZES[port.kind]
    if logic:
        row = port.dims[-1]
        kind, _, convert = logic
        return [("(%d)" % i, kind, row, (lambda i: lambda data: convert(
            data[i * row:(i + 1) * row]))(i)) for i in range(rows // row)]
    fmt = {values.ENUM8: ("<B", 8), values.ENUM32: ("<I", 32), values.INTEGER: ("<i", 32),
           values.TIME: ("<q", 64), values.CHARACTER: ("<B", 8), values.REAL: ("<d", 64)}
    code, width = fmt[port.kind]
    kind = "real" if port.kind == values.REAL else "integer"

    def element(i):
        def convert(data):
            number = struct.unpack_from(code, data, i * size)[0]
            return number if kind == "real" else vcd.bits(number, width)
        return convert
    suffix = (lambda i: "") if rows == 1 else (lambda i: "(%d)" % i)
    return [(suffix(i), kind, width, element(i)) for i in range(rows)]


def cmd_vcd(args, out):
    selection = Selection(args.instance, args.start, args.end)
    warnings = []
    # First pass: the ports each instance exchanged and the trace's tick.
    layout = {}
    resolution = None
    with _open(args.file, warnings) as reader:
        for call in reader.calls():
            if not selection.wants(call.instance, call.ticks, call.resolution):
                continue
            # The finest tick of all connections: every time is then whole.
            resolution = call.resolution if resolution is None else min(resolution,
                                                                        call.resolution)
            ports = layout.setdefault(call.instance, {})
            for port, _ in call.sent + call.driven:
                ports.setdefault(port.name, port)
    if resolution is None:
        print("%s: %s: no calls to write" % (PROG, args.file), file=sys.stderr)
        _finish(warnings)
        return 1
    try:
        output = open(args.output, "w", encoding="utf-8", newline="\n")
    except OSError as error:
        raise tracefile.TraceError("cannot write %s: %s" % (args.output, error.strerror))
    with output:
        writer = vcd.VcdWriter(output, resolution, "calls of %s" % args.file)
        variables = {}
        initial = []
        for instance, ports in sorted(layout.items()):
            scope = _parts(instance) or ["top"]
            for name, port in ports.items():
                for suffix, kind, width, convert in _vcd_elements(port):
                    variable = writer.variable(scope, name + suffix, kind, width)
                    variables.setdefault((instance, name), []).append((variable, convert))
                    if kind != "real":
                        initial.append((variable, "x" * width if kind == "wire" else "x"))
            call_scope = scope + ["numeko"]
            variables[(instance, None)] = (
                writer.variable(call_scope, "call", "event"),
                writer.variable(call_scope, "calls", "integer", 32),
                writer.variable(call_scope, "failed", "wire", 1))
            event, count, failed = variables[(instance, None)]
            initial += [(count, "0"), (failed, "0")]
        writer.start(initial)
        counts = {}
        with _open(args.file, []) as reader:
            for call in reader.calls():
                if not selection.wants(call.instance, call.ticks, call.resolution):
                    continue
                ticks = call.ticks * 10 ** (call.resolution - resolution)
                event, count, failed = variables[(call.instance, None)]
                counts[call.instance] = counts.get(call.instance, 0) + 1
                writer.change(ticks, event, 1)
                writer.change(ticks, count, vcd.bits(counts[call.instance], 32))
                writer.change(ticks, failed, "1" if call.failure is not None else "0")
                for port, data in call.sent + call.driven:
                    for variable, convert in variables.get((call.instance, port.name), []):
                        writer.change(ticks, variable, convert(data))
    return _finish(warnings)


def _finish(warnings):
    """Prints what the readers said of damaged traces; the status for a damaged one."""
    for text in warnings:
        print("%s: %s" % (PROG, text), file=sys.stderr)
    return 3 if warnings else 0


def _parser():
    parser = argparse.ArgumentParser(
        prog=PROG, description="Look at a trace of a run's calls (NUMEKO_TRACE=FILE).",
        epilog="exit status: 0 fine (diff: no difference), 1 diff found a difference, "
        "2 unusable trace or bad arguments, 3 the trace is damaged (read up to the damage)")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True

    def filters(sub):
        sub.add_argument("--instance", "-i", action="append", metavar="PATH",
                         help="only this instance (a path, its last name, or a pattern "
                         "with * and ?); may be given again")
        sub.add_argument("--from", dest="start", metavar="TIME",
                         help="only calls at or after TIME (100ns, 1.5 us, or ticks)")
        sub.add_argument("--to", dest="end", metavar="TIME", help="only calls at or before TIME")

    show = commands.add_parser("show", help="one line per call")
    show.add_argument("file", metavar="FILE")
    filters(show)
    show.add_argument("--unit", help="show times in this unit (s, ms, us, ns, ps, fs)")
    show.add_argument("--calls", action="store_true",
                      help="calls only: no links made or ended, no out-of-band commands")
    show.set_defaults(run=cmd_show)

    wave = commands.add_parser("vcd", help="the linked ports and the calls as a VCD file")
    wave.add_argument("file", metavar="FILE")
    wave.add_argument("-o", "--output", required=True, metavar="OUT.vcd")
    filters(wave)
    wave.set_defaults(run=cmd_vcd)

    diff = commands.add_parser("diff", help="the first call where two traces differ")
    diff.add_argument("a", metavar="A")
    diff.add_argument("b", metavar="B")
    filters(diff)
    diff.set_defaults(run=cmd_diff)

    stats = commands.add_parser("stats", help="calls per instance, time span, failures, the "
                                "slowest answers")
    stats.add_argument("file", metavar="FILE")
    filters(stats)
    stats.add_argument("--top", type=int, default=5, metavar="N",
                       help="how many failures and slow answers to list (default 5)")
    stats.set_defaults(run=cmd_stats)
    return parser


def main(argv=None, out=None):
    args = _parser().parse_args(argv)
    out = out or sys.stdout
    try:
        return args.run(args, out)
    except tracefile.TraceError as error:
        print("%s: %s" % (PROG, error), file=sys.stderr)
        return 2
    except ValueError as error:  # a time or unit given on the command line
        print("%s: %s" % (PROG, error), file=sys.stderr)
        return 2
    except BrokenPipeError:
        # show | head: the reader went away; nothing more to say.
        sys.stderr.close()
        return 0
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
