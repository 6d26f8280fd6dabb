# Reads trace files (NUMEKO_TRACE=FILE): the header, then record after record, joined into calls
# with their instance, ports and answer. A damaged or cut file is read up to its last whole record.
import os
import struct

from . import server, values

MAGIC = b"NKTRACE\n"
VERSION = 1
HEADER_SIZE = 16
MAX_BODY = 1 << 28
KIND_NAMES = {1: "connection opened", 2: "connection closed", 3: "port", 4: "registration",
              5: "link made", 6: "link ended", 7: "call", 8: "answer", 9: "out-of-band command",
              10: "run ended"}
TRIGGERS = {1: "time", 2: "rising", 3: "falling", 4: "change", 5: "immediate"}
TRANSPORTS = {1: "TCP", 2: "pipe"}
ENDINGS = {0: "other", 1: "failure", 2: "nonumekotb", 3: "replaced", 4: "quit or restart",
           5: "library unloaded"}


class TraceError(Exception):
    """A file that is no trace this reader can read: missing, not a trace, another version."""


class _Bad(Exception):
    """A record that cannot be right: what is wrong with it."""


class Header:
    def __init__(self, version, flags, process):
        self.version = version
        self.flags = flags
        self.process = process


class Call:
    """One call and its answer. sent and driven: [(values.Port, wire bytes)]."""

    def __init__(self, conn, key, instance, nfunction, resolution, ticks, trigger, text, sent,
                 offset):
        self.conn = conn
        self.key = key
        self.instance = instance
        self.nfunction = nfunction
        self.resolution = resolution
        self.ticks = ticks
        self.trigger = trigger
        self.text = text
        self.sent = sent
        self.offset = offset
        self.driven = []
        self.answered = False
        self.next_ticks = None
        self.failure = None
        self.seconds = None  # the trace keeps no time of the answer


class Event:
    """Anything else worth a line: kind (connection, closed, link, unlink, command, end),
    its simulation time (None: none), the instance it concerns (or None), a text."""

    def __init__(self, kind, ticks, resolution, instance, text, offset):
        self.kind = kind
        self.ticks = ticks if ticks is not None and ticks >= 0 else None
        self.resolution = resolution
        self.instance = instance
        self.text = text
        self.offset = offset


class _Body:
    """The fields of one record body, read in order; running past its end is damage."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if n > len(self.data) - self.at:
            raise _Bad("its fields run past its body of %d bytes" % len(self.data))
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def u8(self):
        return self.take(1)[0]

    def i8(self):
        return struct.unpack("b", self.take(1))[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i64(self):
        return struct.unpack("<q", self.take(8))[0]

    def string16(self):
        return self.take(self.u16()).decode("utf-8", "replace")

    def string32(self):
        return self.take(self.u32()).decode("utf-8", "replace")

    def list32(self):
        count = self.u16()
        return list(struct.unpack("<%dI" % count, self.take(4 * count)))

    def rest(self):
        return self.take(len(self.data) - self.at)

    def end(self):
        if self.at != len(self.data):
            raise _Bad("%d bytes are left over in its body" % (len(self.data) - self.at))


class TraceReader:
    """Opens a trace and checks its header (TraceError when it cannot be read at all).
    items() yields Call and Event objects; a damaged or truncated end stops the reading and
    on_damage (or the damage attribute, when not given) gets the message."""

    def __init__(self, path, on_damage=None):
        self.path = os.fspath(path)
        self.on_damage = on_damage
        self.damage = None
        self.records = 0
        try:
            self._file = open(self.path, "rb")
        except OSError as error:
            raise TraceError("cannot read %s: %s" % (self.path, error.strerror or error))
        try:
            self.size = os.fstat(self._file.fileno()).st_size
            self.header = self._read_header()
        except BaseException:
            self._file.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._file.close()

    def _read_header(self):
        data = self._file.read(HEADER_SIZE)
        if data[:len(MAGIC)] != MAGIC[:len(data)] or not data:
            raise TraceError("%s is not a trace (no NKTRACE header)" % self.path)
        if len(data) < HEADER_SIZE:
            raise TraceError("trace %s: truncated header (%d of %d bytes)" % (
                self.path, len(data), HEADER_SIZE))
        version, flags, process = struct.unpack_from("<HHI", data, 8)
        if version != VERSION:
            raise TraceError("trace %s is format version %d; this reader reads version %d" % (
                self.path, version, VERSION))
        return Header(version, flags, process)

    def _stop(self, how, kind, offset, why=None):
        text = "trace %s: %s record of kind %d at byte %d (after %d records)" % (
            self.path, how, kind, offset, self.records)
        if why:
            text += ": " + why
        self.damage = text
        if self.on_damage is not None:
            self.on_damage(text)

    def records_raw(self):
        """(kind, offset, body bytes) of each whole record; stops at damage."""
        self._file.seek(HEADER_SIZE)
        offset = HEADER_SIZE
        self.records = 0
        self.damage = None
        while True:
            head = self._file.read(5)
            if not head:
                return
            if len(head) < 5:
                self._stop("truncated", head[0], offset)
                return
            kind, length = struct.unpack("<BI", head)
            if kind not in KIND_NAMES:
                self._stop("damaged", kind, offset, "unknown kind")
                return
            if length > MAX_BODY:
                self._stop("damaged", kind, offset, "a body of %d bytes is past the limit" %
                           length)
                return
            if length > self.size - offset - 5:
                self._stop("truncated", kind, offset)
                return
            body = self._file.read(length)
            if len(body) < length:
                self._stop("truncated", kind, offset)
                return
            yield kind, offset, body
            self.records += 1
            offset += 5 + length

    def items(self):
        """Calls (once answered, or once it is clear no answer comes) and other events, in the
        order the trace holds them."""
        state = _State()
        for kind, offset, body in self.records_raw():
            try:
                made = state.record(kind, _Body(body), offset)
            except _Bad as bad:
                self._stop("damaged", kind, offset, str(bad))
                break
            except (server.ProtocolError, ValueError, struct.error) as bad:
                self._stop("damaged", kind, offset, str(bad))
                break
            for item in made:
                yield item
        for item in state.flush():
            yield item

    def calls(self):
        for item in self.items():
            if isinstance(item, Call):
                yield item


class _State:
    """What the records so far have declared: connections, ports, instances, waiting calls."""

    def __init__(self):
        self.resolutions = {}  # conn -> tick exponent
        self.ports = {}  # (conn, index) -> values.Port
        self.instances = {}  # (conn, key) -> (path, n-function, resolution, sent, driven)
        self.waiting = {}  # (conn, key) -> Call without its answer yet
        self.resolution = -15

    def flush(self, keys=None):
        for key in list(self.waiting) if keys is None else keys:
            call = self.waiting.pop(key, None)
            if call is not None:
                yield call

    def _known(self, conn):
        if conn not in self.resolutions:
            raise _Bad("connection %d was not opened" % conn)
        return conn

    def _instance(self, conn, key):
        found = self.instances.get((conn, key))
        if found is None:
            raise _Bad("instance %d of connection %d is not registered" % (key, conn))
        return found

    def _port(self, conn, index):
        port = self.ports.get((conn, index))
        if port is None:
            raise _Bad("port %d of connection %d is not declared" % (index, conn))
        return port

    def _value(self, body, port):
        if port.size > len(body.data) - body.at:
            raise _Bad("the value of port %s needs %d bytes, %d are left" % (
                port.name, port.size, len(body.data) - body.at))
        return body.take(port.size)

    def record(self, kind, body, offset):
        handler = getattr(self, "_kind%d" % kind)
        made = handler(body, offset)
        body.end()
        return made

    def _kind1(self, body, offset):
        conn, transport, resolution = body.u32(), body.u8(), body.i8()
        endpoint, ticks = body.string16(), body.i64()
        if conn == 0 or conn in self.resolutions:
            raise _Bad("connection %d opened twice" % conn)
        if transport not in TRANSPORTS:
            raise _Bad("unknown transport %d" % transport)
        self.resolutions[conn] = resolution
        self.resolution = resolution
        return [Event("connection", ticks, resolution, None, "connection %d opened: %s %s" % (
            conn, TRANSPORTS.get(transport, "transport %d" % transport), endpoint), offset)]

    def _kind2(self, body, offset):
        conn = self._known(body.u32())
        made = list(self.flush([key for key in self.waiting if key[0] == conn]))
        return made + [Event("closed", None, self.resolution, None,
                             "connection %d closed" % conn, offset)]

    def _kind3(self, body, offset):
        conn = self._known(body.u32())
        body.string16()  # the signal's full path; the declaration names it
        code = body.u8()
        if code not in values.KIND_SIZES:
            raise _Bad("unknown port kind %d" % code)
        port = server._read_declaration(body, code)
        self.ports[(conn, port.index)] = port
        return []

    def _kind4(self, body, offset):
        conn, key = self._known(body.u32()), body.u32()
        path, nfunction, resolution = body.string16(), body.string16(), body.i8()
        sent, driven = body.list32(), body.list32()
        if (conn, key) in self.instances:
            raise _Bad("instance %d registered twice" % key)
        self.instances[(conn, key)] = (path, nfunction, resolution, sent, driven)
        return []

    def _resolution(self, conn):
        return self.resolutions.get(conn, self.resolution)

    def _kind5(self, body, offset):
        conn, key, ticks, mode = body.u32(), body.u32(), body.i64(), body.u8()
        command = body.string32()
        path = self._instance(conn, key)[0]
        what = {1: "test bench", 2: "component"}.get(mode, "mode %d" % mode)
        return [Event("link", ticks, self._resolution(conn), path, "%s linked as %s: %s" % (
            path, what, command), offset)]

    def _kind6(self, body, offset):
        conn, key, ticks, cause = body.u32(), body.u32(), body.i64(), body.u8()
        text = body.string16()
        path = self._instance(conn, key)[0]
        made = list(self.flush([(conn, key)]))
        why = ENDINGS.get(cause, "cause %d" % cause) + (": " + text if text else "")
        return made + [Event("unlink", ticks, self._resolution(conn), path,
                             "%s link ended (%s)" % (path, why), offset)]

    def _kind7(self, body, offset):
        conn, key, ticks, trigger = self._known(body.u32()), body.u32(), body.i64(), body.u8()
        if trigger not in TRIGGERS:
            raise _Bad("unknown trigger %d" % trigger)
        # Only an immediate call carries a text.
        text = body.string16() if trigger == 5 else ""
        path, nfunction, resolution, sent, _ = self._instance(conn, key)
        pairs = []
        for index in sent:
            port = self._port(conn, index)
            pairs.append((port, self._value(body, port)))
        made = list(self.flush([(conn, key)]))
        name = TRIGGERS.get(trigger, "trigger %d" % trigger)
        self.waiting[(conn, key)] = Call(conn, key, path, text if trigger == 5 and text
                                         else nfunction, resolution, ticks, name, text, pairs,
                                         offset)
        return made

    def _kind8(self, body, offset):
        conn, key = body.u32(), body.u32()
        self._instance(conn, key)
        call = self.waiting.pop((conn, key), None)
        if call is None:
            raise _Bad("an answer to no call")
        while True:
            code = body.u8()
            if code == 25:
                port = self._port(conn, body.u32())
                call.driven.append((port, self._value(body, port)))
            elif code == 6:
                call.next_ticks = body.i64()
                break
            elif code in (7, 8):
                break
            elif code == 9:
                call.failure = body.string16()
                break
            else:
                raise _Bad("reply record code %d" % code)
        call.answered = True
        return [call]

    def _kind9(self, body, offset):
        conn, ticks, status = body.u32(), body.i64(), body.u8()
        if conn:
            self._known(conn)
        command, error = body.string32(), body.string16()
        text = 'command "%s"' % command + (" failed: %s" % error if status else "")
        return [Event("command", ticks, self._resolution(conn), None, text, offset)]

    def _kind10(self, body, offset):
        ticks, cause = body.i64(), body.u8()
        made = list(self.flush())
        return made + [Event("end", ticks, self.resolution, None, "run ended (%s)" % ENDINGS.get(
            cause, "cause %d" % cause), offset)]
