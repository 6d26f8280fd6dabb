# Serving connections one after another and answering each call with a Python n-function.
import numbers
import socket
import struct
import sys

from . import commands, repeats, stream as stream_mod, transport, values

_GREETING_TAIL = bytes([0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57])
_MAX_NAME = 64 * 1024
_MAX_LITERALS = 1 << 16
_SLICE = 0.1
_DONE = b"\x07"
_U32 = struct.Struct("<I").unpack
_KEY_TIME = struct.Struct("<Iq").unpack
_current = None  # the server whose n-function is running, for command()
_spin_warned = False
_paused = None  # a connection left open by calls=N, for the next serve of the same endpoint


class ProtocolError(Exception):
    """Bytes from the client that are not the library's."""


class _NotAllowed(Exception):
    """A call of an n-function that the server was not given leave to call; its text is the
    whole failure."""


class Stats:
    """What a serve did: connections ended, calls answered, calls answered with a failure."""

    def __init__(self):
        self.connections = 0
        self.calls = 0
        self.failures = 0

    def __repr__(self):
        return "Stats(connections=%d, calls=%d, failures=%d)" % (
            self.connections, self.calls, self.failures)


class Info(dict):
    """The info argument of an n-function: a dict whose keys also read as attributes."""

    def __getattr__(self, key):
        try:
            return self[key]
        except KeyError:
            raise AttributeError(key) from None


class _Instance:
    def __init__(self, name, resolution, sent, driven):
        self.name = name
        self.resolution = resolution
        self.sent = sent
        self.driven = driven
        self.calls = 0
        self.info = None
        self.driven_by_name = None


class _Connection:
    """The state of one served connection: its stream, declared ports and instances."""

    def __init__(self, conn, listener):
        self.conn = conn
        self.stream = stream_mod.Stream(conn)
        self.listener = listener
        self.opened = False
        self.ports = {}
        self.instances = {}
        self.inputs = {}
        self.sender = None
        self.failures = repeats.RepeatedFailures()


def command(text):
    """Has the simulator run a command of its command language, after the current call has
    been answered and once it has taken the commands asked for before."""
    if _current is None or _current._connection is None or _current._connection.sender is None:
        raise RuntimeError("no connection is being served")
    _current._connection.sender.enqueue(text)


class Server:
    def __init__(self, functions, quiet=False, verbose=False, calls=None, nfunctions=None):
        self.functions = functions
        self.allowed = nfunctions  # a set of names, or None: every one
        self.quiet = quiet
        self.verbose = verbose
        self.calls_limit = calls
        self.stats = Stats()
        self._functions = {}  # found by name, once per serve
        self._connection = None
        self._stop = False

    def warn(self, text):
        if not self.quiet:
            print("numeko: " + text, file=sys.stderr, flush=True)

    def say(self, text):
        if self.verbose:
            print("numeko: " + text, file=sys.stderr, flush=True)

    # One connection until it ends; False when serving stopped after the calls asked for.
    def serve_connection(self, connection):
        global _current
        self._connection = connection
        previous, _current = _current, self
        reason = None
        try:
            if not connection.opened:
                reason = self._open(connection)
            if reason is None and connection.opened:
                self._records(connection)
        except ProtocolError as error:
            reason = str(error)
        except stream_mod.Closed:
            reason = "connection broken: the client closed in the middle of a record"
        except OSError as error:
            reason = "connection broken: %s" % (error.strerror or error)
        finally:
            _current = previous
            self._connection = None
        if reason is None and self._stop:
            return False
        self.end_connection(connection, reason)
        return True

    def end_connection(self, connection, reason):
        try:
            connection.conn.close()
        except OSError:
            pass
        for line in connection.failures.close():
            self.warn(line)
        if connection.sender is not None:
            dropped = connection.sender.close()
            if dropped:
                self.warn("%d simulator command(s) not sent: the connection has ended" % dropped)
        if reason:
            self.warn("connection ended: " + reason)
        self.stats.connections += 1

    def _open(self, connection):
        s = connection.stream
        greeting = s.take(7)
        if greeting[1:] != _GREETING_TAIL:
            return "the client's greeting was not the library's"
        s.send(bytes([(greeting[0] + 1) & 0xFF, 0xC6, 0x0E, 0x09]))
        if connection.listener.is_pipe:
            endpoint = connection.listener.command_endpoint()
            describe = "pipe " + endpoint[1]
        else:
            port = s.u16()
            address = socket.inet_ntoa(s.take(4))
            endpoint = (socket.AF_INET, (address, port))
            describe = "%s:%d" % (address, port)
        connection.sender = commands.CommandSender(endpoint, describe, self.warn)
        code = s.code()
        if code is None:
            return None
        if code != 1:
            return "expected the opening byte 1, got %d" % code
        connection.opened = True
        return None

    def _records(self, connection):
        s = connection.stream
        ports = connection.ports
        kinds = values.KIND_SIZES
        while not self._stop:
            # Straight from the buffer while it holds bytes; code() refills it.
            pos = s.pos
            if pos < len(s.buf):
                code = s.buf[pos]
                s.pos = pos + 1
            else:
                code = s.code()
                if code is None:
                    return
            if code == 25:
                index = _U32(s.take(4))[0]
                port = ports.get(index)
                if port is None:
                    raise ProtocolError("value for undeclared port %d" % index)
                connection.inputs[port.name] = port.decode(s.take(port.size))
            elif code == 4 or code == 5:
                self._call(connection, code == 5)
            elif code in kinds:
                port = _read_declaration(s, code)
                if port.index in ports:
                    raise ProtocolError("port %d declared twice" % port.index)
                ports[port.index] = port
            elif code == 2:
                self._register(connection)
            else:
                raise ProtocolError("unknown record code %d" % code)

    def _register(self, connection):
        s = connection.stream
        key = s.u32()
        name = _read_name(s, "n-function name")
        resolution = struct.unpack("b", s.take(1))[0]
        sent = _read_list(s)
        driven = _read_list(s)
        if key in connection.instances:
            raise ProtocolError("instance %d registered twice" % key)
        for index in sent + driven:
            if index not in connection.ports:
                raise ProtocolError("instance %d names undeclared port %d" % (key, index))
        instance = _Instance(name, resolution, sent, driven)
        ports = {}
        for index in sent:
            port = connection.ports[index]
            ports[port.name] = port.describe("inout" if index in driven else "in")
        by_name = {}
        for index in driven:
            port = connection.ports[index]
            if index not in sent:
                ports[port.name] = port.describe("out")
            by_name[port.name] = port
        instance.driven_by_name = by_name
        instance.info = Info(instance=key, nfunction=name, text="", ticks=0,
                             resolution=resolution, call=0, ports=ports)
        connection.instances[key] = instance

    def _call(self, connection, with_text):
        s = connection.stream
        key, ticks = _KEY_TIME(s.take(12))
        text = _read_name(s, "call text") if with_text else ""
        instance = connection.instances.get(key)
        if instance is None:
            raise ProtocolError("call of unregistered instance %d" % key)
        instance.calls += 1
        self.stats.calls += 1
        name = text if with_text and text else instance.name
        info = instance.info
        info["nfunction"] = name
        info["text"] = text
        info["ticks"] = ticks
        info["call"] = instance.calls
        inputs = connection.inputs
        connection.inputs = {}
        resolution = instance.resolution
        # Exact: an int over a power of ten, rounded once.
        seconds = ticks / 10 ** -resolution if resolution <= 0 else ticks * 10 ** resolution
        if self.verbose:
            self.say("call %d of %s (instance %d) at %d ticks" % (instance.calls, name, key, ticks))
        try:
            reply = self._answer(instance, name, inputs, seconds, info)
        except Exception as error:  # whatever the n-function raised fails this call only
            self.stats.failures += 1
            message = _failure_text(name, error)
            for line in connection.failures.failed(key, message):
                self.warn(line)
            data = message.encode("utf-8", "replace")[:0xFFFF]
            reply = b"\x09" + len(data).to_bytes(2, "little") + data
        connection.conn.sendall(reply)
        connection.sender.release()
        if self.calls_limit and self.stats.calls >= self.calls_limit:
            self._stop = True

    def _answer(self, instance, name, inputs, seconds, info):
        if self.allowed is not None and name not in self.allowed:
            raise _NotAllowed("n-function '%s' is not in the server's list of allowed "
                              "n-functions" % name)
        function = self._functions.get(name)
        if function is None:
            function = self._functions[name] = _lookup(self.functions, name)
        result = function(inputs, seconds, info)
        tnext = None
        if type(result) is tuple:
            if len(result) != 2:
                raise values.PortError("an n-function returns outputs or (outputs, tnext), "
                                       "got a tuple of %d" % len(result))
            result, tnext = result
        parts = []
        if result:
            if type(result) is not dict and not isinstance(result, dict):
                raise values.PortError("outputs must be a dict by port name, got %s"
                                       % type(result).__name__)
            by_name = instance.driven_by_name
            add = parts.append
            for port_name, value in result.items():
                port = by_name.get(port_name) or _find_port(by_name, port_name)
                add(port.header)
                add(port.encode(value))
        if tnext is None:
            parts.append(_DONE)
        else:
            parts.append(b"\x06" + _next_ticks(tnext, instance.resolution).to_bytes(
                8, "little", signed=True))
        return b"".join(parts)


def _find_port(by_name, name):
    # VHDL names are case-insensitive; a simulator may report them in either case.
    if isinstance(name, str):
        for port_name, port in by_name.items():
            if port_name.lower() == name.lower():
                return port
    raise values.PortError("outputs[%r] names no driven port of this instance (driven: %s)" % (
        name, ", ".join(by_name) or "none"))


def _failure_text(name, error):
    # The plain kinds say enough with their text; others (KeyError('x')) need their name too.
    text = str(error)
    if type(error) is _NotAllowed:
        return text
    if type(error) in (Exception, RuntimeError, values.PortError) and text:
        return "%s: %s" % (name, text)
    return "%s: %s: %s" % (name, type(error).__name__, text) if text else "%s: %s" % (
        name, type(error).__name__)


def _next_ticks(tnext, resolution):
    if isinstance(tnext, bool) or not isinstance(tnext, numbers.Real):
        raise values.PortError("tnext must be None (done), a time in seconds (float) or ticks "
                               "(int), got %r" % (tnext,))
    if isinstance(tnext, numbers.Integral):
        ticks = int(tnext)
    else:
        seconds = float(tnext)
        scaled = seconds * 10.0 ** -resolution if resolution <= 0 else seconds / 10.0 ** resolution
        if scaled != scaled or abs(scaled) == float("inf"):
            raise values.PortError("tnext %r s is not a time the simulator can reach" % seconds)
        ticks = round(scaled)
    if not -(1 << 63) <= ticks < 1 << 63:
        raise values.PortError("tnext %r is not a time the simulator can reach" % (tnext,))
    return ticks


def _lookup(functions, name):
    if isinstance(functions, dict):
        function = functions.get(name)
    elif name.isidentifier() and not name.startswith("_"):
        function = getattr(functions, name, None)
    else:
        function = None
    if not callable(function):
        raise RuntimeError("no n-function named %s" % name)
    return function


def _read_name(s, what):
    length = s.u32()
    if length > _MAX_NAME:
        raise ProtocolError("%s of %d bytes is longer than the %d accepted" % (
            what, length, _MAX_NAME))
    return s.take(length).decode("utf-8", "replace")


def _read_list(s):
    count = s.u16()
    return list(struct.unpack("<%dI" % count, s.take(4 * count)))


def _read_declaration(s, kind):
    index = s.u32()
    resolution = struct.unpack("b", s.take(1))[0] if kind == values.TIME else None
    name = _read_name(s, "port name")
    literals = characters = bounds = None
    if kind in (values.ENUM8, values.ENUM32):
        if kind == values.ENUM8:
            low, high, length = s.take(3)
            # A 256-literal type wraps the length byte to 0; its images still follow.
            length = length or 256
        else:
            low, high, length = struct.unpack("<3I", s.take(12))
        if length > _MAX_LITERALS:
            raise ProtocolError("port %d declares %d literals; at most %d are accepted" % (
                index, length, _MAX_LITERALS))
        literals = [s.take(s.u16()).decode("latin-1") for _ in range(length)]
    elif kind == values.INTEGER:
        bounds = struct.unpack("<2i", s.take(8))
    elif kind == values.CHARACTER:
        s.take(2)
        characters = s.take(s.u8()).decode("latin-1")
    dims = _read_list(s)
    count = 1
    for length in dims:
        count *= length
    if count > 1 << 26:
        raise ProtocolError("port %d (%s) has more than %d elements" % (index, name, 1 << 26))
    return values.Port(kind, index, name, dims, resolution, literals, characters, bounds)


def serve(functions, socket=None, host=None, pipe=None, connections=None, calls=None,
          quiet=False, on_ready=None, verbose=False, nfunctions=None):
    """Serves n-functions to the library: over TCP on port socket (0 picks a free one) of host
    (default 127.0.0.1: this machine only), else over the shared pipe. nfunctions, a list of
    names (or one string of names separated by commas), limits the calls to those n-functions.
    Returns a Stats once connections connections have ended, or after calls calls (the
    connection then stays open for the next serve of the same endpoint)."""
    global _paused
    if socket is not None and pipe is not None:
        raise ValueError("serve: give socket or pipe, not both")
    allowed = _allowed_names(nfunctions)
    key = ("socket", host or "", int(socket)) if socket is not None else ("pipe", pipe or "")
    server = Server(functions, quiet=quiet, verbose=verbose, calls=calls, nfunctions=allowed)
    _warn_spin_setting(server)
    if _paused is not None and not _same_endpoint(_paused, key):
        server.warn("closing the connection left open on " + _paused[1].describe())
        _drop_paused(server)
    if _paused is not None:
        _, listener, connection = _paused
        _paused = None
    else:
        listener, connection = transport.listen(host, socket, pipe), None
        server.say("listening on " + listener.describe())
        if not listener.is_pipe and not listener.loopback:
            server.warn("listening on %s:%d: any machine that reaches this port can call %s" % (
                listener.address, listener.port, "the served n-functions" if allowed is None
                else "the n-functions " + ", ".join(sorted(allowed))))
        try:
            if on_ready is not None:
                on_ready(listener.port)
        except BaseException:
            listener.close()
            raise
    try:
        while True:
            if connection is None:
                if (connections and server.stats.connections >= connections) or (
                        calls and server.stats.calls >= calls):
                    break
                conn = listener.accept(_SLICE)
                if conn is None:
                    continue
                connection = _Connection(conn, listener)
            if not server.serve_connection(connection):
                if key[0] == "socket":
                    key = key[:2] + (listener.port,)
                _paused = (key, listener, connection)
                listener = None
                break
            connection = None
    except BaseException:
        if connection is not None:
            server.end_connection(connection, None)
        raise
    finally:
        if listener is not None:
            listener.close()
    return server.stats


def _allowed_names(nfunctions):
    if nfunctions is None:
        return None
    if isinstance(nfunctions, str):
        nfunctions = nfunctions.split(",")
    names = set()
    for name in nfunctions:
        if not isinstance(name, str):
            raise ValueError("serve: nfunctions takes names (str), got %r" % (name,))
        if name.strip():
            names.add(name.strip())
    if not names:
        raise ValueError("serve: nfunctions names no n-function; leave it out to serve every one")
    return names


def _warn_spin_setting(server):
    # Once per process, as the setting is read once.
    global _spin_warned
    problem = stream_mod.spin_setting()[1]
    if problem and not _spin_warned:
        _spin_warned = True
        server.warn(problem)


def _same_endpoint(paused, key):
    # Port 0 asks for any port: it goes on with whichever one was left open.
    if key[0] == "socket" and key[2] == 0:
        return paused[0][:2] == key[:2]
    return paused[0] == key


def _drop_paused(server):
    global _paused
    _, listener, connection = _paused
    _paused = None
    server.end_connection(connection, None)
    server.stats.connections -= 1
    listener.close()


def close():
    """Closes a connection that serve left open after the calls it was asked for; True if
    there was one."""
    if _paused is None:
        return False
    _drop_paused(Server({}, quiet=True))
    return True
