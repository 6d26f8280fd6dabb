# The server side of the cosimulation link in Python: n-functions as Python functions.
from .bits import from_int, to_int
from .server import Info, Stats, close, command, serve
from .transport import pipe_name
from .values import PortError

__all__ = ["serve", "command", "close", "to_int", "from_int", "pipe_name", "Info", "Stats",
           "PortError"]
