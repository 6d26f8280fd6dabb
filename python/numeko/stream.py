# Reads from a served connection: whole values out of a read-ahead buffer, and a receive that
# polls for a short while before it blocks, by the library's policy (docs/waiting.md):
# NUMEKO_SPIN_US fixes the bound (0: off), unset it adapts.
import os
import socket
import time

MAX_SPIN_US = 100000
_CHUNK = 1 << 16
_spin_setting = None


class Closed(Exception):
    """The client closed the connection."""


def spin_setting():
    """(bound in microseconds or None for the adaptive one, problem text or None), read once."""
    global _spin_setting
    if _spin_setting is None:
        text = os.environ.get("NUMEKO_SPIN_US", "")
        if not text:
            _spin_setting = (None, None)
        elif not text.isdigit() or not text.isascii():
            _spin_setting = (None, "NUMEKO_SPIN_US='%s' is not a number of microseconds; "
                             "polling for the default, adaptive time" % text)
        elif int(text) > MAX_SPIN_US:
            _spin_setting = (MAX_SPIN_US, "NUMEKO_SPIN_US=%s is more than the most, %d us, "
                             "which is used" % (text, MAX_SPIN_US))
        else:
            _spin_setting = (int(text), None)
    return _spin_setting


def usable_processors():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 0


class SpinPolicy:
    """When to poll and for how long, in seconds; the library's SpinPolicy, rule for rule."""
    MIN_BOUND = 50e-6
    START_BOUND = 200e-6
    MAX_BOUND = 1000e-6
    WORTH_POLLING = 250e-6
    STOLEN = 100e-6
    NO_WAIT = 5e-6
    FACTOR = 4
    BUSY_FIRST_PAUSE = 8
    MAX_PAUSE = 256
    WINDOW = 16

    def __init__(self, fixed_us, processors):
        self.enabled = fixed_us != 0 and (fixed_us is not None or processors != 1)
        self.fixed = None if fixed_us is None else fixed_us / 1e6
        self.reason = "polling" if self.enabled else ("off" if fixed_us == 0 else "one processor")
        self.pause = 0
        self.backoff = 0
        self.replies = [0.0] * self.WINDOW
        self.count = 0
        self.typical = 0.0
        self.adaptive = self.START_BOUND

    def bound(self):
        """Seconds to poll before blocking; 0: block at once."""
        if not self.enabled:
            return 0
        if self.pause:
            self.pause -= 1
            return 0
        return self.adaptive if self.fixed is None else self.fixed

    def record(self, polled, retried, answered, longest_try, took):
        if not self.enabled:
            return
        if polled or took >= self.NO_WAIT:
            self._add_reply(took)
        if not polled:
            return
        if longest_try > self.STOLEN:
            self._fail(self.BUSY_FIRST_PAUSE, "busy")
        elif not answered:
            self._fail(1, "missed")
        elif retried:
            self.backoff //= 2
            self.reason = "polling"

    def _fail(self, first, why):
        self.backoff = min(max(first, self.backoff * 2), self.MAX_PAUSE)
        self.pause = self.backoff
        self.reason = why

    def _add_reply(self, took):
        self.replies[self.count % self.WINDOW] = took
        self.count += 1
        if self.count < self.WINDOW or self.count % (self.WINDOW // 2):
            return
        self.typical = sorted(self.replies)[self.WINDOW // 2]
        if self.typical > self.WORTH_POLLING:
            self.adaptive = self.MIN_BOUND
        else:
            self.adaptive = min(max(self.typical * self.FACTOR, self.MIN_BOUND), self.MAX_BOUND)




_DONTWAIT = getattr(socket, "MSG_DONTWAIT", None)


class Stream:
    """A connected socket (or anything with recv and sendall) read through a buffer."""

    def __init__(self, conn, spin_us=None):
        self.conn = conn
        self.buf = b""
        self.pos = 0
        fixed = spin_setting()[0] if spin_us is None else spin_us
        can_poll = _DONTWAIT is not None and isinstance(conn, socket.socket)
        self.policy = SpinPolicy(fixed if can_poll else 0, usable_processors())

    def _receive(self):
        conn = self.conn
        policy = self.policy
        if not policy.enabled:
            data = conn.recv(_CHUNK)
        else:
            data = self._poll_then_receive(conn, policy)
        if not data:
            raise Closed()
        return data

    def _poll_then_receive(self, conn, policy):
        clock = time.perf_counter
        bound = policy.bound()
        start = clock()
        if bound:
            last = start
            until = start + bound
            longest = 0.0
            retried = False
            while True:
                try:
                    data = conn.recv(_CHUNK, _DONTWAIT)
                except BlockingIOError:
                    data = None
                now = clock()
                if now - last > longest:
                    longest = now - last
                if data is not None:
                    if retried:  # else the data was there: no wait to learn from
                        policy.record(True, retried, True, longest, now - start)
                    return data
                if now >= until or now - last > policy.STOLEN:
                    break
                retried = True
                last = now
            data = conn.recv(_CHUNK)
            policy.record(True, retried, False, longest, clock() - start)
            return data
        data = conn.recv(_CHUNK)
        policy.record(False, False, False, 0.0, clock() - start)
        return data

    def fill(self, n):
        """Makes n bytes available at pos."""
        have = len(self.buf) - self.pos
        while have < n:
            data = self._receive()
            self.buf = self.buf[self.pos:] + data
            self.pos = 0
            have = len(self.buf)

    def code(self):
        """The next record's code; None when the client has closed between records."""
        if self.pos >= len(self.buf):
            try:
                self.fill(1)
            except (Closed, ConnectionResetError):
                return None
        code = self.buf[self.pos]
        self.pos += 1
        return code

    def take(self, n):
        if len(self.buf) - self.pos < n:
            self.fill(n)
        start = self.pos
        self.pos = start + n
        return self.buf[start:start + n]

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return int.from_bytes(self.take(2), "little")

    def u32(self):
        return int.from_bytes(self.take(4), "little")

    def i64(self):
        return int.from_bytes(self.take(8), "little", signed=True)

    def send(self, data):
        self.conn.sendall(data)
