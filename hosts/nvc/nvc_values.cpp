// Reads and writes of NVC signal values, piece by piece, in whatever format NVC keeps each in.
#include "nvc_values.h"

#include <tcl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common/text_exception.h"
#include "hdl/fli.h"

namespace numeko::nvc {

namespace {

// Formats whose value arrives through a buffer of several elements rather than one VhpiValue
// field; readPiece and writePiece branch on this.
bool isVectorFormat(int format) {
    switch (format) {
        case kVhpiLogicVecVal:
        case kVhpiEnumVecVal:
        case kVhpiSmallEnumVecVal:
        case kVhpiStrVal:
        case kVhpiIntVecVal:
        case kVhpiRealVecVal:
        case kVhpiTimeVecVal:
        case kVhpiPhysVecVal:
            return true;
        default:
            return false;
    }
}

// The high half is taken as unsigned 32 bits before shifting so its sign cannot spread; high 1 and
// low 5 give 4294967301.
int64_t timeOf(const VhpiTime& time) {
    return int64_t((uint64_t(uint32_t(time.high)) << 32) | time.low);
}

// An integer of a type that NVC keeps in fewer than 4 bytes, from what its VHPI read: a scalar
// comes with the bytes after it, an array element of an unsigned type sign-extended. The value is
// in the low bytes either way.
int64_t extendHeld(const Type& scalar, int64_t word) {
    // Only integer types held in 1 or 2 bytes need narrowing; every other word passes through
    // unchanged.
    if (scalar.kind != kFliInteger || scalar.heldBytes >= 4) {
        return word;
    }
    // A 1-byte type read as 0xFF gives -1 when held signed and 255 when held unsigned.
    const uint32_t bits = uint32_t(word);
    if (scalar.heldBytes == 1) {
        return scalar.heldUnsigned ? int64_t(uint8_t(bits)) : int64_t(int8_t(bits));
    }
    return scalar.heldUnsigned ? int64_t(uint16_t(bits)) : int64_t(int16_t(bits));
}

// One piece's scalars, as numbers (reals apart).
struct Scalars {
    // Enumeration positions, integers and times, in element order.
    std::vector<int64_t> words;
    // Reals, in element order. A failed read pushes to both vectors, so each stays aligned with
    // the element index.
    std::vector<double> reals;
};

// Appends the piece's elements to out. A scalar format is read into a VhpiValue field, a vector
// format into a buffer sized from the piece's count. A failed read gives 0 (and 0.0) for every
// element, so the pieces after it keep their positions.
void readPiece(const Piece& piece, const Type& scalar, Scalars& out) {
    const Vhpi& v = vhpi();
    VhpiValue value{};
    value.format = piece.format;
    if (!isVectorFormat(piece.format)) {
        if (v.vhpi_get_value(piece.handle, &value) != 0) {
            out.words.push_back(0);
            out.reals.push_back(0.0);
            return;
        }
        switch (piece.format) {
            case kVhpiSmallEnumVal:
                out.words.push_back(value.value.smallenumv);
                break;
            case kVhpiCharVal:
                out.words.push_back(value.value.ch);
                break;
            case kVhpiIntVal:
                out.words.push_back(extendHeld(scalar, value.value.intg));
                break;
            case kVhpiLongIntVal:
                out.words.push_back(value.value.longintg);
                break;
            case kVhpiRealVal:
                out.reals.push_back(value.value.real);
                break;
            case kVhpiTimeVal:
            case kVhpiPhysVal:
                out.words.push_back(timeOf(value.value.phys));
                break;
            default:  // logic and enumerations
                out.words.push_back(value.value.enumv);
                break;
        }
        return;
    }
    const size_t count = piece.count;
    // Bytes per element in NVC's buffer: 1 for small enumerations and characters, 8 for reals,
    // times and physical values, 4 otherwise; 16 integers need 64 bytes.
    size_t unit = 4;
    switch (piece.format) {
        case kVhpiSmallEnumVecVal:
        case kVhpiStrVal:
            unit = 1;
            break;
        case kVhpiRealVecVal:
        case kVhpiTimeVecVal:
        case kVhpiPhysVecVal:
            unit = 8;
            break;
        default:
            break;
    }
    // count*unit+1 bytes, zero-filled; 8 characters ask for a 9-byte buffer.
    std::vector<unsigned char> buffer(count * unit + 1, 0);
    value.bufSize = buffer.size();
    value.value.str = buffer.data();
    const bool read = v.vhpi_get_value(piece.handle, &value) == 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* at = buffer.data() + i * unit;
        if (!read) {
            out.words.push_back(0);
            out.reals.push_back(0.0);
            continue;
        }
        switch (piece.format) {
            case kVhpiSmallEnumVecVal:
            case kVhpiStrVal:
                out.words.push_back(*at);
                break;
            case kVhpiIntVecVal: {
                int32_t word;
                // memcpy reads the element out of the byte buffer without breaking type-aliasing
                // rules.
                std::memcpy(&word, at, 4);
                out.words.push_back(extendHeld(scalar, word));
                break;
            }
            case kVhpiRealVecVal: {
                double real;
                std::memcpy(&real, at, 8);
                out.reals.push_back(real);
                break;
            }
            case kVhpiTimeVecVal:
            case kVhpiPhysVecVal: {
                VhpiTime time;
                std::memcpy(&time, at, 8);
                out.words.push_back(timeOf(time));
                break;
            }
            // Logic and enumeration vectors: each element is a 4-byte position.
            default: {
                uint32_t position;
                std::memcpy(&position, at, 4);
                out.words.push_back(position);
                break;
            }
        }
    }
}

// Concatenates every piece in the order Design returns them, giving the signal's elements flat.
Scalars readScalars(Signal& signal) {
    Scalars scalars;
    for (const Piece& piece : Design::instance().pieces(signal)) {
        readPiece(piece, *signal.scalar, scalars);
    }
    return scalars;
}

// Writes count scalars of the FLI layout to one piece.
bool writePiece(const Piece& piece, const Type& scalar, const uint8_t* bytes, size_t count) {
    // Vector or not follows NVC's format for the piece, not the count, so a one-element vector
    // piece is still written as a vector.
    const bool vector = isVectorFormat(piece.format);
    VhpiValue value{};
    std::vector<uint32_t> positions;
    std::vector<uint8_t> narrow;
    std::vector<int32_t> words;
    std::vector<double> reals;
    // The FLI layout by kind: enumerations take 1 or 4 bytes each by scalarBytes, integers 4,
    // reals and times 8.
    switch (scalar.kind) {
        case kFliEnum:
            for (size_t i = 0; i < count; ++i) {
                uint32_t position = 0;
                if (scalar.scalarBytes == 1) {
                    position = bytes[i];
                } else {
                    std::memcpy(&position, bytes + i * 4, 4);
                }
                positions.push_back(position);
                // Both forms are built so that whichever format is chosen below finds its data
                // ready.
                narrow.push_back(uint8_t(position));
            }
            // In NVC's own format for the piece: a wider one is stored at the wrong size for
            // resolved subtypes such as std_logic.
            switch (piece.format) {
                case kVhpiLogicVal:
                case kVhpiLogicVecVal:
                    value.format = vector ? kVhpiLogicVecVal : kVhpiLogicVal;
                    break;
                case kVhpiSmallEnumVal:
                case kVhpiCharVal:
                case kVhpiSmallEnumVecVal:
                case kVhpiStrVal:
                    value.format = vector ? kVhpiSmallEnumVecVal : kVhpiSmallEnumVal;
                    break;
                default:
                    value.format = vector ? kVhpiEnumVecVal : kVhpiEnumVal;
                    break;
            }
            // Small enumerations go one byte per element, other enumeration vectors 4 bytes each;
            // 8 logic elements give a bufSize of 32.
            if (value.format == kVhpiSmallEnumVecVal) {
                value.bufSize = narrow.size();
                value.value.smallenumvs = narrow.data();
            } else if (value.format == kVhpiSmallEnumVal) {
                value.value.smallenumv = narrow.at(0);
            } else if (vector) {
                value.bufSize = positions.size() * sizeof(uint32_t);
                value.value.enumvs = positions.data();
            } else {
                value.value.enumv = positions.at(0);
            }
            break;
        case kFliInteger:
            // FLI integers are already 4-byte ints and are copied as they stand.
            words.resize(count);
            std::memcpy(words.data(), bytes, count * 4);
            value.format = vector ? kVhpiIntVecVal : kVhpiIntVal;
            value.bufSize = count * 4;
            if (vector) {
                value.value.intgs = words.data();
            } else {
                value.value.intg = words.at(0);
            }
            break;
        case kFliReal:
        case kFliTime:
            // NVC takes no 64-bit integer value, but copies a real's eight bytes as they are: a
            // time's count of femtoseconds travels in a real's bits.
            reals.resize(count);
            std::memcpy(reals.data(), bytes, count * 8);
            value.format = vector ? kVhpiRealVecVal : kVhpiRealVal;
            value.bufSize = count * 8;
            if (vector) {
                value.value.reals = reals.data();
            } else {
                value.value.real = reals.at(0);
            }
            break;
        // Any other kind has no write form; writeBytes reports it as a refusal.
        default:
            return false;
    }
    // The put deposits the value and lets it propagate.
    return vhpi().vhpi_put_value(piece.handle, &value, kVhpiDepositPropagate) == 0;
}

// The unsigned char cast keeps tolower defined for bytes above 127.
std::string lowerText(std::string text) {
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A character literal's image is its character between two quotes, such as '1'.
bool isCharacterLiteral(const std::string& image) {
    return image.size() == 3 && image[0] == '\'' && image[2] == '\'';
}

// True only when the type has images and each is a character literal, as with std_logic; an empty
// list counts as false.
bool allCharacterLiterals(const Type& type) {
    if (type.images.empty()) {
        return false;
    }
    for (const std::string& image : type.images) {
        if (!isCharacterLiteral(image)) {
            return false;
        }
    }
    return true;
}

// An enumeration prints its image, with a character literal's quotes stripped, or its position
// when it lies outside the images. Reals print with 17 significant digits so the text reads back
// to the same double, and times as femtoseconds with the unit.
std::string scalarText(const Type& scalar, int64_t word, double real) {
    switch (scalar.kind) {
        case kFliEnum:
            if (word >= 0 && size_t(word) < scalar.images.size()) {
                const std::string& image = scalar.images[size_t(word)];
                return isCharacterLiteral(image) ? image.substr(1, 1) : image;
            }
            return std::to_string(word);
        case kFliReal: {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", real);
            return text;
        }
        case kFliTime:
            return std::to_string(word) + " fs";
        default:
            return std::to_string(word);
    }
}

// Decimal only. Empty text, trailing characters, long long overflow (errno) or a value outside
// low..high all throw; "12x" fails, and so does 300 with high 255.
int64_t parseNumber(const std::string& text, int64_t low, int64_t high, const std::string& what) {
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || number < low || number > high) {
        throw TextException("\"" + text + "\" is not " + what);
    }
    return number;
}

// A time in femtoseconds from "N" or "N UNIT" (fs, ps, ns, us, ms, sec).
int64_t parseTime(const std::string& text) {
    // At most two words are read: a missing unit leaves fs, and anything after the second word is
    // ignored.
    std::istringstream words(text);
    std::string number;
    std::string unit = "fs";
    words >> number;
    words >> unit;
    static const std::pair<const char*, int64_t> kUnits[] = {
        {"fs", 1},          {"ps", 1000},          {"ns", 1000000},
        {"us", 1000000000}, {"ms", 1000000000000}, {"sec", 1000000000000000}};
    // The bounds are divided by the unit so the multiplication below cannot overflow; for ns the
    // count must lie within about ±9.2e12.
    for (const auto& entry : kUnits) {
        if (unit == entry.first) {
            const int64_t count =
                parseNumber(number, INT64_MIN / entry.second, INT64_MAX / entry.second, "a time");
            return count * entry.second;
        }
    }
    // An unknown unit such as "5 min" is an error rather than falling back to fs.
    throw TextException("\"" + text + "\" is not a time");
}

// Appends one scalar in the FLI layout that writePiece reads, throwing on text that does not fit
// the type.
void appendScalar(const Type& scalar, const std::string& text, std::vector<uint8_t>& bytes) {
    switch (scalar.kind) {
        case kFliEnum: {
            int64_t position = -1;
            // Matches the exact image, the lower-cased text, or the bare character of a character
            // literal; the first match wins.
            for (size_t i = 0; i < scalar.images.size(); ++i) {
                const std::string& image = scalar.images[i];
                if (image == text || image == lowerText(text) ||
                    (isCharacterLiteral(image) && image.substr(1, 1) == text)) {
                    position = int64_t(i);
                    break;
                }
            }
            // Positions outside the subtype's low..high are refused; no match leaves -1.
            if (position < scalar.low || position > scalar.high) {
                throw TextException("\"" + text + "\" is not a literal of the signal's type");
            }
            if (scalar.scalarBytes == 1) {
                bytes.push_back(uint8_t(position));
            } else {
                const uint32_t word = uint32_t(position);
                bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&word),
                             reinterpret_cast<const uint8_t*>(&word) + 4);
            }
            return;
        }
        // The text is checked against the subtype's range before it is narrowed to 32 bits.
        case kFliInteger: {
            const int32_t word = int32_t(parseNumber(text, scalar.low, scalar.high,
                                                     "an integer in " + std::to_string(scalar.low) +
                                                         " to " + std::to_string(scalar.high)));
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&word),
                         reinterpret_cast<const uint8_t*>(&word) + 4);
            return;
        }
        case kFliReal: {
            char* end = nullptr;
            const double real = std::strtod(text.c_str(), &end);
            // Empty text or trailing characters after the number are refused.
            if (text.empty() || *end != '\0') {
                throw TextException("\"" + text + "\" is not a real number");
            }
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&real),
                         reinterpret_cast<const uint8_t*>(&real) + 8);
            return;
        }
        case kFliTime: {
            const int64_t time = parseTime(text);
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&time),
                         reinterpret_cast<const uint8_t*>(&time) + 8);
            return;
        }
        default:
            throw TextException("the signal's type has no value form");
    }
}

}  // namespace

// The same parser as parseTime; it throws TextException on bad text.
int64_t parseTimeText(const std::string& text) {
    return parseTime(text);
}

// writeBytes and formatValue treat 0 as a type that has no value form.
size_t valueBytes(const Signal& signal) {
    return signal.scalars * signal.scalar->scalarBytes;
}

// buffer must hold valueBytes(signal) bytes. Elements missing from the read are written as zero,
// and each word is narrowed to scalarBytes (1, 4 or 8); position 3 with scalarBytes 1 becomes the
// single byte 3.
void readValue(Signal& signal, void* buffer) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    const size_t size = signal.scalar->scalarBytes;
    Scalars scalars = readScalars(signal);
    for (size_t i = 0; i < signal.scalars; ++i) {
        uint8_t* at = bytes + i * size;
        if (signal.scalar->kind == kFliReal) {
            const double real = i < scalars.reals.size() ? scalars.reals[i] : 0.0;
            std::memcpy(at, &real, 8);
            continue;
        }
        const int64_t word = i < scalars.words.size() ? scalars.words[i] : 0;
        if (size == 1) {
            *at = uint8_t(word);
        } else if (size == 4) {
            const int32_t narrow = int32_t(word);
            std::memcpy(at, &narrow, 4);
        } else {
            std::memcpy(at, &word, 8);
        }
    }
}

// The first element's word, or 0 when there is none; a real's value lands in the reals list, so it
// also gives 0.
int32_t scalarValue(Signal& signal) {
    Scalars scalars = readScalars(signal);
    return scalars.words.empty() ? 0 : int32_t(scalars.words[0]);
}

// bytes holds the signal's elements in the FLI layout. Each piece takes up to its count from where
// the last stopped, so 12 elements over pieces of 8 and 8 are written as 8, then 4. A piece left
// with nothing, or one NVC refuses, ends the write with an error, and the pieces before it stay
// written.
std::string writeBytes(Signal& signal, const uint8_t* bytes) {
    if (valueBytes(signal) == 0) {
        return "the signal's type cannot be driven";
    }
    const std::vector<Piece>& pieces = Design::instance().pieces(signal);
    if (pieces.empty()) {
        return "the simulator cannot reach the signal's value";
    }
    const size_t size = signal.scalar->scalarBytes;
    size_t offset = 0;
    for (const Piece& piece : pieces) {
        const size_t count =
            std::min(piece.count, signal.scalars - std::min(offset, signal.scalars));
        if (count == 0 || !writePiece(piece, *signal.scalar, bytes + offset * size, count)) {
            return "the simulator refused the value";
        }
        offset += count;
    }
    return std::string();
}

std::string writeValue(Signal& signal, intptr_t value) {
    const Type& scalar = *signal.scalar;
    // Scalar enumerations and integers come in the value itself. Arrays, reals and times come as a
    // pointer to their bytes, so a zero value means a null pointer.
    if (signal.type->kind != kFliArray && (scalar.kind == kFliEnum || scalar.kind == kFliInteger)) {
        uint8_t bytes[4];
        if (scalar.scalarBytes == 1) {
            bytes[0] = uint8_t(value);
        } else {
            const int32_t word = int32_t(value);
            std::memcpy(bytes, &word, 4);
        }
        return writeBytes(signal, bytes);
    }
    if (value == 0) {
        return "no value to drive";
    }
    return writeBytes(signal, reinterpret_cast<const uint8_t*>(value));
}

std::string formatValue(Signal& signal) {
    const Type& scalar = *signal.scalar;
    if (valueBytes(signal) == 0) {
        throw TextException("the signal's type has no value form");
    }
    Scalars scalars = readScalars(signal);
    auto text = [&](size_t i) {
        return scalarText(scalar, i < scalars.words.size() ? scalars.words[i] : 0,
                          i < scalars.reals.size() ? scalars.reals[i] : 0.0);
    };
    // A scalar is one element's text.
    if (signal.type->kind != kFliArray) {
        return text(0);
    }
    // Character arrays join without separators, such as "0110".
    if (allCharacterLiterals(scalar)) {
        std::string joined;
        for (size_t i = 0; i < signal.scalars; ++i) {
            joined += text(i);
        }
        return joined;
    }
    // Other arrays become a Tcl list, so elements with spaces get braces; the held reference keeps
    // the object alive until its string is copied.
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    for (size_t i = 0; i < signal.scalars; ++i) {
        const std::string item = text(i);
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(item.c_str(), -1));
    }
    std::string joined = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return joined;
}

// The inverse of formatValue: text for a scalar, a run of single characters for character arrays,
// and a Tcl list otherwise. The element count must equal the signal's, and appendScalar converts
// each element and may throw.
std::vector<uint8_t> parseValue(const Signal& signal, const std::string& text) {
    const Type& scalar = *signal.scalar;
    std::vector<uint8_t> bytes;
    if (signal.type->kind != kFliArray) {
        appendScalar(scalar, text, bytes);
        return bytes;
    }
    std::vector<std::string> items;
    if (allCharacterLiterals(scalar)) {
        // Each byte of text is one element, so "0110" gives four items.
        for (char c : text) {
            items.emplace_back(1, c);
        }
    } else {
        Tcl_Obj* list = Tcl_NewStringObj(text.c_str(), -1);
        Tcl_IncrRefCount(list);
        int count = 0;
        Tcl_Obj** elements = nullptr;
        if (Tcl_ListObjGetElements(nullptr, list, &count, &elements) != TCL_OK) {
            Tcl_DecrRefCount(list);
            throw TextException("\"" + text + "\" is not a list");
        }
        for (int i = 0; i < count; ++i) {
            items.emplace_back(Tcl_GetString(elements[i]));
        }
        Tcl_DecrRefCount(list);
    }
    if (items.size() != signal.scalars) {
        throw TextException(std::to_string(items.size()) + " elements for a value of " +
                            std::to_string(signal.scalars));
    }
    for (const std::string& item : items) {
        appendScalar(scalar, item, bytes);
    }
    return bytes;
}

}  // namespace numeko::nvc
