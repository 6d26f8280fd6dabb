# Reads from a served connection: whole values out of a read-ahead buffer, and a receive that
# polls for a short, adaptive bound before it blocks (NUMEKO_SPIN_US).
import os
import socket
import sys
import time

DEFAULT_SPIN_US = 100  # a wake-up across cores costs 60-80 us here
MAX_SPIN_US = 100000
_PROBE_EVERY = 8
_CHUNK = 1 << 16
_spin_setting = None


class Closed(Exception):
    """The client closed the connection."""


def spin_setting():
    """(bound in microseconds, problem text or None), read once per process."""
    global _spin_setting
    if _spin_setting is None:
        text = os.environ.get("NUMEKO_SPIN_US", "")
        if not text:
            _spin_setting = (DEFAULT_SPIN_US, None)
        elif not text.isdigit() or not text.isascii():
            _spin_setting = (DEFAULT_SPIN_US, "NUMEKO_SPIN_US='%s' is not a number of "
                             "microseconds; polling for the default %d us" % (text, DEFAULT_SPIN_US))
        elif int(text) > MAX_SPIN_US:
            _spin_setting = (MAX_SPIN_US, "NUMEKO_SPIN_US=%s is more than the most, %d us, "
                             "which is used" % (text, MAX_SPIN_US))
        else:
            _spin_setting = (int(text), None)
    return _spin_setting


_yield = getattr(os, "sched_yield", None) or (lambda: time.sleep(0))
_DONTWAIT = getattr(socket, "MSG_DONTWAIT", None)


class Stream:
    """A connected socket (or anything with recv and sendall) read through a buffer."""

    def __init__(self, conn, spin_us=None):
        self.conn = conn
        self.buf = b""
        self.pos = 0
        bound = spin_setting()[0] if spin_us is None else spin_us
        self._bound = bound / 1e6
        self._spin = bound > 0 and _DONTWAIT is not None and isinstance(conn, socket.socket)
        self._active = self._spin
        self._skipped = 0

    def _receive(self):
        conn = self.conn
        if self._spin and (self._active or self._probe()):
            start = time.perf_counter()
            until = start + self._bound
            while True:
                try:
                    data = conn.recv(_CHUNK, _DONTWAIT)
                    break
                except BlockingIOError:
                    pass
                if time.perf_counter() >= until:
                    data = conn.recv(_CHUNK)
                    break
                _yield()
            # Spinning pays only while the client answers within the bound.
            self._active = time.perf_counter() - start <= self._bound
        else:
            start = time.perf_counter()
            data = conn.recv(_CHUNK)
            if self._spin:
                self._active = time.perf_counter() - start <= self._bound
        if not data:
            raise Closed()
        return data

    def _probe(self):
        self._skipped += 1
        if self._skipped < _PROBE_EVERY:
            return False
        self._skipped = 0
        return True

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
