# numeko-trace and its reader on traces built here record by record: values in HDL notation,
# times with units, the reader on whole, cut, damaged and other-version files, and the show,
# diff, stats and vcd commands with their exit statuses.
import glob
import io
import os
import random
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tracebuild as tb  # noqa: E402
from numeko import notation, trace, tracefile, values  # noqa: E402


class Files:
    """Trace files in a folder of their own, removed after the test."""

    def __init__(self, case):
        self._dir = tempfile.TemporaryDirectory()
        case.addCleanup(self._dir.cleanup)

    def write(self, name, data):
        path = os.path.join(self._dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def path(self, name):
        return os.path.join(self._dir.name, name)


def run(*argv):
    """(status, stdout, stderr) of numeko-trace."""
    out, err = io.StringIO(), io.StringIO()
    saved = sys.stderr
    sys.stderr = err
    try:
        status = trace.main(list(argv), out=out)
    except SystemExit as exit_:
        status = exit_.code
    finally:
        sys.stderr = saved
    return status, out.getvalue(), err.getvalue()


class NotationTest(unittest.TestCase):
    def test_values(self):
        cases = [
            (values.Port(values.VERILOG, 1, "y", [12]), tb.bits("000010100101"), "12'h0a5"),
            (values.Port(values.VERILOG, 1, "y", [4]), tb.bits("1x0z"), "4'b1x0z"),
            (values.Port(values.VERILOG, 1, "c", [1]), tb.bits("1"), "1'h1"),
            (values.Port(values.VERILOG, 1, "c", [3]), bytes([7, 0, 1]), "3'bx01"),
            (values.Port(values.STD_LOGIC, 1, "s", [1]), bytes([3]), "'1'"),
            (values.Port(values.STD_LOGIC, 1, "v", [4]), bytes([2, 3, 4, 1]), '"01ZX"'),
            (values.Port(values.STD_LOGIC, 1, "m", [2, 2]), bytes([2, 3, 3, 2]), '("01", "10")'),
            (values.Port(values.CHARACTER, 1, "b", [3], characters="01"), bytes([1, 0, 1]),
             '"101"'),
            (values.Port(values.ENUM8, 1, "st", [1], literals=["idle", "busy"]), bytes([1]),
             "busy"),
            (values.Port(values.ENUM8, 1, "st", [1], literals=["idle", "busy"]), bytes([9]),
             "<9>"),
            (values.Port(values.ENUM8, 1, "st", [2], literals=["a", "b"]), bytes([1, 0]),
             "(b, a)"),
            (values.Port(values.INTEGER, 1, "n", [1], bounds=(-9, 9)), struct.pack("<i", -7),
             "-7"),
            (values.Port(values.INTEGER, 1, "w", [3], bounds=(0, 9)),
             struct.pack("<3i", 1, 2, 3), "(1, 2, 3)"),
            (values.Port(values.REAL, 1, "r", [1]), struct.pack("<d", 2), "2.0"),
            (values.Port(values.REAL, 1, "r", [1]), struct.pack("<d", 1e-20), "1e-20"),
            (values.Port(values.TIME, 1, "t", [1], resolution=-12), struct.pack("<q", 1500),
             "1.5 ns"),
        ]
        for port, data, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(notation.value_text(port, data), expected)

    def test_times(self):
        cases = [(15000, -12, None, "15 ns"), (15001, -12, None, "15.001 ns"),
                 (15001, -12, -12, "15001 ps"), (-5, -10, None, "-0.5 ns"),
                 (3, -9, -6, "0.003 us"), (7, -15, None, "0.000007 ns"), (2, -3, None, "2 ms"),
                 (0, -12, None, "0 ns")]
        for ticks, resolution, unit, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(notation.time_text(ticks, resolution, unit), expected)

    def test_parse_time(self):
        good = [("100 ns", -12, 100000), ("1.5us", -9, 1500), ("77", -9, 77), ("2 NS", -9, 2),
                ("-3ps", -12, -3), (".5 ns", -12, 500)]
        for text, resolution, ticks in good:
            with self.subTest(text=text):
                self.assertEqual(notation.parse_time(text, resolution), ticks)
        bad = [("1.0001ns", "whole number of ticks"), ("10 parsec", "unknown unit"),
               ("1.5", "ticks are whole"), ("ns", "not a time"), ("", "not a time"),
               ("1e3 ns", "not a time")]
        for text, message in bad:
            with self.subTest(text=text):
                with self.assertRaisesRegex(ValueError, message):
                    notation.parse_time(text, -12)


class ReaderTest(unittest.TestCase):
    def setUp(self):
        self.files = Files(self)

    def read(self, data):
        with tracefile.TraceReader(self.files.write("t.trace", data)) as reader:
            items = list(reader.items())
            return items, reader.damage

    def test_whole_run(self):
        items, damage = self.read(tb.counter_run(calls=3, failing=2))
        self.assertIsNone(damage)
        calls = [item for item in items if isinstance(item, tracefile.Call)]
        self.assertEqual([(c.ticks, c.trigger, c.next_ticks, c.failure) for c in calls],
                         [(0, "falling", 10000, None), (10000, "falling", 20000, None),
                          (20000, "falling", None, "deliberate at call 2")])
        self.assertEqual([(p.name, d) for p, d in calls[1].sent], [("y", tb.bits("0001"))])
        self.assertEqual([(p.name, d) for p, d in calls[1].driven], [("x", tb.bits("0001"))])
        kinds = [item.kind for item in items if isinstance(item, tracefile.Event)]
        self.assertEqual(kinds, ["connection", "link", "unlink", "closed", "end"])

    def test_immediate_call_and_command(self):
        data = tb.header() + tb.opened(1, resolution=-9, transport=2, endpoint="p")
        data += tb.registration(1, 0, "/top/dut", "tb", [], [1], resolution=-9)
        data += tb.integer_port(1, 1, "m", -9, 9)
        data += tb.call(1, 0, 7, trigger=5, text="eval_fn")
        data += tb.answer(1, 0, tb.value(1, struct.pack("<i", 4)))
        data += tb.command(1, 7, "force x 1") + tb.command(0, 8, "bad", error="no such")
        data += tb.closed(1) + tb.ended(9)
        items, damage = self.read(data)
        self.assertIsNone(damage)
        call = items[1]
        self.assertEqual((call.nfunction, call.trigger, call.next_ticks), ("eval_fn", "immediate",
                                                                         None))
        self.assertEqual(trace.call_line(call), "7 ns /top/dut eval_fn (immediate)  -> m=4; done")
        self.assertEqual([trace.event_line(item) for item in items[2:4]],
                         ['7 ns command "force x 1"', '8 ns command "bad" failed: no such'])

    def test_every_cut_reads_the_whole_records_before_it(self):
        data = tb.counter_run(calls=3)
        with tracefile.TraceReader(self.files.write("whole", data)) as reader:
            ends = []
            for kind, offset, body in reader.records_raw():
                ends.append(offset + 5 + len(body))
        for cut in range(tracefile.HEADER_SIZE, len(data)):
            with self.subTest(cut=cut):
                with tracefile.TraceReader(self.files.write("cut", data[:cut])) as reader:
                    list(reader.items())
                    whole = sum(1 for end in ends if end <= cut)
                    self.assertEqual(reader.records, whole)
                    if cut in ends or cut == tracefile.HEADER_SIZE:
                        self.assertIsNone(reader.damage)
                    else:
                        start = max([tracefile.HEADER_SIZE] + [e for e in ends if e <= cut])
                        self.assertRegex(reader.damage, r"truncated record of kind \d+ at byte "
                                         r"%d \(after %d records\)$" % (start, whole))

    def test_damaged_records(self):
        base = tb.header() + tb.opened(1) + tb.registration(1, 0, "/top/dut", "f", [1], [2])
        base += tb.verilog_port(1, 1, "y", 4) + tb.verilog_port(1, 2, "x", 4)
        good_call = tb.call(1, 0, 0, tb.bits("0000"))
        cases = [
            ("unknown kind", tb.record(42, b""), "unknown kind"),
            ("over the limit", struct.pack("<BI", 7, (1 << 28) + 1), "past the limit"),
            ("left over", tb.record(2, struct.pack("<II", 1, 0)), "left over"),
            ("short body", tb.record(2, b"\x01"), "run past its body"),
            ("short value", tb.call(1, 0, 0, tb.bits("00")), "needs 4 bytes"),
            ("undeclared port", good_call + tb.answer(1, 0, tb.value(9, b"\x00")),
             "port 9 of connection 1 is not declared"),
            ("unknown instance", tb.call(1, 5, 0), "instance 5 of connection 1"),
            ("answer to no call", tb.answer(1, 0), "an answer to no call"),
            ("bad reply code", good_call + tb.record(8, struct.pack("<II", 1, 0) + b"\x30"),
             "reply record code 48"),
            ("port kind", tb.record(3, struct.pack("<I", 1) + tb.s16("p") + b"\x63"),
             "unknown port kind 99"),
        ]
        for name, tail, message in cases:
            with self.subTest(name):
                items, damage = self.read(base + tail + tb.ended(0))
                self.assertRegex(damage, r"^trace .*: damaged record of kind \d+ at byte %d "
                                 r"\(after \d+ records\): .*%s" % (
                                     len(base) + (len(good_call) if tail.startswith(good_call)
                                                  and tail != good_call else 0), message))

    def test_unreadable_files(self):
        cases = [
            ("version", tb.header(version=2) + tb.ended(0),
             "is format version 2; this reader reads version 1"),
            ("magic", b"#!/bin/sh\necho hello\n", "is not a trace"),
            ("empty", b"", "is not a trace"),
            ("short header", tb.header()[:11], "truncated header"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(tracefile.TraceError, message):
                    tracefile.TraceReader(self.files.write(name, data))
        with self.assertRaisesRegex(tracefile.TraceError, "cannot read"):
            tracefile.TraceReader(self.files.path("missing"))


class CommandsTest(unittest.TestCase):
    def setUp(self):
        self.files = Files(self)
        self.a = self.files.write("a.trace", tb.counter_run())
        self.b = self.files.write("b.trace", tb.counter_run(
            y_of=lambda k: k if k < 3 else "x1zz", failing=4))

    def test_show(self):
        status, out, _ = run("show", self.b, "--calls")
        self.assertEqual(status, 0)
        lines = out.splitlines()
        self.assertEqual(len(lines), 5)
        self.assertEqual(lines[3], "30 ns /top/dut count (falling)  y=4'bx1zz  -> x=4'h3; next 40 ns")
        self.assertEqual(lines[4], "40 ns /top/dut count (falling)  y=4'bx1zz  -> failed: "
                         "deliberate at call 4")

    def test_show_filters(self):
        cases = [
            (["--from", "20ns", "--to", "30 ns", "--calls"], ["20 ns", "30 ns"]),
            (["--from", "20000", "--to", "20000", "--calls"], ["20 ns"]),
            (["-i", "dut", "--to", "10ns", "--calls"], ["0 ns", "10 ns"]),
            (["-i", "/top/*", "--to", "0ns", "--calls"], ["0 ns"]),
            (["-i", "other"], []),
        ]
        for options, starts in cases:
            with self.subTest(options=options):
                status, out, _ = run("show", self.a, *options)
                self.assertEqual(status, 0)
                self.assertEqual([line.split(" /")[0] for line in out.splitlines()], starts)
        # Links and connections are shown, in the window and for the instance asked for.
        status, out, _ = run("show", self.a, "--from", "45ns")
        self.assertEqual(out.splitlines(), ["50 ns /top/dut link ended (quit or restart)",
                                            "connection 1 closed",
                                            "50 ns run ended (quit or restart)"])
        status, out, _ = run("show", self.a, "-i", "dut", "--from", "45ns")
        self.assertEqual(out.splitlines(), ["50 ns /top/dut link ended (quit or restart)"])

    def test_show_units_and_bad_times(self):
        status, out, _ = run("show", self.a, "--calls", "--unit", "ps", "--to", "10ns")
        self.assertEqual([line.split(" /")[0] for line in out.splitlines()], ["0 ps", "10000 ps"])
        for options, message in ((["--unit", "parsec"], "--unit takes"),
                                 (["--from", "1.5"], "ticks are whole")):
            with self.subTest(options=options):
                status, _, err = run("show", self.a, *options)
                self.assertEqual(status, 2)
                self.assertIn(message, err)

    def test_diff(self):
        status, out, _ = run("diff", self.a, self.b)
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), [
            "first difference at 30 ns, /top/dut, call 4 (count):",
            "  port y",
            "    %s  4'h3" % self.a,
            "    %s  4'bx1zz" % self.b,
            "2 calls differ (A: 5 calls, B: 5 calls)"])
        status, out, _ = run("diff", self.a, self.a)
        self.assertEqual((status, out), (0, "no difference: 5 calls in each\n"))

    def test_diff_cases(self):
        cases = [
            ("shorter", tb.counter_run(calls=3), "call 4 (count):", "(not made: B has 3 calls",
             "2 calls differ"),
            ("answer", tb.counter_run(failing=1), "call 2 (count):", "failed: deliberate",
             "1 call differs"),
            ("time", tb.counter_run(period=10001), "call 1 (count):", "next 10.001 ns",
             "5 calls differ"),
        ]
        for name, data, where, value, count in cases:
            with self.subTest(name):
                other = self.files.write(name, data)
                status, out, _ = run("diff", self.a, other)
                self.assertEqual(status, 1)
                self.assertIn(where, out)
                self.assertIn(value, out)
                self.assertIn(count, out)
        # The other way round: the longer trace's calls are the ones B lacks... or has more of.
        status, out, _ = run("diff", self.files.path("shorter"), self.a)
        self.assertEqual(status, 1)
        self.assertIn("(not made: A has 3 calls of /top/dut)", out)

    def test_diff_pairs_calls_per_instance(self):
        # Two instances whose calls interleave differently in the two runs: no difference.
        def two(order):
            data = tb.header() + tb.opened(1)
            for key, path in ((0, "/top/a"), (1, "/top/b")):
                data += tb.registration(1, key, path, "f", [key + 1], [])
                data += tb.verilog_port(1, key + 1, "y", 2)
            for key, k in order:
                data += tb.call(1, key, 10 * k, tb.bits("01")) + tb.answer(1, key)
            return data + tb.ended(100)
        a = self.files.write("ab", two([(0, 1), (1, 1), (0, 2), (1, 2)]))
        b = self.files.write("ba", two([(1, 1), (0, 1), (1, 2), (0, 2)]))
        self.assertEqual(run("diff", a, b)[:2], (0, "no difference: 4 calls in each\n"))

    def test_stats(self):
        status, out, _ = run("stats", self.b)
        self.assertEqual(status, 0)
        self.assertIn("5 calls, 1 instance", out)
        self.assertIn("time span 0 ns to 40 ns", out)
        self.assertIn("/top/dut  count: 5 calls, 1 failed", out)
        self.assertIn("40 ns /top/dut: deliberate at call 4", out)

    def test_damaged_and_unreadable(self):
        cut = self.files.write("cut", tb.counter_run()[:-30])
        other = self.files.write("v2", tb.header(version=2))
        for command in (["show", cut], ["stats", cut], ["diff", self.a, cut],
                        ["vcd", cut, "-o", self.files.path("cut.vcd")]):
            with self.subTest(command=command[0]):
                status, out, err = run(*command)
                self.assertEqual(status, 3)
                self.assertRegex(err, r"truncated record of kind \d+ at byte \d+")
        for command in (["show", other], ["diff", self.a, other], ["stats", self.files.path("x")]):
            with self.subTest(command=command):
                status, out, err = run(*command)
                self.assertEqual(status, 2)
                self.assertTrue(err.startswith("numeko-trace: "))

    def test_vcd(self):
        path = self.files.path("b.vcd")
        status, _, _ = run("vcd", self.b, "-o", path)
        self.assertEqual(status, 0)
        with open(path) as f:
            text = f.read()
        head, _, changes = text.partition("$enddefinitions $end\n")
        self.assertIn("$timescale 1 ps $end", head)
        self.assertIn("$scope module top $end\n$scope module dut $end\n$var wire 4 ! y $end\n"
                      "$var wire 4 \" x $end\n$scope module numeko $end\n$var event 1 # call $end",
                      head)
        # Changes at each call's time, in order; values only when they change.
        self.assertIn("#30000\n1#\nb00000000000000000000000000000100 $\nbx1zz !\nb0011 \"\n",
                      changes)
        self.assertTrue(changes.endswith("#40000\n1#\nb00000000000000000000000000000101 $\n1%\n"))
        status, _, err = run("vcd", self.b, "-o", os.path.join(self.files.path("no"), "x.vcd"))
        self.assertEqual(status, 2)
        self.assertIn("cannot write", err)

    def test_vcd_of_vhdl_kinds(self):
        data = tb.header() + tb.opened(1, resolution=-15)
        data += tb.registration(1, 0, "/top/dut", "f", [1, 2, 3], [4], resolution=-15)
        data += tb.std_logic_port(1, 1, "v", (4,)) + tb.enum_port(1, 2, "st", ["idle", "busy"])
        data += tb.integer_port(1, 3, "w", -5, 5, count=2) + tb.real_port(1, 4, "r")
        data += tb.call(1, 0, 10 ** 6, bytes([0, 6, 7, 8]) + b"\x01" + struct.pack("<2i", -1, 2))
        data += tb.answer(1, 0, tb.value(4, struct.pack("<d", 0.5)))
        path = self.files.path("v.vcd")
        self.assertEqual(run("vcd", self.files.write("v", data), "-o", path)[0], 0)
        with open(path) as f:
            text = f.read()
        self.assertIn("$timescale 1 fs $end", text)
        for line in ("$var wire 4 ! v $end", "$var integer 8 \" st $end",
                     "$var integer 32 # w(0) $end", "$var real 64 % r $end",
                     "bx01x !", "b00000001 \"", "b11111111111111111111111111111111 #", "r0.5 %"):
            with self.subTest(line=line):
                self.assertIn(line + "\n", text)
        status, out, _ = run("show", self.files.path("v"), "--calls")
        self.assertEqual(out, "1 ns /top/dut f (time)  v=\"ULH-\" st=busy w=(-1, 2)  -> r=0.5; "
                         "done\n")


class FuzzTest(unittest.TestCase):
    """The reader on the C++ reader's fuzzing corpus, the recorded samples and the traces built
    here, each cut and mutated at random: it reads, or stops with a message that says where, or
    refuses the file; nothing else. Bounded in time."""

    SECONDS = 8
    ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests")

    def seeds(self):
        seeds = [tb.counter_run(), tb.counter_run(calls=2, failing=1)]
        for folder in ("fuzz/corpus/trace_reader", "trace/samples"):
            for path in sorted(glob.glob(os.path.join(self.ROOT, folder, "*"))):
                if os.path.isfile(path) and os.path.getsize(path) < 1 << 20:
                    with open(path, "rb") as f:
                        seeds.append(f.read())
        return seeds

    def check(self, path):
        try:
            reader = tracefile.TraceReader(path)
        except tracefile.TraceError as error:
            self.assertTrue(str(error))
            return
        with reader:
            for item in reader.items():
                if isinstance(item, tracefile.Call):
                    trace.call_line(item)
                else:
                    trace.event_line(item)
            if reader.damage is not None:
                self.assertRegex(reader.damage, r"(truncated|damaged) record of kind \d+ at "
                                 r"byte \d+ \(after \d+ records\)")

    def test_corpus_and_mutations(self):
        files = Files(self)
        path = files.path("fuzz.trace")
        rng = random.Random(2024)
        seeds = self.seeds()
        for data in seeds:
            with open(path, "wb") as f:
                f.write(data)
            self.check(path)
        deadline = time.monotonic() + self.SECONDS
        rounds = 0
        while time.monotonic() < deadline and rounds < 20000:
            data = bytearray(rng.choice(seeds))
            for _ in range(rng.randint(1, 4)):
                how = rng.randrange(5)
                at = rng.randrange(len(data) + 1)
                if how == 0:
                    del data[at:]
                elif how == 1 and at < len(data):
                    data[at] ^= 1 << rng.randrange(8)
                elif how == 2 and at < len(data):
                    data[at] = rng.choice((0, 1, 0x7F, 0x80, 0xFF))
                elif how == 3:
                    data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
                elif at + 4 <= len(data):
                    data[at:at + 4] = struct.pack("<I", rng.choice((0, 1, 0xFFFF, 1 << 28,
                                                                    0xFFFFFFFF)))
            with open(path, "wb") as f:
                f.write(data)
            with self.subTest(round=rounds):
                self.check(path)
            rounds += 1
        self.assertGreater(rounds, 100)


if __name__ == "__main__":
    unittest.main()
