# The shared pipe on Windows through the standard library's _winapi: one byte-mode instance that
# waits for the library, and the client end for out-of-band commands. Overlapped I/O keeps every
# wait bounded, so that Ctrl-C and the serving slices work.
import _winapi

_PIPE_TYPE_BYTE = 0  # with PIPE_READMODE_BYTE (0): a byte stream, as the library opens it
_BUFFER = 8192
_ERROR_IO_PENDING = 997
_ERROR_PIPE_CONNECTED = 535
_ERROR_BROKEN_PIPE = 109
_ERROR_NO_DATA = 232
_WAIT_TIMEOUT = 258
_ERROR_PIPE_BUSY = 231
_SLICE_MS = 100


def pipe_path(name):
    return "\\\\.\\pipe\\" + name


class PipeConnection:
    """A connected instance, read and written like a socket (recv, sendall, close)."""

    def __init__(self, handle, owner=None):
        self._handle = handle
        self._owner = owner

    def recv(self, size, flags=0):
        ov, error = _winapi.ReadFile(self._handle, size, overlapped=True)
        try:
            if error == _ERROR_IO_PENDING:
                while _winapi.WaitForMultipleObjects([ov.event], False, _SLICE_MS) == _WAIT_TIMEOUT:
                    pass
        except BaseException:
            ov.cancel()
            raise
        _, error = ov.GetOverlappedResult(True)
        if error in (_ERROR_BROKEN_PIPE, _ERROR_NO_DATA):
            return b""
        if error:
            raise OSError(error, "pipe read failed")
        return ov.getbuffer()

    def sendall(self, data):
        data = bytes(data)
        while data:
            ov, error = _winapi.WriteFile(self._handle, data, overlapped=True)
            written, error = ov.GetOverlappedResult(True)
            if error:
                raise OSError(error, "pipe write failed")
            data = data[written:]

    def close(self):
        if self._handle is not None:
            if self._owner is not None:
                self._owner._release(self._handle)
            else:
                _winapi.CloseHandle(self._handle)
            self._handle = None


class PipeListener:
    is_pipe = True
    port = 0

    def __init__(self, name):
        if not name or "\\" in name:
            raise ValueError("invalid pipe name '%s'" % name)
        self.name = name
        self.file = pipe_path(name)
        self._handle = None
        self._pending = None  # a connect still waiting from the last slice
        self._create()

    def _create(self):
        self._handle = _winapi.CreateNamedPipe(
            self.file, _winapi.PIPE_ACCESS_DUPLEX | _winapi.FILE_FLAG_OVERLAPPED,
            _PIPE_TYPE_BYTE | _winapi.PIPE_WAIT, 1, _BUFFER, _BUFFER,
            _winapi.NMPWAIT_WAIT_FOREVER, _winapi.NULL)

    def accept(self, timeout):
        if self._handle is None:
            self._create()
        if self._pending is None:
            self._pending = _winapi.ConnectNamedPipe(self._handle, overlapped=True)
        ov = self._pending
        if _winapi.WaitForMultipleObjects([ov.event], False, int(timeout * 1000)) == _WAIT_TIMEOUT:
            return None
        self._pending = None
        _, error = ov.GetOverlappedResult(True)
        if error not in (0, _ERROR_PIPE_CONNECTED):
            return None
        handle, self._handle = self._handle, None
        return PipeConnection(handle, self)

    def _release(self, handle):
        # One instance at a time: the next accept creates it again.
        _winapi.CloseHandle(handle)

    def describe(self):
        return "pipe " + self.file

    def close(self):
        if self._pending is not None:
            try:
                self._pending.cancel()
            except OSError:
                pass
            self._pending = None
        if self._handle is not None:
            _winapi.CloseHandle(self._handle)
            self._handle = None

    def command_endpoint(self):
        return "winpipe", pipe_path(self.name + "_OUTBAND")


def send_command(path, message, connect_limit, stopped):
    """Opens the library's out-of-band pipe, sends one message and waits until it is closed."""
    handle = None
    waited = 0
    while handle is None:
        try:
            handle = _winapi.CreateFile(path, _winapi.GENERIC_READ | _winapi.GENERIC_WRITE, 0,
                                        _winapi.NULL, _winapi.OPEN_EXISTING,
                                        _winapi.FILE_FLAG_OVERLAPPED, _winapi.NULL)
        except OSError as error:
            if getattr(error, "winerror", None) != _ERROR_PIPE_BUSY or stopped():
                raise
            if waited >= connect_limit * 1000:
                raise OSError(0, "no answer within %d s" % connect_limit) from None
            _winapi.WaitNamedPipe(path, _SLICE_MS)
            waited += _SLICE_MS
    connection = PipeConnection(handle)
    try:
        connection.sendall(message)
        while not stopped() and connection.recv(256):
            pass
    finally:
        connection.close()
