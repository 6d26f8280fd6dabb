# Builds small trace files record by record, for the reader's and numeko-trace's tests.
import struct

MAGIC = b"NKTRACE\n"


def s16(text):
    data = text.encode()
    return struct.pack("<H", len(data)) + data


def s32(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data


def l32(items):
    return struct.pack("<H", len(items)) + b"".join(struct.pack("<I", i) for i in items)


def header(version=1, process=4242):
    return MAGIC + struct.pack("<HHI", version, 0, process)


def record(kind, body):
    return struct.pack("<BI", kind, len(body)) + body


def opened(conn, resolution=-12, transport=1, endpoint="127.0.0.1:5000", ticks=0):
    return record(1, struct.pack("<IBb", conn, transport, resolution) + s16(endpoint) +
                  struct.pack("<q", ticks))


def closed(conn):
    return record(2, struct.pack("<I", conn))


def verilog_port(conn, index, name, width, path=None):
    declaration = struct.pack("<BI", 19, index) + s32(name) + l32([width])
    return record(3, struct.pack("<I", conn) + s16(path or "/top/dut/" + name) + declaration)


def std_logic_port(conn, index, name, dims=(1,)):
    declaration = struct.pack("<BI", 17, index) + s32(name) + l32(list(dims))
    return record(3, struct.pack("<I", conn) + s16("/top/dut/" + name) + declaration)


def enum_port(conn, index, name, literals):
    declaration = struct.pack("<BI", 10, index) + s32(name)
    declaration += bytes([0, len(literals) - 1, len(literals)])
    declaration += b"".join(s16(literal) for literal in literals) + l32([1])
    return record(3, struct.pack("<I", conn) + s16("/top/dut/" + name) + declaration)


def integer_port(conn, index, name, low, high, count=1):
    declaration = struct.pack("<BI", 13, index) + s32(name) + struct.pack("<ii", low, high)
    declaration += l32([count])
    return record(3, struct.pack("<I", conn) + s16("/top/dut/" + name) + declaration)


def real_port(conn, index, name):
    declaration = struct.pack("<BI", 12, index) + s32(name) + l32([1])
    return record(3, struct.pack("<I", conn) + s16("/top/dut/" + name) + declaration)


def registration(conn, key, path, nfunction, sent, driven, resolution=-12):
    return record(4, struct.pack("<II", conn, key) + s16(path) + s16(nfunction) +
                  struct.pack("b", resolution) + l32(sent) + l32(driven))


def link(conn, key, ticks=0, mode=1, command="numekotb /top/dut -nfunc f"):
    return record(5, struct.pack("<IIqB", conn, key, ticks, mode) + s32(command))


def unlink(conn, key, ticks, cause=2, text=""):
    return record(6, struct.pack("<IIqB", conn, key, ticks, cause) + s16(text))


def call(conn, key, ticks, values=b"", trigger=1, text=""):
    # Only an immediate call (trigger 5) carries a text.
    return record(7, struct.pack("<IIqB", conn, key, ticks, trigger) +
                  (s16(text) if trigger == 5 else b"") + values)


def value(index, data):
    return struct.pack("<BI", 25, index) + data


def answer(conn, key, driven=b"", next_ticks=None, failure=None):
    if failure is not None:
        end = b"\x09" + s16(failure)
    elif next_ticks is None:
        end = b"\x07"
    else:
        end = b"\x06" + struct.pack("<q", next_ticks)
    return record(8, struct.pack("<II", conn, key) + driven + end)


def command(conn, ticks, text, error=None):
    return record(9, struct.pack("<IqB", conn, ticks, 1 if error else 0) + s32(text) +
                  s16(error or ""))


def ended(ticks, cause=4):
    return record(10, struct.pack("<qB", ticks, cause))


def bits(text):
    """A Verilog value's wire bytes from its bits, most significant first ("10zx")."""
    return bytes("01zx".index(c) for c in text.lower())


def counter_run(width=4, calls=5, y_of=lambda k: k, failing=None, period=10000):
    """A test bench link of /top/dut with one Verilog output y (sent) and input x (driven):
    call k at k periods sends y = y_of(k) and is answered x = k."""
    data = header() + opened(1) + registration(1, 0, "/top/dut", "count", [1], [2])
    data += link(1, 0) + verilog_port(1, 1, "y", width) + verilog_port(1, 2, "x", width)
    for k in range(calls):
        y = y_of(k)
        y_bits = y if isinstance(y, str) else format(y % (1 << width), "0%db" % width)
        data += call(1, 0, k * period, bits(y_bits), trigger=3)
        if failing == k:
            data += answer(1, 0, failure="deliberate at call %d" % k)
        else:
            data += answer(1, 0, value(2, bits(format(k % (1 << width), "0%db" % width))),
                           (k + 1) * period)
    data += unlink(1, 0, calls * period, cause=4) + closed(1) + ended(calls * period)
    return data
