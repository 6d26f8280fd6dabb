# Unit tests of the numeko package: the bit helpers, value conversions, and the server against a
# scripted client that speaks the library's side of the wire byte by byte.
import os
import socket
import struct
import sys
import threading
import time
import unittest

import numeko
from numeko import commands, repeats, server, stream, transport, values

try:
    import numpy
except ImportError:
    numpy = None

GREETING = bytes([0xC8, 0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57])


def string32(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data


def ulist(items):
    return struct.pack("<H", len(items)) + b"".join(struct.pack("<I", i) for i in items)


def declare(kind, index, name, dims, extra=b"", resolution=None):
    head = struct.pack("<BI", kind, index)
    if resolution is not None:
        head += struct.pack("b", resolution)
    return head + string32(name) + extra + ulist(dims)


def enum8(index, name, literals, dims=(1,)):
    extra = bytes([0, len(literals) - 1, len(literals) % 256])
    extra += b"".join(struct.pack("<H", len(l)) + l.encode() for l in literals)
    return declare(10, index, name, dims, extra)


class Client:
    """The library's side of one connection, scripted."""

    def __init__(self, port, endpoint=(0, "0.0.0.0")):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.buf = b""
        self.sock.sendall(GREETING)
        assert self.read(4) == bytes([0xC9, 0xC6, 0x0E, 0x09])
        host = socket.inet_aton(endpoint[1])
        self.sock.sendall(struct.pack("<H", endpoint[0]) + host + b"\x01")

    def read(self, n):
        while len(self.buf) < n:
            data = self.sock.recv(4096)
            if not data:
                raise EOFError("server closed")
            self.buf += data
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def call(self, key, ticks, values_=b"", register=None, text=None):
        message = values_
        if register is not None:
            name, resolution, sent, driven = register
            message += b"\x02" + struct.pack("<I", key) + string32(name)
            message += struct.pack("b", resolution) + ulist(sent) + ulist(driven)
        if text is None:
            message += b"\x04" + struct.pack("<Iq", key, ticks)
        else:
            message += b"\x05" + struct.pack("<Iq", key, ticks) + string32(text)
        self.sock.sendall(message)

    def reply(self, sizes):
        """[(index, bytes)...], ending (code, payload)."""
        driven = []
        while True:
            code = self.read(1)[0]
            if code != 25:
                break
            index = struct.unpack("<I", self.read(4))[0]
            driven.append((index, self.read(sizes[index])))
        if code == 6:
            return driven, (6, struct.unpack("<q", self.read(8))[0])
        if code == 9:
            return driven, (9, self.read(struct.unpack("<H", self.read(2))[0]).decode())
        return driven, (code, None)

    def close(self):
        self.sock.close()


class Warnings:
    """Collects what Server.warn prints, for the time of a with block."""

    def __enter__(self):
        self.lines = []
        self._original = server.Server.warn
        server.Server.warn = lambda _, text: self.lines.append(text)
        return self.lines

    def __exit__(self, *_):
        server.Server.warn = self._original


class Environment:
    """Sets (a value) or unsets (None) an environment variable for a with block."""

    def __init__(self, name, value):
        self.name, self.value = name, value

    def __enter__(self):
        self.saved = os.environ.get(self.name)
        self._set(self.value)

    def __exit__(self, *_):
        self._set(self.saved)

    def _set(self, value):
        if value is None:
            os.environ.pop(self.name, None)
        else:
            os.environ[self.name] = value


class Serving:
    """serve() on a thread, on a free loopback port."""

    def __init__(self, functions, **options):
        self.ready = threading.Event()
        self.stats = None
        self.error = None

        def ready(port):
            self.port = port
            self.ready.set()

        def run():
            try:
                self.stats = numeko.serve(functions, socket=0, host="127.0.0.1", on_ready=ready,
                                          **options)
            except BaseException as error:  # reported by join
                self.error = error
                self.ready.set()

        self.thread = threading.Thread(target=run)
        self.thread.start()
        assert self.ready.wait(10)

    def join(self):
        self.thread.join(20)
        assert not self.thread.is_alive(), "serve did not return"
        if self.error:
            raise self.error
        return self.stats


class BitsTest(unittest.TestCase):
    def test_to_int(self):
        cases = [("0101", False, 5), ("1111", True, -1), ("0111", True, 7), ("LH", False, 1),
                 ("1000", True, -8), ("10X1", False, None), ("Z", False, None),
                 ("", False, None), ("+1", False, None), (" 1", False, None), ("1_0", False, None),
                 ("1" * 80, False, (1 << 80) - 1), ("h0", True, -2)]
        for bits, signed, want in cases:
            with self.subTest(bits=bits, signed=signed):
                self.assertEqual(numeko.to_int(bits, signed), want)
        self.assertEqual(numeko.to_int(["01", "1X"]), [1, None])

    def test_from_int(self):
        for value, width, want in [(5, 4, "0101"), (-1, 4, "1111"), (-8, 4, "1000"),
                                   (15, 4, "1111"), (0, 1, "0")]:
            with self.subTest(value=value):
                self.assertEqual(numeko.from_int(value, width), want)
                self.assertEqual(numeko.to_int(want, value < 0), value)
        for value, width in [(16, 4), (-9, 4), (1, 0)]:
            with self.subTest(value=value, width=width):
                self.assertRaises(ValueError, numeko.from_int, value, width)
        for value in (1.5, "1", True):
            self.assertRaises(TypeError, numeko.from_int, value, 4)


class ValuesTest(unittest.TestCase):
    def test_logic_both_ways(self):
        std = values.Port(values.STD_LOGIC, 1, "d", [9])
        self.assertEqual(std.decode(bytes(range(9))), "UX01ZWLH-")
        self.assertEqual(std.encode("UX01ZWLH-"), bytes(range(9)))
        self.assertEqual(std.encode("uxzwlh-01"), bytes([0, 1, 4, 5, 6, 7, 8, 2, 3]))
        verilog = values.Port(values.VERILOG, 2, "v", [5])
        self.assertEqual(verilog.decode(bytes([0, 1, 2, 3, 7])), "01ZXX")
        self.assertEqual(verilog.encode("01zx1"), bytes([0, 1, 2, 3, 1]))
        self.assertEqual(verilog.encode([1, 0, True, 0, 1]), bytes([1, 0, 1, 0, 1]))
        char = values.Port(values.CHARACTER, 3, "c", [2], characters="aA")
        self.assertEqual(char.decode(bytes([1, 0])), "Aa")
        self.assertEqual(char.encode("aA"), bytes([0, 1]))  # both cases exist: taken exactly

    def test_logic_refused(self):
        port = values.Port(values.STD_LOGIC, 1, "d", [4])
        cases = [("010", "expected 4 characters for port d, got 3"),
                 ("01Q0", "'Q' is not a value of port d (std_logic: one of UX01ZWLH-)"),
                 ("01\u20ac0", "is not a value of port d"),
                 ([0, 1, 2, 0], "port d takes characters of UX01ZWLH-, or bits 0 and 1; got 2"),
                 (5, "expected 4 elements for port d")]
        for value, text in cases:
            with self.subTest(value=value):
                with self.assertRaises(values.PortError) as caught:
                    port.encode(value)
                self.assertIn(text, str(caught.exception))

    def test_two_dimensions(self):
        port = values.Port(values.STD_LOGIC, 1, "mem", [2, 3])
        self.assertEqual(port.decode(bytes([2, 3, 1, 4, 7, 6])), ["01X", "ZHL"])
        self.assertEqual(port.encode(["ZZZ", "111"]), bytes([4, 4, 4, 3, 3, 3]))
        with self.assertRaises(values.PortError):
            port.encode(["ZZZ", "11"])
        ints = values.Port(values.INTEGER, 2, "grid", [2, 2], bounds=(-10, 10))
        data = struct.pack("<4i", 1, -2, 3, 4)
        decoded = ints.decode(data)
        self.assertEqual(decoded.tolist() if numpy is not None else decoded, [[1, -2], [3, 4]])
        self.assertEqual(ints.encode([[1, -2], [3, 4]]), data)
        if numpy is not None:
            self.assertEqual(ints.encode(numpy.array([[1, -2], [3, 4]])), data)
            with self.assertRaises(values.PortError):
                ints.encode(numpy.array([1, -2, 3, 4]))

    def test_numbers(self):
        integer = values.Port(values.INTEGER, 1, "n", [1], bounds=(-7, 7))
        real = values.Port(values.REAL, 2, "r", [2])
        time_ = values.Port(values.TIME, 3, "t", [1], resolution=-9)
        enum = values.Port(values.ENUM8, 4, "st", [1], literals=["idle", "busy", "'a'"])
        self.assertEqual(integer.decode(struct.pack("<i", -7)), -7)
        self.assertEqual(integer.encode(3.0), struct.pack("<i", 3))
        self.assertEqual(real.encode([1, -0.5]), struct.pack("<2d", 1, -0.5))
        self.assertEqual(time_.encode(1 << 40), struct.pack("<q", 1 << 40))
        self.assertEqual(enum.encode("BUSY"), b"\x01")
        self.assertEqual(enum.encode("'a'"), b"\x02")
        self.assertEqual(enum.encode(2), b"\x02")
        if numpy is not None:
            self.assertEqual(integer.encode(numpy.int64(5)), struct.pack("<i", 5))
            self.assertEqual(real.decode(struct.pack("<2d", 1, 2)).dtype, numpy.float64)
        refused = [(integer, 8, "8 is out of the range -7 to 7 of port n"),
                   (integer, 1.5, "port n takes whole numbers, got 1.5"),
                   (integer, "3", "port n takes whole numbers"),
                   (real, [1.0], "expected 2 elements for port r, got 1"),
                   (real, ["a", 1], "port r takes real numbers"),
                   (enum, "'A'", "is not a literal of port st (one of idle, busy, 'a')"),
                   (enum, 3, "3 is out of the range 0 to 2 of port st")]
        for port, value, text in refused:
            with self.subTest(port=port.name, value=value):
                with self.assertRaises(values.PortError) as caught:
                    port.encode(value)
                self.assertIn(text, str(caught.exception))


    def test_arrays_without_numpy(self):
        saved = values.numpy
        values.numpy = None
        try:
            real = values.Port(values.REAL, 1, "r", [2])
            grid = values.Port(values.INTEGER, 2, "g", [2, 2], bounds=(-9, 9))
            self.assertEqual(real.decode(struct.pack("<2d", 1.5, -2)), [1.5, -2.0])
            self.assertEqual(grid.decode(struct.pack("<4i", 1, 2, 3, 4)), [[1, 2], [3, 4]])
            self.assertEqual(grid.encode(((1, 2), (3, 4))), struct.pack("<4i", 1, 2, 3, 4))
        finally:
            values.numpy = saved


class SpinSettingTest(unittest.TestCase):
    def test_values(self):
        cases = [("", None, False), ("0", 0, False), ("250", 250, False),
                 ("abc", None, True), ("-5", None, True), ("999999", 100000, True)]
        saved = os.environ.get("NUMEKO_SPIN_US")
        try:
            for text, bound, problem in cases:
                with self.subTest(text=text):
                    os.environ["NUMEKO_SPIN_US"] = text
                    stream._spin_setting = None
                    got = stream.spin_setting()
                    self.assertEqual((got[0], got[1] is not None), (bound, problem))
        finally:
            if saved is None:
                os.environ.pop("NUMEKO_SPIN_US", None)
            else:
                os.environ["NUMEKO_SPIN_US"] = saved
            stream._spin_setting = None



class SpinPolicyTest(unittest.TestCase):
    """The same decisions as the library's policy, over scripted reply times (microseconds)."""

    @staticmethod
    def play(policy, reply_us, stolen_us, count, stolen_of_4=4):
        polls = 0
        for _ in range(count):
            bound = policy.bound()
            reply = reply_us / 1e6
            if bound:
                polls += 1
                stolen = stolen_us > 0 and (polls - 1) % 4 < stolen_of_4
                longest = stolen_us / 1e6 if stolen else 1e-6
                policy.record(True, True, reply <= bound or stolen, longest, reply)
            else:
                policy.record(False, False, False, 0.0, reply)
        return polls

    def test_decisions(self):
        # what, setting, processors, steps, polls in the last step, reason, calls to skip
        cases = [
            ("off", 0, 2, [(10, 0, 40)], 0, "off", 0),
            ("one processor", None, 1, [(10, 0, 40)], 0, "one processor", 0),
            ("user's bound on one processor", 100, 1, [(10, 0, 40)], 40, "polling", 0),
            ("quick replies", None, 2, [(10, 0, 40)], 40, "polling", 0),
            ("slow peer", None, 2, [(600, 0, 2000)], 15, "missed", 62),
            ("noisy moment", None, 2, [(10, 0, 40), (10, 300, 1)], 1, "busy", 8),
            ("back after it", None, 2, [(10, 0, 40), (10, 300, 1), (10, 0, 40)], 32,
             "polling", 0),
            ("busy machine", None, 2, [(10, 2000, 4000)], 20, "busy", 108),
            ("brief interruption", None, 2, [(10, 0, 40), (10, 30, 40)], 40, "polling", 0),
            ("most polls interrupted", None, 2, [(10, 2000, 4000, 3)], 27, "busy", 19),
            ("half of them", None, 2, [(10, 2000, 400, 2)], 57, "busy", 1),
        ]
        for what, setting, processors, steps, polls, reason, skip in cases:
            with self.subTest(what):
                policy = stream.SpinPolicy(setting, processors)
                for step in steps:
                    got = self.play(policy, *step)
                self.assertEqual((got, policy.reason, policy.pause), (polls, reason, skip))

    def test_bound_follows_the_median(self):
        policy = stream.SpinPolicy(None, 2)
        self.play(policy, 100, 0, 40)
        self.assertAlmostEqual(policy.bound(), 400e-6)
        self.play(policy, 8, 0, 40)
        self.assertAlmostEqual(policy.bound(), 50e-6)


def t_kinds(inputs, t, info):
    assert inputs == {"data": "0101XZ10", "n": -7, "r": 2.5, "tin": 1500}, inputs
    assert info.ports["q"]["direction"] == "out" and info.ports["data"]["direction"] == "inout"
    assert info.ticks == 2000 and t == 2e-6 and info.resolution == -9
    outputs = {"q": inputs["data"][::-1], "n": inputs["n"] * 2, "r": inputs["r"] + 1,
               "tin": inputs["tin"] + 1, "st": "stop", "data": "11111111"}
    if info.text == "t_kinds":
        return outputs, t + 5e-9
    return outputs, info.ticks + 7


def t_fail(inputs, t, info):
    raise KeyError("missing")


def t_noout(inputs, t, info):
    pass


def t_cmd(inputs, t, info):
    numeko.command("puts one")
    numeko.command("puts two")
    return None


def t_bigcmd(inputs, t, info):
    numeko.command("x" * ((1 << 20) + 1))


SIZES = {1: 8, 2: 8, 3: 4, 4: 8, 5: 8, 6: 1}
DECLARATIONS = (declare(17, 1, "data", [8]) + declare(17, 2, "q", [8])
                + declare(13, 3, "n", [1], struct.pack("<ii", -100, 100))
                + declare(12, 4, "r", [1]) + declare(16, 5, "tin", [1], resolution=-9)
                + enum8(6, "st", ["idle", "run", "stop"]))


def sent_values():
    return (b"\x19" + struct.pack("<I", 1) + bytes([2, 3, 2, 3, 1, 4, 3, 2])
            + b"\x19" + struct.pack("<Ii", 3, -7) + b"\x19" + struct.pack("<Id", 4, 2.5)
            + b"\x19" + struct.pack("<Iq", 5, 1500))


class ServerTest(unittest.TestCase):
    def test_values_next_times_and_failures(self):
        functions = {"t_kinds": t_kinds, "t_fail": t_fail, "t_noout": t_noout}
        serving = Serving(functions, connections=1, quiet=True)
        client = Client(serving.port)
        client.sock.sendall(DECLARATIONS)
        client.call(0, 2000, sent_values(), register=("t_kinds", -9, [1, 3, 4, 5], [2, 3, 4, 5, 6, 1]))
        driven, end = client.reply(SIZES)
        self.assertEqual(dict(driven), {
            2: bytes([2, 3, 4, 1, 3, 2, 3, 2]), 3: struct.pack("<i", -14),
            4: struct.pack("<d", 3.5), 5: struct.pack("<q", 1501), 6: b"\x02", 1: bytes([3] * 8)})
        self.assertEqual(end, (6, 2007))  # ticks given as an int
        client.call(0, 2000, sent_values(), text="t_kinds")
        self.assertEqual(client.reply(SIZES)[1], (6, 2005))  # seconds, rounded to ticks
        client.call(0, 2000, text="t_fail")
        self.assertEqual(client.reply(SIZES), ([], (9, "t_fail: KeyError: 'missing'")))
        client.call(0, 2000, text="t_noout")
        self.assertEqual(client.reply(SIZES), ([], (7, None)))
        client.call(0, 2000, text="nosuch")
        self.assertEqual(client.reply(SIZES)[1], (9, "nosuch: no n-function named nosuch"))
        client.close()
        stats = serving.join()
        self.assertEqual((stats.connections, stats.calls, stats.failures), (1, 5, 2))

    def test_bad_outputs_name_the_port(self):
        cases = [({"q": "01"}, "f: expected 8 characters for port q, got 2"),
                 ({"nosuch": 1}, "f: outputs['nosuch'] names no driven port of this instance "
                                 "(driven: q, n)"),
                 ({"n": 101}, "f: 101 is out of the range -100 to 100 of port n"),
                 (({"n": 1}, "soon"), "f: tnext must be None (done), a time in seconds"),
                 ((None, float("inf")), "f: tnext inf s is not a time the simulator can reach"),
                 ([1, 2], "f: outputs must be a dict by port name, got list"),
                 ((1, 2, 3), "f: an n-function returns outputs or (outputs, tnext)")]
        answers = iter(cases)
        serving = Serving({"f": lambda inputs, t, info: next(answers)[0]}, connections=1,
                          quiet=True)
        client = Client(serving.port)
        client.sock.sendall(DECLARATIONS)
        for number, (_, text) in enumerate(cases):
            with self.subTest(text=text):
                client.call(0, 0, register=("f", -9, [], [2, 3]) if number == 0 else None)
                driven, end = client.reply(SIZES)
                self.assertEqual(end[0], 9)
                self.assertTrue(end[1].startswith(text), end[1])
        # Serving goes on after failures.
        client.close()
        self.assertEqual(serving.join().failures, len(cases))

    def test_protocol_faults_end_the_connection_only(self):
        warnings = []
        original = server.Server.warn
        server.Server.warn = lambda self, text: warnings.append(text)
        try:
            serving = Serving({}, connections=3)
            bad = socket.create_connection(("127.0.0.1", serving.port))
            bad.sendall(b"GET / HTTP/1.0\r\n\r\n")
            self.assertEqual(bad.recv(10), b"")  # closed without an answer
            bad.close()
            for record in (b"\x03", b"\x04" + struct.pack("<Iq", 9, 0)):
                client = Client(serving.port)
                client.sock.sendall(record)
                self.assertEqual(client.sock.recv(10), b"")
                client.close()
            self.assertEqual(serving.join().connections, 3)
        finally:
            server.Server.warn = original
        self.assertEqual(warnings, ["connection ended: the client's greeting was not the library's",
                                    "connection ended: unknown record code 3",
                                    "connection ended: call of unregistered instance 9"])

    def test_commands_in_order_after_the_reply(self):
        endpoint = socket.socket()
        endpoint.bind(("127.0.0.1", 0))
        endpoint.listen(4)
        received = []

        def library():
            for _ in range(2):
                conn, _ = endpoint.accept()
                data = b""
                while len(data) < 5 or len(data) < 5 + struct.unpack("<I", data[1:5])[0]:
                    data += conn.recv(4096)
                received.append(data)
                conn.close()

        taker = threading.Thread(target=library)
        taker.start()
        serving = Serving({"t_cmd": t_cmd, "t_bigcmd": t_bigcmd}, connections=1, quiet=True)
        client = Client(serving.port, endpoint=(endpoint.getsockname()[1], "127.0.0.1"))
        client.call(0, 0, register=("t_cmd", -9, [], []))
        self.assertEqual(client.reply({})[1], (7, None))
        taker.join(10)
        self.assertEqual(received, [b"\x65\x08\x00\x00\x00puts one", b"\x65\x08\x00\x00\x00puts two"])
        client.call(0, 0, text="t_bigcmd")
        end = client.reply({})[1]
        self.assertEqual(end[0], 9)
        self.assertIn("longer than the 1048576 that the simulator takes", end[1])
        client.close()
        serving.join()
        endpoint.close()

    def test_unreachable_endpoint_drops_the_command(self):
        saved = commands.CONNECT_LIMIT, commands.CLOSE_LIMIT
        commands.CONNECT_LIMIT = commands.CLOSE_LIMIT = 0.3
        warnings = []
        original = server.Server.warn
        server.Server.warn = lambda self, text: warnings.append(text)
        try:
            # Bound but not listening: connects are refused, and no other program can take
            # the port meanwhile.
            closed = socket.socket()
            closed.bind(("127.0.0.1", 0))
            port = closed.getsockname()[1]
            serving = Serving({"t_cmd": t_cmd}, connections=1)
            client = Client(serving.port, endpoint=(port, "127.0.0.1"))
            client.call(0, 0, register=("t_cmd", -9, [], []))
            self.assertEqual(client.reply({})[1], (7, None))
            deadline = time.monotonic() + 5
            while len(warnings) < 2 and time.monotonic() < deadline:
                time.sleep(0.05)
            client.close()
            serving.join()
            closed.close()
        finally:
            commands.CONNECT_LIMIT, commands.CLOSE_LIMIT = saved
            server.Server.warn = original
        self.assertEqual(len([w for w in warnings if "cannot reach the simulator's out-of-band "
                              "endpoint 127.0.0.1:%d" % port in w]), 2, warnings)

    def test_calls_limit_keeps_the_connection_for_the_next_serve(self):
        calls = []
        functions = {"f": lambda inputs, t, info: calls.append(info.call)}
        serving = Serving(functions, calls=1, quiet=True)
        client = Client(serving.port)
        client.call(0, 0, register=("f", -9, [], []))
        self.assertEqual(client.reply({})[1], (7, None))
        self.assertEqual(serving.join().calls, 1)
        client.call(0, 10)
        done = {}
        thread = threading.Thread(target=lambda: done.update(stats=numeko.serve(
            functions, socket=serving.port, host="127.0.0.1", calls=1, quiet=True)))
        thread.start()
        self.assertEqual(client.reply({})[1], (7, None))
        thread.join(10)
        self.assertEqual(calls, [1, 2])
        self.assertTrue(numeko.close())
        self.assertFalse(numeko.close())
        client.close()

    def test_command_outside_a_call(self):
        self.assertRaises(RuntimeError, numeko.command, "run 10")


@unittest.skipUnless(sys.platform.startswith("linux"), "signals and the POSIX pipe")
class InterruptTest(unittest.TestCase):
    """Ctrl-C while listening and while serving a connection: serve raises KeyboardInterrupt with
    the connection and the listening pipe closed."""

    SCRIPT = (
        "import os, sys, numeko\n"
        "try:\n"
        "    numeko.serve({}, pipe=sys.argv[1], on_ready=lambda port: print('ready', flush=True))\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted', os.path.exists(os.path.join(numeko.transport.pipe_directory(),\n"
        "                                                     sys.argv[1])), flush=True)\n")

    def run_case(self, connect):
        import subprocess
        import signal
        name = "numeko-int-%d-%d" % (os.getpid(), connect)
        child = subprocess.Popen([sys.executable, "-c", self.SCRIPT, name], stdout=subprocess.PIPE,
                                 text=True)
        try:
            self.assertEqual(child.stdout.readline().strip(), "ready")
            sock = None
            if connect:
                sock = socket.socket(socket.AF_UNIX)
                sock.connect(os.path.join(transport.pipe_directory(), name))
                self.assertEqual(sock.recv(1), b"\x01")
                sock.sendall(GREETING)
                self.assertEqual(len(sock.recv(4)), 4)
                sock.sendall(b"\x01")
                time.sleep(0.2)
            child.send_signal(signal.SIGINT)
            self.assertEqual(child.stdout.readline().strip(), "interrupted False")
            if sock is not None:
                self.assertEqual(sock.recv(10), b"")  # the connection was closed
                sock.close()
        finally:
            child.stdout.close()
            child.kill()
            child.wait()

    def test_while_listening(self):
        self.run_case(connect=False)

    def test_while_serving(self):
        self.run_case(connect=True)


@unittest.skipUnless(sys.platform.startswith("linux"), "the POSIX pipe")
class PipeTest(unittest.TestCase):
    def test_pipe_greets_and_serves(self):
        name = "numeko-test-%d" % os.getpid()
        ready = threading.Event()
        result = {}
        thread = threading.Thread(target=lambda: result.update(stats=numeko.serve(
            {"f": lambda i, t, info: ({}, 5)}, pipe=name, connections=1, quiet=True,
            on_ready=lambda port: ready.set())))
        thread.start()
        self.assertTrue(ready.wait(10))
        folder = transport.pipe_directory()
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        sock = socket.socket(socket.AF_UNIX)
        sock.connect(os.path.join(folder, name))
        self.assertEqual(sock.recv(1), b"\x01")
        sock.sendall(GREETING)
        self.assertEqual(sock.recv(4), bytes([0xC9, 0xC6, 0x0E, 0x09]))
        # No endpoint on a pipe: the opening byte follows at once.
        sock.sendall(b"\x01\x02" + struct.pack("<I", 0) + string32("f") + b"\xf7" + ulist([])
                     + ulist([]) + b"\x04" + struct.pack("<Iq", 0, 0))
        self.assertEqual(sock.recv(9), b"\x06" + struct.pack("<q", 5))
        sock.close()
        thread.join(10)
        self.assertEqual(result["stats"].calls, 1)
        self.assertFalse(os.path.exists(os.path.join(folder, name)))


class RepeatedFailuresTest(unittest.TestCase):
    """Which failure lines are printed, for sequences of (link, text) and the connection's end."""

    def test_sequences(self):
        a, b, c = "f: bad", "f: worse", "g: bad"
        cases = [
            ("once", [(1, a)], [a], []),
            ("three in full", [(1, a)] * 3, [a] * 3, []),
            ("the fourth counted", [(1, a)] * 4, [a] * 3, [a + " (repeated 1 more time)"]),
            ("a run, then another text", [(1, a)] * 6 + [(1, b)],
             [a] * 3 + [a + " (repeated 3 more times)", b], []),
            ("runs of two links apart", [(1, a), (2, a)] * 5 + [(2, c)],
             [a] * 6 + [a + " (repeated 2 more times)", c], [a + " (repeated 2 more times)"]),
            ("an earlier text again starts anew", [(1, a)] * 5 + [(1, b), (1, a)],
             [a] * 3 + [a + " (repeated 2 more times)", b, a], []),
            ("the first line of a longer text", [(1, "f: one\ntwo")] * 5,
             ["f: one\ntwo"] * 3, ["f: one (repeated 2 more times)"]),
        ]
        for name, failures, printed, at_close in cases:
            with self.subTest(name):
                filter_ = repeats.RepeatedFailures()
                lines = []
                for link, text in failures:
                    lines += filter_.failed(link, text)
                self.assertEqual(lines, printed)
                self.assertEqual(filter_.close(), at_close)
                self.assertEqual(filter_.close(), [])


class FailureFloodTest(unittest.TestCase):
    def test_a_function_failing_on_every_call_is_summed_up(self):
        calls = 200
        with Warnings() as warnings:
            serving = Serving({"t_fail": t_fail}, connections=1)
            client = Client(serving.port)
            for number in range(calls):
                client.call(0, number, register=("t_fail", -9, [], []) if number == 0 else None)
                # Every call is still answered with the failure.
                self.assertEqual(client.reply({})[1], (9, "t_fail: KeyError: 'missing'"))
            client.close()
            stats = serving.join()
        self.assertEqual(stats.failures, calls)
        self.assertEqual(warnings, ["t_fail: KeyError: 'missing'"] * 3 + [
            "t_fail: KeyError: 'missing' (repeated %d more times)" % (calls - 3)])


class AllowedNFunctionsTest(unittest.TestCase):
    def test_only_the_listed_ones_run(self):
        ran = []
        functions = {name: (lambda name: lambda i, t, info: ran.append(name))(name)
                     for name in ("a", "b", "c")}
        for given in (["a", "b"], "a, b"):
            with self.subTest(nfunctions=given):
                del ran[:]
                serving = Serving(functions, connections=1, quiet=True, nfunctions=given)
                client = Client(serving.port)
                client.call(0, 0, register=("a", -9, [], []))
                self.assertEqual(client.reply({})[1], (7, None))
                for name in ("c", "nosuch", "A"):
                    client.call(0, 0, text=name)
                    self.assertEqual(client.reply({})[1], (
                        9, "n-function '%s' is not in the server's list of allowed n-functions"
                        % name))
                # The server goes on after a refused call.
                client.call(0, 0, text="b")
                self.assertEqual(client.reply({})[1], (7, None))
                client.close()
                stats = serving.join()
                self.assertEqual(ran, ["a", "b"])
                self.assertEqual((stats.calls, stats.failures), (5, 3))

    def test_an_empty_list_is_refused(self):
        for given in ([], "", " , ", [5]):
            with self.subTest(nfunctions=given):
                with self.assertRaises(ValueError):
                    numeko.serve({}, socket=0, nfunctions=given)


class BindingTest(unittest.TestCase):
    """Only loopback is served unless an address is named; naming another says who can call.
    Nothing here connects from outside: the warning is checked on a listener alone."""

    def test_loopback_by_default(self):
        for host in (None, "", "127.0.0.1", "localhost"):
            with self.subTest(host=host):
                listener = transport.listen(host, 0, None)
                try:
                    self.assertTrue(listener.address.startswith("127."), listener.address)
                    self.assertTrue(listener.loopback)
                finally:
                    listener.close()

    def test_every_address_is_announced(self):
        cases = [(None, "the served n-functions"), (["b", "a"], "the n-functions a, b")]
        for nfunctions, who in cases:
            with self.subTest(nfunctions=nfunctions):
                # The announcement comes before on_ready, which stops serve at once.
                with Warnings() as warnings, self.assertRaises(_Ready) as ready:
                    numeko.serve({}, socket=0, host="0.0.0.0", nfunctions=nfunctions,
                                 on_ready=_stop_at_ready)
                self.assertEqual(warnings, [
                    "listening on 0.0.0.0:%d: any machine that reaches this port can call %s"
                    % (ready.exception.port, who)])

    def test_loopback_is_not_announced(self):
        with Warnings() as warnings:
            with self.assertRaises(_Ready):
                numeko.serve({}, socket=0, on_ready=_stop_at_ready)
        self.assertEqual(warnings, [])


class _Ready(Exception):
    def __init__(self, port):
        super().__init__(port)
        self.port = port


def _stop_at_ready(port):
    raise _Ready(port)


@unittest.skipUnless(sys.platform.startswith("linux"), "the POSIX pipe")
class PipeNameTest(unittest.TestCase):
    """NUMEKO_PIPE names the shared pipe for the server as for the library."""

    def test_pipe_name(self):
        cases = [(None, transport.SHARED_PIPE_NAME), ("", transport.SHARED_PIPE_NAME),
                 ("run_a", "run_a")]
        for value, name in cases:
            with self.subTest(value=value), Environment("NUMEKO_PIPE", value):
                self.assertEqual(numeko.pipe_name(), name)

    def test_serve_listens_on_the_named_pipe(self):
        name = "numeko-env-%d" % os.getpid()
        seen = []

        def ready(port):
            seen.append(os.path.exists(transport.pipe_file(name)))
            raise _Ready(port)

        with Environment("NUMEKO_PIPE", name), self.assertRaises(_Ready):
            numeko.serve({}, on_ready=ready, quiet=True)
        self.assertEqual(seen, [True])
        self.assertFalse(os.path.exists(transport.pipe_file(name)))

    def test_command_line_names_the_pipe(self):
        import subprocess
        import tempfile
        name = "numeko-cli-%d" % os.getpid()
        with tempfile.TemporaryDirectory() as folder:
            module = os.path.join(folder, "tb_cli.py")
            with open(module, "w") as f:
                f.write("def f(inputs, t, info):\n    return None\n")
            for how, arguments, value in [("--pipe", ["--pipe", name], None),
                                          ("NUMEKO_PIPE", [], name)]:
                with self.subTest(how), Environment("NUMEKO_PIPE", value):
                    child = subprocess.Popen(
                        [sys.executable, "-m", "numeko", "--module", module, "--connections", "1"]
                        + arguments, stderr=subprocess.PIPE, text=True,
                        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
                    try:
                        self.assertEqual(child.stderr.readline().strip(),
                                         "numeko: serving tb_cli on the pipe " + name)
                        sock = socket.socket(socket.AF_UNIX)
                        sock.connect(transport.pipe_file(name))
                        self.assertEqual(sock.recv(1), b"\x01")
                        sock.close()
                        self.assertEqual(child.wait(30), 0)
                    finally:
                        child.stderr.close()
                        if child.poll() is None:
                            child.kill()
                            child.wait()


if __name__ == "__main__":
    unittest.main()
