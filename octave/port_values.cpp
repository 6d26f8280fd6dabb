// Conversions of port values between their wire bytes and Octave arrays.
#include "port_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace cosim_octave {

namespace {

// A std_logic wire element is an index into this string, so element 2 is '0' and element 3 is '1';
// logicAlphabet hands out the same string, so reading and writing agree.
const char kStdLogicChars[] = "UX01ZWLH-";
// A Verilog logic wire element indexes this string: 0 is '0', 1 is '1', 2 is 'Z' and 3 is 'X'.
const char kVerilogChars[] = "01ZX";

// Each conversion error leaves through here as std::runtime_error carrying the whole message.
// Elements already written to out before the failure stay written.
[[noreturn]] void fail(const std::string& text) {
    throw std::runtime_error(text);
}

// The Octave dimensions of a port: a row for one dimension, the dimensions as given otherwise.
dim_vector portDims(const peer::PortDeclaration& port) {
    // With no dimensions the port is a 1x1 scalar, and with one dimension of n it is a 1xn row.
    // With more dimensions they are kept as declared, so {2,3} gives a 2x3 array.
    const auto& d = port.dimensions;
    if (d.size() < 2) {
        return dim_vector(1, d.empty() ? 1 : octave_idx_type(d[0]));
    }
    dim_vector dims;
    dims.resize(int(d.size()));
    for (size_t i = 0; i < d.size(); ++i) {
        dims(int(i)) = octave_idx_type(d[i]);
    }
    return dims;
}

// Octave stores arrays column-major, the wire row-major (outermost first). For each Octave
// position, the wire element; empty when both orders agree.
std::vector<size_t> wireOrder(const peer::PortDeclaration& port) {
    // Worked case for dimensions {2,3}: Octave positions visit the subscripts
    // (0,0),(1,0),(0,1),(1,1),(0,2),(1,2), and the row-major wire index i*3+j gives the order
    // 0,3,1,4,2,5.
    std::vector<size_t> order;
    const auto& d = port.dimensions;
    if (d.size() < 2) {
        return order;
    }
    // The table is sized by elementCount, which the walk relies on to equal the product of the
    // dimensions.
    order.resize(port.elementCount);
    std::vector<size_t> sub(d.size(), 0);
    for (size_t p = 0; p < order.size(); ++p) {
        size_t wire = 0;
        // The wire index is built by Horner's rule over the subscripts, with the outermost
        // dimension taken first.
        for (size_t k = 0; k < d.size(); ++k) {
            wire = wire * d[k] + sub[k];
        }
        order[p] = wire;
        // Column-major: the first subscript runs fastest.
        for (size_t k = 0; k < d.size(); ++k) {
            // The subscripts advance like an odometer. A subscript that reaches its dimension
            // resets to 0 and carries into the next one.
            if (++sub[k] < d[k]) {
                break;
            }
            sub[k] = 0;
        }
    }
    return order;
}

// With no table, Octave position and wire element are the same index.
size_t at(const std::vector<size_t>& order, size_t p) {
    return order.empty() ? p : order[p];
}

// Wire integers are little-endian, so byte 0 is the least significant.
uint32_t readU32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void writeU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(value >> (8 * i));
    }
}

// Bytes are read from b[7] down, which keeps b[0] as the least significant byte, as writeU64
// writes it.
uint64_t readU64(const uint8_t* b) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | b[i];
    }
    return value;
}

void writeU64(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out[i] = uint8_t(value >> (8 * i));
    }
}

// Character-literal ports and any other kind reach the default branch, which takes the literal
// from the port's own characters. An element past their end shows as '?'.
char logicChar(const peer::PortDeclaration& port, uint8_t element) {
    switch (port.kind) {
        case peer::kStdLogic:
            return element < 9 ? kStdLogicChars[element] : '?';
        case peer::kVerilogLogic:
            // The simulator side drives any other code as X.
            return element < 4 ? kVerilogChars[element] : 'X';
        default:
            return element < port.characters.size() ? char(port.characters[element]) : '?';
    }
}

// Ports of these three kinds become char arrays in Octave. Every other kind becomes numbers.
bool isLogicKind(uint8_t kind) {
    return kind == peer::kStdLogic || kind == peer::kVerilogLogic || kind == peer::kCharLiteral;
}

// The position of a character in the returned string is its wire element. Reading and writing both
// depend on this.
std::string logicAlphabet(const peer::PortDeclaration& port) {
    switch (port.kind) {
        case peer::kStdLogic:
            return kStdLogicChars;
        case peer::kVerilogLogic:
            return kVerilogChars;
        default:
            return std::string(port.characters.begin(), port.characters.end());
    }
}

// The element for a character; -1 when the port's type has no such literal. Letters match in
// either case when the exact one is missing ('x' for 'X').
int logicElement(const std::string& alphabet, char c) {
    // An exact match wins, so an alphabet holding both 'a' and 'A' keeps them apart. Only a miss
    // tries the other case: for std_logic, 'x' misses, and 'X' is found at element 1.
    size_t found = alphabet.find(c);
    if (found == std::string::npos && std::isalpha(static_cast<unsigned char>(c))) {
        const char other = std::islower(static_cast<unsigned char>(c))
                               ? char(std::toupper(static_cast<unsigned char>(c)))
                               : char(std::tolower(static_cast<unsigned char>(c)));
        found = alphabet.find(other);
    }
    return found == std::string::npos ? -1 : int(found);
}

// The format %.17g shows the exact double in messages, so 0.1 prints as 0.10000000000000001 and a
// near-integer cannot look whole.
std::string describeNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string className(const octave_value& value) {
    return value.class_name();
}

// Checks the count and, for ports of more than one dimension, the exact shape.
void checkShape(const peer::PortDeclaration& port, const octave_value& value,
                const std::string& what) {
    // The count is checked first, so a shape error is only reported when the number of elements
    // already matches.
    const size_t count = size_t(value.numel());
    const dim_vector dims = value.dims();
    if (count != port.elementCount) {
        fail(what + ": expected " + std::to_string(port.elementCount) + " element" +
             (port.elementCount == 1 ? "" : "s") + " for port " + port.name + ", got " +
             std::to_string(count));
    }
    if (port.dimensions.size() >= 2) {
        dim_vector want = portDims(port);
        dim_vector have = dims;
        // Trailing singletons are dropped on both sides, so a port declared {2,3,1} accepts a
        // plain 2x3 value.
        want.chop_trailing_singletons();
        have.chop_trailing_singletons();
        if (!(want == have)) {
            fail(what + ": expected a " + portDims(port).str() + " array for port " + port.name +
                 ", got " + dims.str());
        }
    } else if (dims.ndims() != 2 || (dims(0) != 1 && dims(1) != 1)) {
        // Ports of zero or one dimension accept a row or a column. A 1x4 and a 4x1 both pass for
        // four elements, but a 2x2 is refused.
        fail(what + ": expected a vector of " + std::to_string(port.elementCount) +
             " elements for port " + port.name + ", got a " + dims.str() + " array");
    }
}

void logicFromOctave(const peer::PortDeclaration& port, const octave_value& value,
                     const std::string& what, const std::vector<size_t>& order, uint8_t* out) {
    const std::string alphabet = logicAlphabet(port);
    // Each character is looked up in the alphabet and stored at its wire position. Octave's
    // column-major index p is mapped through the order table.
    if (value.is_string()) {
        const charNDArray chars = value.char_array_value();
        for (octave_idx_type p = 0; p < chars.numel(); ++p) {
            const char c = chars(p);
            const int element = logicElement(alphabet, c);
            if (element < 0) {
                // fail() leaves the loop: the text is built once.
                // NOLINTBEGIN(performance-inefficient-string-concatenation)
                fail(what + ": '" + std::string(1, c) + "' is not a value of port " + port.name +
                     " (" + portKindId(port.kind) + ": one of " + alphabet + ")");
                // NOLINTEND(performance-inefficient-string-concatenation)
            }
            out[at(order, size_t(p))] = uint8_t(element);
        }
        return;
    }
    // Numbers and logicals may only be 0 or 1. They map to the alphabet's '0' and '1', wherever
    // those sit in it.
    if (value.isnumeric() || value.islogical()) {
        if (value.iscomplex()) {
            fail(what + ": complex value for port " + port.name);
        }
        const NDArray numbers = value.array_value();
        const int zero = logicElement(alphabet, '0');
        const int one = logicElement(alphabet, '1');
        for (octave_idx_type p = 0; p < numbers.numel(); ++p) {
            const double bit = numbers(p);
            // This refuses 2 and 0.5, and also 1 on a character type whose alphabet has no '1'.
            if ((bit != 0 && bit != 1) || (bit == 0 ? zero : one) < 0) {
                // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                fail(what + ": port " + port.name + " takes characters of " + alphabet +
                     ", or bits 0 and 1; got " + describeNumber(bit) +
                     " (use num2logic for numbers)");
            }
            out[at(order, size_t(p))] = uint8_t(bit == 0 ? zero : one);
        }
        return;
    }
    // Any other class, such as a cell or a struct, is refused here.
    fail(what + ": port " + port.name + " takes a char array of " + alphabet + ", not a " +
         className(value));
}

// Numbers that must be whole, for enumerations, integers and times. Integer classes are taken
// exactly; doubles must hold a whole number.
void wholeFromOctave(const peer::PortDeclaration& port, const octave_value& value,
                     const std::string& what, int64_t low, int64_t high,
                     const std::vector<size_t>& order, uint8_t* out) {
    // Logical values count as numbers here, so true and false become 1 and 0.
    if (!(value.isnumeric() || value.islogical()) || value.iscomplex()) {
        fail(what + ": port " + port.name + " takes " +
             (port.kind == peer::kTime ? "int64 ticks" : "whole numbers") + ", not a " +
             (value.iscomplex() ? "complex " : "") + className(value));
    }
    // The element width is taken from elementSize. A width of 1 or 4 has its own writer, and any
    // other width is written as 8 bytes.
    const size_t size = port.elementSize;
    auto put = [&](size_t p, int64_t number) {
        // The bounds are inclusive. A value is checked before any of its bytes are written.
        if (number < low || number > high) {
            fail(what + ": " + std::to_string(number) + " is out of the range " +
                 std::to_string(low) + " to " + std::to_string(high) + " of port " + port.name);
        }
        uint8_t* element = out + at(order, p) * size;
        if (size == 1) {
            element[0] = uint8_t(number);
        } else if (size == 4) {
            // The cast keeps the low 32 bits, so a negative integer is stored in two's complement:
            // -1 becomes FF FF FF FF.
            writeU32(element, uint32_t(number));
        } else {
            writeU64(element, uint64_t(number));
        }
    };
    if (value.isinteger()) {
        // Integer classes are widened to int64 and taken without any rounding.
        const int64NDArray numbers = value.int64_array_value();
        for (octave_idx_type p = 0; p < numbers.numel(); ++p) {
            put(size_t(p), numbers(p).value());
        }
        return;
    }
    const NDArray numbers = value.array_value();
    for (octave_idx_type p = 0; p < numbers.numel(); ++p) {
        const double number = numbers(p);
        // 2^63 itself is already out of range; the comparison keeps the cast defined.
        if (!std::isfinite(number) || number != std::floor(number) ||
            number < -9.2233720368547758e18 || number >= 9.2233720368547758e18) {
            fail(what + ": port " + port.name + " takes whole numbers, got " +
                 describeNumber(number));
        }
        put(size_t(p), int64_t(number));
    }
}

// The literals of an enumeration port for a message, the first few of a long list.
std::string literalList(const peer::PortDeclaration& port) {
    // Only the first kShown literals are listed. An enumeration of 10 literals shows eight of them
    // followed by ", ...".
    constexpr size_t kShown = 8;
    std::string list;
    for (size_t i = 0; i < port.literals.size() && i < kShown; ++i) {
        list += (i == 0 ? "" : ", ") + port.literals[i];
    }
    return port.literals.size() > kShown ? list + ", ..." : list;
}

// A scalar enumeration port also takes the image of a literal ('true', 'idle'). Identifiers match
// in either case, as in VHDL; character literals only exactly, since 'a' and 'A' are two literals.
bool enumFromImage(const peer::PortDeclaration& port, const octave_value& value,
                   const std::string& what, uint8_t* out) {
    // Only a single-row string given to a scalar port is taken as an image. Anything else returns
    // false, leaving octaveToPort to try its numeric path.
    if (!value.is_string() || port.elementCount != 1 || value.rows() > 1) {
        return false;
    }
    const std::string image = value.string_value();
    auto found = std::find(port.literals.begin(), port.literals.end(), image);
    // The case-blind retry is skipped for images that begin with a quote, so "'a'" never matches
    // "'A'".
    if (found == port.literals.end() && (image.empty() || image[0] != '\'')) {
        found = std::find_if(port.literals.begin(), port.literals.end(), [&](const std::string& l) {
            return l.size() == image.size() &&
                   std::equal(image.begin(), image.end(), l.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) ==
                              std::tolower(static_cast<unsigned char>(b));
                   });
        });
    }
    if (found == port.literals.end()) {
        fail(what + ": '" + image + "' is not a literal of port " + port.name + " (one of " +
             literalList(port) + ")");
    }
    // The literal's position in the list is the wire value. It is one byte wide for kEnum8 and
    // four bytes otherwise.
    const size_t position = size_t(found - port.literals.begin());
    if (port.elementSize == 1) {
        out[0] = uint8_t(position);
    } else {
        writeU32(out, uint32_t(position));
    }
    return true;
}

}  // namespace

// These names appear in error messages and in the kind field built by portDescription.
const char* portKindId(uint8_t kind) {
    switch (kind) {
        case peer::kStdLogic:
            return "std_logic";
        case peer::kVerilogLogic:
            return "verilog_logic";
        case peer::kCharLiteral:
            return "character";
        case peer::kEnum8:
        case peer::kEnum32:
            return "enum";
        case peer::kInteger:
            return "integer";
        case peer::kReal:
            return "real";
        case peer::kTime:
            return "time";
        default:
            return "unknown";
    }
}

// Characters outside letters, digits and '_' become '_', and a name that does not start with a
// letter gets an 'x' prefix. For example, "data-in" becomes "data_in", "1bit" becomes "x1bit" and
// "" becomes "x". Two port names can map to one field name: "a-b" and "a_b" both give "a_b".
std::string fieldName(const std::string& portName) {
    std::string name;
    for (char c : portName) {
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
    }
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) {
        name = "x" + name;
    }
    return name;
}

octave_value portToOctave(const peer::PortDeclaration& port, const uint8_t* bytes) {
    const dim_vector dims = portDims(port);
    const std::vector<size_t> order = wireOrder(port);
    const size_t count = port.elementCount;
    // Logic-kind elements are one byte each and are turned into characters through logicChar.
    if (isLogicKind(port.kind)) {
        charNDArray chars(dims);
        for (size_t p = 0; p < count; ++p) {
            chars(octave_idx_type(p)) = logicChar(port, bytes[at(order, p)]);
        }
        // The single-quote type makes a plain char array rather than a double-quoted string.
        return octave_value(chars, '\'');
    }
    switch (port.kind) {
        case peer::kInteger: {
            int32NDArray numbers(dims);
            for (size_t p = 0; p < count; ++p) {
                // Integer elements are four bytes, read as signed values into an int32 array.
                numbers(octave_idx_type(p)) = int32_t(readU32(bytes + 4 * at(order, p)));
            }
            return octave_value(numbers);
        }
        case peer::kTime: {
            int64NDArray numbers(dims);
            for (size_t p = 0; p < count; ++p) {
                numbers(octave_idx_type(p)) = int64_t(readU64(bytes + 8 * at(order, p)));
            }
            return octave_value(numbers);
        }
        // Reals (8-byte IEEE bits), 32-bit enumerations (4 bytes) and all remaining kinds (1 byte)
        // become doubles.
        default: {
            NDArray numbers(dims);
            for (size_t p = 0; p < count; ++p) {
                const size_t e = at(order, p);
                double number;
                if (port.kind == peer::kReal) {
                    const uint64_t bits = readU64(bytes + 8 * e);
                    // memcpy reinterprets the bits without breaking aliasing rules, so NaN and Inf
                    // arrive unchanged.
                    std::memcpy(&number, &bits, sizeof number);
                } else if (port.kind == peer::kEnum32) {
                    number = readU32(bytes + 4 * e);
                } else {
                    number = bytes[e];
                }
                numbers(octave_idx_type(p)) = number;
            }
            return octave_value(numbers);
        }
    }
}

void octaveToPort(const peer::PortDeclaration& port, const octave_value& value,
                  const std::string& what, uint8_t* out) {
    // Literal images are tried before the shape check, because 'idle' has four characters where a
    // scalar port expects one element.
    if ((port.kind == peer::kEnum8 || port.kind == peer::kEnum32) &&
        enumFromImage(port, value, what, out)) {
        return;
    }
    checkShape(port, value, what);
    const std::vector<size_t> order = wireOrder(port);
    if (isLogicKind(port.kind)) {
        logicFromOctave(port, value, what, order, out);
        return;
    }
    switch (port.kind) {
        case peer::kEnum8:
        case peer::kEnum32: {
            const size_t literals = port.literals.size();
            // The top position is the literal count minus one, capped by the element width; with
            // no literals the full width is allowed. For example, three literals on kEnum8 allow 0
            // to 2.
            const int64_t limit = port.kind == peer::kEnum8 ? 255 : int64_t(UINT32_MAX);
            const int64_t high = literals == 0 ? limit : std::min<int64_t>(limit, literals - 1);
            // A string that reaches this point was not a scalar image, so it gets an
            // enumeration-specific message instead of wholeFromOctave's one.
            if (value.is_string()) {
                fail(what + ": port " + port.name + " takes literal positions (0 to " +
                     std::to_string(high) + ") or, as a scalar, a literal image");
            }
            wholeFromOctave(port, value, what, 0, high, order, out);
            return;
        }
        case peer::kInteger:
            // The declared bounds may come in either order, so left 7 and right 0 give the range 0
            // to 7.
            wholeFromOctave(port, value, what, std::min(port.left, port.right),
                            std::max(port.left, port.right), order, out);
            return;
        case peer::kTime:
            wholeFromOctave(port, value, what, std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max(), order, out);
            return;
        case peer::kReal: {
            // Reals get no range check, and their bits are copied exactly, NaN and Inf included.
            if (!(value.isnumeric() || value.islogical()) || value.iscomplex()) {
                fail(what + ": port " + port.name + " takes real numbers, not a " +
                     (value.iscomplex() ? "complex " : "") + className(value));
            }
            const NDArray numbers = value.array_value();
            for (octave_idx_type p = 0; p < numbers.numel(); ++p) {
                const double number = numbers(p);
                uint64_t bits;
                std::memcpy(&bits, &number, sizeof bits);
                writeU64(out + 8 * at(order, size_t(p)), bits);
            }
            return;
        }
        default:
            // Kinds not handled above fail here, after the shape check has already passed.
            fail(what + ": port " + port.name + " has a kind that cannot be driven");
    }
}

// Every description carries the name, kind, direction, index and dims fields, plus one extra field
// that depends on the kind.
octave_scalar_map portDescription(const peer::PortDeclaration& port, const char* direction) {
    octave_scalar_map info;
    info.assign("name", port.name);
    info.assign("kind", portKindId(port.kind));
    info.assign("direction", direction);
    info.assign("index", double(port.index));
    // The dims field lists the declared dimensions unchanged, so a scalar port gets an empty row,
    // not the 1x1 that portDims would give.
    RowVector dims(octave_idx_type(port.dimensions.size()));
    for (size_t i = 0; i < port.dimensions.size(); ++i) {
        dims(octave_idx_type(i)) = port.dimensions[i];
    }
    info.assign("dims", dims);
    switch (port.kind) {
        case peer::kEnum8:
        case peer::kEnum32: {
            Cell literals(1, octave_idx_type(port.literals.size()));
            for (size_t i = 0; i < port.literals.size(); ++i) {
                literals(octave_idx_type(i)) = port.literals[i];
            }
            info.assign("literals", literals);
            break;
        }
        case peer::kCharLiteral:
        case peer::kStdLogic:
        case peer::kVerilogLogic:
            info.assign("characters", logicAlphabet(port));
            break;
        case peer::kInteger: {
            RowVector range(2);
            // The range keeps the declared order, left then right, even where octaveToPort sorts
            // them.
            range(0) = port.left;
            range(1) = port.right;
            info.assign("range", range);
            break;
        }
        case peer::kTime:
            info.assign("resolution", double(port.resolution));
            break;
        default:
            break;
    }
    return info;
}

}  // namespace cosim_octave
