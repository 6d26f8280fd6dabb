# Port declarations and the conversions of port values between wire bytes and Python values.
import struct

try:
    import numpy
except ImportError:  # arrays then travel as nested lists
    numpy = None

ENUM8, ENUM32, REAL, INTEGER, TIME, STD_LOGIC, CHARACTER, VERILOG = 10, 11, 12, 13, 16, 17, 18, 19
KIND_SIZES = {ENUM8: 1, ENUM32: 4, REAL: 8, INTEGER: 4, TIME: 8, STD_LOGIC: 1, CHARACTER: 1,
              VERILOG: 1}
KIND_NAMES = {ENUM8: "enum", ENUM32: "enum", REAL: "real", INTEGER: "integer", TIME: "time",
              STD_LOGIC: "std_logic", CHARACTER: "character", VERILOG: "verilog_logic"}
LOGIC_KINDS = (STD_LOGIC, CHARACTER, VERILOG)
_FORMATS = {ENUM8: "B", ENUM32: "I", REAL: "d", INTEGER: "i", TIME: "q"}
_DTYPES = {ENUM8: "u1", ENUM32: "<u4", REAL: "<f8", INTEGER: "<i4", TIME: "<i8"}
_INT64 = (-(1 << 63), (1 << 63) - 1)


class PortError(ValueError):
    """A value that does not fit its port."""


class Port:
    """One declared port: its kind, name, geometry and type details, and how its values are
    read from and written to the wire."""

    def __init__(self, kind, index, name, dims, resolution=None, literals=None, characters=None,
                 bounds=None):
        self.kind = kind
        self.index = index
        self.name = name
        self.dims = list(dims)
        self.resolution = resolution
        self.literals = literals
        self.bounds = bounds
        count = 1
        for length in self.dims:
            count *= length
        self.count = count
        self.size = count * KIND_SIZES[kind]
        self.scalar = self.dims == [1]
        self.header = struct.pack("<BI", 25, index)
        self._text = kind in LOGIC_KINDS and len(self.dims) < 2
        if kind in LOGIC_KINDS:
            self.alphabet = {STD_LOGIC: "UX01ZWLH-", VERILOG: "01ZX"}.get(kind, characters)
            # Codes past the alphabet: X for Verilog, as the simulator drives them; '?' otherwise.
            spare = "X" if kind == VERILOG else "?"
            table = (self.alphabet + spare * 256)[:256]
            self._decode = bytes(table, "latin-1")
            # Letters match in either case when the exact one is missing ('x' for 'X').
            encode = bytearray(b"\xff" * 256)
            for position, char in enumerate(self.alphabet):
                for variant in (char.swapcase(), char):
                    if len(variant) == 1 and ord(variant) < 256 and (
                            variant == char or variant not in self.alphabet):
                        encode[ord(variant)] = position
            self._encode = bytes(encode)
        else:
            self._format = "<%d%s" % (count, _FORMATS[kind])

    def describe(self, direction):
        info = {"name": self.name, "kind": KIND_NAMES[self.kind], "direction": direction,
                "dims": list(self.dims), "index": self.index}
        if self.kind in LOGIC_KINDS:
            info["characters"] = self.alphabet
        elif self.kind in (ENUM8, ENUM32):
            info["literals"] = list(self.literals)
        elif self.kind == INTEGER:
            info["range"] = list(self.bounds)
        elif self.kind == TIME:
            info["resolution"] = self.resolution
        return info

    # Wire bytes to a Python value.
    def decode(self, data):
        if self.kind in LOGIC_KINDS:
            text = data.translate(self._decode).decode("latin-1")
            if len(self.dims) < 2:
                return text
            return _split(text, self.dims, 0)
        if self.scalar:
            return struct.unpack_from(self._format, data)[0]
        if numpy is not None:
            return numpy.frombuffer(bytes(data), dtype=_DTYPES[self.kind]).reshape(self.dims).copy()
        flat = list(struct.unpack_from(self._format, data))
        return flat if len(self.dims) < 2 else _nest(flat, self.dims)

    # A Python value to wire bytes; PortError names the port when the value does not fit.
    def encode(self, value):
        # The common case first: a logic vector given as a string of the right length.
        if self._text and type(value) is str and len(value) == self.count:
            try:
                data = value.encode("latin-1").translate(self._encode)
                if b"\xff" not in data:
                    return data
            except UnicodeEncodeError:
                pass
        if self.kind in LOGIC_KINDS:
            if type(value) is str and len(self.dims) < 2:
                if len(value) != self.count:
                    raise PortError("expected %d character%s for port %s, got %d" % (
                        self.count, "" if self.count == 1 else "s", self.name, len(value)))
                try:
                    data = value.encode("latin-1").translate(self._encode)
                except UnicodeEncodeError:
                    data = b"\xff" * len(value)
                if b"\xff" not in data:
                    return data
                self._bad_character(value)
            return self._encode_logic(value)
        if self.kind in (ENUM8, ENUM32) and isinstance(value, str):
            return self._encode_image(value)
        flat = self._flatten_numbers(value)
        if self.kind == REAL:
            for number in flat:
                if isinstance(number, (str, bytes, complex)) or not _is_real(number):
                    raise PortError("port %s takes real numbers, got %r" % (self.name, number))
            return struct.pack(self._format, *[float(number) for number in flat])
        low, high = self._range()
        whole = []
        for number in flat:
            n = _whole(number)
            if n is None:
                raise PortError("port %s takes whole numbers%s, got %r" % (
                    self.name, " (ticks)" if self.kind == TIME else "", number))
            if not low <= n <= high:
                raise PortError("%d is out of the range %d to %d of port %s" % (
                    n, low, high, self.name))
            whole.append(n)
        return struct.pack(self._format, *whole)

    def _range(self):
        if self.kind == INTEGER:
            return min(self.bounds), max(self.bounds)
        if self.kind == TIME:
            return _INT64
        limit = 255 if self.kind == ENUM8 else 0xFFFFFFFF
        return 0, min(limit, len(self.literals) - 1) if self.literals else limit

    def _bad_character(self, text):
        for char in text:
            code = ord(char)
            if code > 255 or self._encode[code] == 0xFF:
                raise PortError("%r is not a value of port %s (%s: one of %s)" % (
                    char, self.name, KIND_NAMES[self.kind], self.alphabet))

    def _encode_logic(self, value):
        # Arrays of more dimensions, and bits given as numbers: one element at a time.
        elements = self._flatten(value, 0, logic=True)
        data = bytearray(len(elements))
        for i, element in enumerate(elements):
            if isinstance(element, str):
                if len(element) != 1:
                    raise PortError("port %s takes single characters, got %r" % (self.name, element))
                self._bad_character(element)
                data[i] = self._encode[ord(element)]
            else:
                bit = _whole(element)
                char = {0: "0", 1: "1"}.get(bit)
                if char is None or self._encode[ord(char)] == 0xFF:
                    raise PortError("port %s takes characters of %s, or bits 0 and 1; got %r "
                                    "(use from_int for numbers)" % (self.name, self.alphabet, element))
                data[i] = self._encode[ord(char)]
        return bytes(data)

    def _encode_image(self, image):
        if not self.scalar:
            raise PortError("port %s takes literal positions; an image only for a scalar"
                            % self.name)
        literals = self.literals or []
        found = literals.index(image) if image in literals else -1
        if found < 0 and not image.startswith("'"):
            lowered = [literal.lower() for literal in literals]
            found = lowered.index(image.lower()) if image.lower() in lowered else -1
        if found < 0:
            shown = ", ".join(literals[:8]) + (", ..." if len(literals) > 8 else "")
            raise PortError("%r is not a literal of port %s (one of %s)" % (image, self.name, shown))
        return struct.pack(self._format, found)

    def _flatten_numbers(self, value):
        if self.scalar and not _is_sequence(value):
            return [value]
        if numpy is not None and isinstance(value, numpy.ndarray):
            shape = list(value.shape)
            if (shape != self.dims if len(self.dims) > 1 else value.size != self.count or
                    value.ndim > 2 or (value.ndim == 2 and 1 not in shape)):
                raise PortError("expected an array of shape %s for port %s, got %s" % (
                    tuple(self.dims), self.name, tuple(shape)))
            return value.reshape(-1).tolist()
        return self._flatten(value, 0, logic=False)

    def _flatten(self, value, depth, logic):
        dims = self.dims if len(self.dims) > 1 else [self.count]
        length = dims[depth]
        if numpy is not None and isinstance(value, numpy.ndarray):
            value = value.tolist()
        if not (_is_sequence(value) or (logic and isinstance(value, str))):
            if self.count == 1 and depth == 0:
                return [value]
            raise PortError("expected %d elements for port %s, got %r" % (
                self.count, self.name, value))
        if len(value) != length:
            what = "elements" if depth == 0 else "elements in dimension %d" % (depth + 1)
            raise PortError("expected %d %s for port %s, got %d" % (
                length, what, self.name, len(value)))
        if depth == len(dims) - 1:
            return list(value)
        flat = []
        for item in value:
            flat.extend(self._flatten(item, depth + 1, logic))
        return flat


def _split(text, dims, depth):
    if depth == len(dims) - 1:
        return text
    step = len(text) // dims[depth] if dims[depth] else 0
    return [_split(text[i * step:(i + 1) * step], dims, depth + 1) for i in range(dims[depth])]


def _nest(flat, dims):
    if len(dims) == 1:
        return flat
    step = len(flat) // dims[0] if dims[0] else 0
    return [_nest(flat[i * step:(i + 1) * step], dims[1:]) for i in range(dims[0])]


def _is_sequence(value):
    return isinstance(value, (list, tuple)) or (
        numpy is not None and isinstance(value, numpy.ndarray) and value.ndim > 0)


def _is_real(value):
    try:
        float(value)
        return True
    except (TypeError, ValueError):
        return False


def _whole(value):
    """value as an int when it is a whole number, else None."""
    if isinstance(value, (str, bytes)):
        return None
    if hasattr(value, "__index__"):
        return value.__index__()
    if isinstance(value, float) or (numpy is not None and isinstance(value, numpy.floating)):
        value = float(value)
        return int(value) if value.is_integer() else None
    return None
