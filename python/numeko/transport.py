# Listening for the library: TCP, and the local shared pipe (on POSIX a Unix-domain socket in a
# per-user folder; on Windows a named pipe).
import ipaddress
import os
import socket
import stat
import sys

SHARED_PIPE_NAME = "C249D941-A976-95b1-A59A-FCEB72253D92"
PIPE_VARIABLE = "NUMEKO_PIPE"  # names the shared pipe instead, as it does for the library
LOOPBACK = "127.0.0.1"
PIPE_WELCOME = b"\x01"  # greets a client that the server takes; until then it is only queued


def pipe_name():
    """The name of the shared pipe that links without a socket use: NUMEKO_PIPE when it is set
    and not empty, else the fixed name."""
    return os.environ.get(PIPE_VARIABLE) or SHARED_PIPE_NAME


def pipe_directory():
    return "/tmp/numeko-%d" % os.getuid()


def pipe_file(name):
    return os.path.join(pipe_directory(), name)


def _prepare_pipe_directory():
    # Ours and closed to others: a pipe there could otherwise be planted by someone posing as
    # the simulator's server.
    folder = pipe_directory()
    try:
        os.mkdir(folder, 0o700)
    except FileExistsError:
        pass
    info = os.lstat(folder)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid():
        raise OSError("%s is not a directory of this user" % folder)
    if info.st_mode & 0o077:
        os.chmod(folder, 0o700)


def _accept_client(listener, timeout):
    """The next client of listener in blocking mode, or None when none came within timeout."""
    listener.settimeout(timeout)
    try:
        client, _ = listener.accept()
    except (socket.timeout, InterruptedError):
        return None
    client.settimeout(None)
    return client


class TcpListener:
    is_pipe = False

    def __init__(self, host, port):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            # A restarted server must be able to take its port back while old connections linger.
            self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            # Only this machine unless the user names another address: whoever reaches the
            # port can call the served functions.
            try:
                address = socket.gethostbyname(host) if host else LOOPBACK
            except OSError:
                raise OSError("unknown host '%s'" % host) from None
            try:
                self._socket.bind((address, port))
                self._socket.listen(8)
            except OSError as error:
                raise OSError("cannot listen on port %d: %s" % (port, error.strerror)) from None
        except BaseException:
            self._socket.close()
            raise
        self.address, self.port = self._socket.getsockname()
        self.loopback = ipaddress.ip_address(self.address).is_loopback

    def accept(self, timeout):
        client = _accept_client(self._socket, timeout)
        if client is None:
            return None
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return client

    def describe(self):
        return "port %d" % self.port

    def close(self):
        self._socket.close()


class PosixPipeListener:
    is_pipe = True
    port = 0

    def __init__(self, name):
        if not name or "/" in name or name in (".", ".."):
            raise ValueError("invalid pipe name '%s'" % name)
        _prepare_pipe_directory()
        self.name = name
        self.file = pipe_file(name)
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            # A file left by an earlier server would block the bind.
            try:
                os.unlink(self.file)
            except FileNotFoundError:
                pass
            self._socket.bind(self.file)
            self._socket.listen(4)
        except OSError as error:
            self._socket.close()
            raise OSError("cannot create the pipe %s: %s" % (self.file, error.strerror)) from None
        self._inode = os.lstat(self.file).st_ino

    def accept(self, timeout):
        client = _accept_client(self._socket, timeout)
        if client is None:
            return None
        try:
            client.sendall(PIPE_WELCOME)
        except OSError:
            # A client that gave up waiting has closed its end: the next slice takes the next one.
            client.close()
            return None
        return client

    def describe(self):
        return "pipe " + self.file

    def close(self):
        self._socket.close()
        # Only our own file: a later server may have replaced it.
        try:
            if os.lstat(self.file).st_ino == self._inode:
                os.unlink(self.file)
        except OSError:
            pass

    def command_endpoint(self):
        return socket.AF_UNIX, pipe_file(self.name + "_OUTBAND")


def listen(host, port, pipe):
    """A listener on TCP when port is given, else on the shared pipe (or the one named pipe)."""
    if port is not None:
        return TcpListener(host, int(port))
    name = pipe if isinstance(pipe, str) else pipe_name()
    if sys.platform == "win32":
        from . import winpipe
        return winpipe.PipeListener(name)
    return PosixPipeListener(name)
