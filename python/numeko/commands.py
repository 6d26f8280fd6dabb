# Simulator commands out of band: one connection per command to the endpoint that the client
# announced, in order, each once the simulator has taken the one before.
import collections
import select
import socket
import threading
import time

MAX_COMMAND_BYTES = 1 << 20
CONNECT_LIMIT = 10.0  # the library takes a command connection at once; longer means unreachable
CLOSE_LIMIT = 60.0  # the library closes a command's connection within 50 s
_SLICE = 0.1


class CommandSender:
    """Sends the commands of one served connection from a thread of its own, so that a slow
    endpoint never holds up the calls."""

    def __init__(self, endpoint, describe, warn):
        self._endpoint = endpoint  # (family, address) to connect to
        self._describe = describe
        self._warn = warn
        self._held = []  # asked for during the current call
        self._queue = collections.deque()
        self._busy = False  # a command is being connected or sent
        self._stop = False
        self._lock = threading.Condition()
        self._thread = None

    def enqueue(self, text):
        data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
        if len(data) > MAX_COMMAND_BYTES:
            raise ValueError("a command of %d bytes is longer than the %d that the simulator takes"
                             % (len(data), MAX_COMMAND_BYTES))
        self._held.append(data)

    def release(self):
        """The call has been answered: the commands it asked for may go."""
        if not self._held:
            return
        with self._lock:
            self._queue.extend(self._held)
            self._held = []
            self._lock.notify()
        if self._thread is None:
            self._thread = threading.Thread(target=self._run, name="numeko-commands", daemon=True)
            self._thread.start()

    def close(self):
        """Stops sending; returns how many commands were not sent."""
        with self._lock:
            dropped = len(self._queue) + len(self._held)
            self._queue.clear()
            self._held = []
            self._stop = True
            self._lock.notify()
        if self._thread is not None:
            self._thread.join()
            self._thread = None
        return dropped

    def _run(self):
        while True:
            with self._lock:
                while not self._queue and not self._stop:
                    self._lock.wait()
                if self._stop:
                    return
                data = self._queue.popleft()
            try:
                self._send(data)
            except OSError as error:
                self._warn("numeko.command: cannot reach the simulator's out-of-band endpoint "
                           "%s: %s" % (self._describe, error.strerror or error))

    def _stopped(self):
        with self._lock:
            return self._stop

    def _send(self, data):
        family, address = self._endpoint
        if family == "winpipe":
            from . import winpipe
            winpipe.send_command(address, _message(data), CONNECT_LIMIT, self._stopped)
            return
        sock = socket.socket(family, socket.SOCK_STREAM)
        try:
            sock.setblocking(False)
            if family == socket.AF_INET:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            error = sock.connect_ex(address)
            if error not in (0, 115, 36, 10035, 4):  # EINPROGRESS and its kin
                raise OSError(error, _strerror(error))
            until = time.monotonic() + CONNECT_LIMIT
            while True:
                _, ready, _ = select.select([], [sock], [], _SLICE)
                if ready:
                    error = sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                    if error:
                        raise OSError(error, _strerror(error))
                    break
                if self._stopped():
                    return
                if time.monotonic() >= until:
                    raise OSError(0, "no answer within %d s" % CONNECT_LIMIT)
            sock.setblocking(True)
            sock.sendall(_message(data))
            # The library sends nothing but a pipe's welcome; the close says it took the command.
            until = time.monotonic() + CLOSE_LIMIT
            while not self._stopped() and time.monotonic() < until:
                ready, _, _ = select.select([sock], [], [], _SLICE)
                if ready and not sock.recv(256):
                    return
        finally:
            sock.close()


def _message(data):
    return b"\x65" + len(data).to_bytes(4, "little") + data


def _strerror(error):
    import os
    return os.strerror(error)
