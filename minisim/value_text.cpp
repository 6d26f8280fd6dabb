// Text forms of values: formatting for examine, parsing for force and -init.
#include "value_text.h"

#include <tcl.h>

#include <cctype>
#include <cstring>

#include "common/text_exception.h"
#include "hdl/fli.h"

using numeko::TextException;

namespace minisim {

namespace {

// An enumeration image counts as a character literal when it is exactly three characters with a
// quote at each end, like 'a'; formatting strips the quotes, and the identifier match in
// enumPosition skips such images.
bool isCharacterLiteral(const std::string& image) {
    return image.size() == 3 && image[0] == '\'' && image[2] == '\'';
}

// Compares byte by byte through std::tolower, casting to unsigned char so that bytes above 127
// never reach tolower as negative values; "Idle" matches "IDLE", and a length difference fails at
// once.
bool sameIdentifier(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Tcl_Merge quotes each item as a list element, so tclSplit gets the same items back; its result
// comes from Tcl's allocator, so it is copied into a std::string and released with Tcl_Free.
std::string tclMerge(const std::vector<std::string>& items) {
    std::vector<const char*> argv;
    argv.reserve(items.size());
    for (const std::string& item : items) {
        argv.push_back(item.c_str());
    }
    char* merged = Tcl_Merge(static_cast<int>(argv.size()), argv.data());
    std::string text(merged);
    Tcl_Free(merged);
    return text;
}

std::vector<std::string> tclSplit(const std::string& text) {
    int count = 0;
    const char** items = nullptr;
    // With no interpreter, Tcl leaves no message anywhere, so the thrown text names the input
    // itself; the returned array is one block, freed once after its strings are copied.
    if (Tcl_SplitList(nullptr, text.c_str(), &count, &items) != TCL_OK) {
        throw TextException("\"" + text + "\" is not a well-formed list");
    }
    std::vector<std::string> result(items, items + count);
    Tcl_Free(reinterpret_cast<char*>(items));
    return result;
}

// Integer of the whole text in Tcl's forms, or throws naming the text and what was expected.
int64_t parseWide(const std::string& text, const std::string& what) {
    // The reference held across the conversion lets Tcl_DecrRefCount free the object afterwards,
    // and the null interpreter keeps error text out of any interpreter; Tcl's integer forms such
    // as 0x1F are accepted.
    Tcl_Obj* obj = Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size()));
    Tcl_IncrRefCount(obj);
    Tcl_WideInt value = 0;
    int code = Tcl_GetWideIntFromObj(nullptr, obj, &value);
    Tcl_DecrRefCount(obj);
    if (code != TCL_OK) {
        throw TextException("\"" + text + "\" is not " + what);
    }
    return value;
}

// Three passes in order of precedence: the exact image, then a single character looked up by the
// type's characterPosition, then a case-insensitive match against identifier literals only; for
// literals idle, run, the text "RUN" fails the first two passes and returns position 1 in the
// third.
int32_t enumPosition(const SimType& type, const std::string& text) {
    const std::vector<std::string>& literals = type.literals();
    for (size_t i = 0; i < literals.size(); ++i) {
        if (literals[i] == text) {
            return static_cast<int32_t>(i);
        }
    }
    if (text.size() == 1) {
        int32_t position = type.characterPosition(text[0]);
        if (position >= 0) {
            return position;
        }
    }
    for (size_t i = 0; i < literals.size(); ++i) {
        if (!isCharacterLiteral(literals[i]) && sameIdentifier(literals[i], text)) {
            return static_cast<int32_t>(i);
        }
    }
    throw TextException("\"" + text + "\" is not a literal of type " + type.name());
}

// Writes the raw layout that readScalarWord and formatScalar read back: enumeration positions in 1
// or 4 bytes by scalarSize, integers in 4, reals and times in 8.
void parseScalar(const SimType& type, const std::string& text, uint8_t* out) {
    switch (type.kind()) {
        case kFliEnum: {
            int32_t position = enumPosition(type, text);
            if (type.scalarSize() == 1) {
                out[0] = static_cast<uint8_t>(position);
            } else {
                std::memcpy(out, &position, 4);
            }
            return;
        }
        case kFliInteger: {
            int64_t value = parseWide(text, "an integer");
            // Bounds come from low and high while the message quotes left and right; since the
            // bounds are 32-bit, a value that passes fits the int32_t cast below without loss.
            if (value < type.low() || value > type.high()) {
                throw TextException(text + " is out of the range " + std::to_string(type.left()) +
                                    " to " + std::to_string(type.right()) + " of type " +
                                    type.name());
            }
            int32_t word = static_cast<int32_t>(value);
            std::memcpy(out, &word, 4);
            return;
        }
        case kFliReal: {
            Tcl_Obj* obj = Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size()));
            Tcl_IncrRefCount(obj);
            double value = 0;
            int code = Tcl_GetDoubleFromObj(nullptr, obj, &value);
            Tcl_DecrRefCount(obj);
            if (code != TCL_OK) {
                throw TextException("\"" + text + "\" is not a real number");
            }
            std::memcpy(out, &value, 8);
            return;
        }
        case kFliTime: {
            // Times are a bare tick count with no unit, so "5 ns" is rejected as not an integer.
            int64_t ticks = parseWide(text, "a time in ticks");
            std::memcpy(out, &ticks, 8);
            return;
        }
        default:
            throw TextException("type " + type.name() + " has no values that can be given");
    }
}

std::string formatScalar(const SimType& type, const uint8_t* bytes) {
    switch (type.kind()) {
        case kFliEnum: {
            // A position outside the literal table prints "?" instead of indexing past it; a
            // character literal such as 'x' prints as x.
            int32_t position = readScalarWord(type, bytes);
            if (position < 0 || position >= type.length()) {
                return "?";
            }
            const std::string& image = type.literals()[position];
            return isCharacterLiteral(image) ? image.substr(1, 1) : image;
        }
        case kFliInteger:
            return std::to_string(readScalarWord(type, bytes));
        case kFliReal: {
            double value = 0;
            std::memcpy(&value, bytes, 8);
            char text[TCL_DOUBLE_SPACE];
            // Tcl_PrintDouble gives text that Tcl_GetDoubleFromObj in parseScalar reads back.
            Tcl_PrintDouble(nullptr, value, text);
            return text;
        }
        case kFliTime: {
            int64_t ticks = 0;
            std::memcpy(&ticks, bytes, 8);
            return std::to_string(ticks);
        }
        default:
            return "";
    }
}

}  // namespace

// One-byte scalars read as unsigned, 0 to 255; wider ones are copied as four bytes in host order,
// which needs no alignment of the buffer.
int32_t readScalarWord(const SimType& scalar, const uint8_t* bytes) {
    if (scalar.scalarSize() == 1) {
        return bytes[0];
    }
    int32_t word = 0;
    std::memcpy(&word, bytes, 4);
    return word;
}

// Elements sit back to back, element i at i times the element size, each formatted recursively.
// The array prints as one run of characters only when every element is an in-range position of a
// character literal, so '0','1','X' gives 01X; identifiers or numbers fall back to a Tcl list such
// as "idle run".
std::string formatValue(const SimType& type, const uint8_t* bytes) {
    if (!type.isArray()) {
        return formatScalar(type, bytes);
    }
    const SimType& element = *type.element();
    size_t size = element.valueSize();
    std::vector<std::string> items;
    bool allCharacters = element.kind() == kFliEnum;
    for (int32_t i = 0; i < type.length(); ++i) {
        items.push_back(formatValue(element, bytes + i * size));
        if (allCharacters) {
            int32_t position = readScalarWord(element, bytes + i * size);
            allCharacters = position >= 0 && position < element.length() &&
                            isCharacterLiteral(element.literals()[position]);
        }
    }
    if (allCharacters && !items.empty()) {
        std::string text;
        for (const std::string& item : items) {
            text += item;
        }
        return text;
    }
    return tclMerge(items);
}

std::vector<uint8_t> parseValue(const SimType& type, const std::string& text) {
    std::vector<uint8_t> value(type.valueSize(), 0);
    if (!type.hasValue()) {
        throw TextException("type " + type.name() + " has no values that can be given");
    }
    if (!type.isArray()) {
        parseScalar(type, text, value.data());
        return value;
    }
    const SimType& element = *type.element();
    size_t count = static_cast<size_t>(type.length());
    size_t size = element.valueSize();
    // A string of characters, one per element, for arrays of character literals.
    if (element.kind() == kFliEnum && text.size() == count) {
        bool all = true;
        for (size_t i = 0; i < count && all; ++i) {
            int32_t position = element.characterPosition(text[i]);
            all = position >= 0;
            if (all) {
                parseScalar(element, text.substr(i, 1), &value[i * size]);
            }
        }
        if (all) {
            return value;
        }
    }
    std::vector<std::string> items = tclSplit(text);
    if (items.size() != count) {
        throw TextException("\"" + text + "\" has " + std::to_string(items.size()) +
                            " elements, type " + type.name() + " needs " + std::to_string(count));
    }
    for (size_t i = 0; i < count; ++i) {
        // Each item is parsed against the element type, so nested arrays take nested lists or
        // their own compact form, and the element's bytes are copied into place.
        std::vector<uint8_t> item = parseValue(element, items[i]);
        std::memcpy(&value[i * size], item.data(), size);
    }
    return value;
}

// Walks array elements recursively; only enumeration and integer scalars are checked, enumerations
// against 0 to length minus one and integers against low and high, so reals and times always pass.
// A 3-literal enumeration holding 3 throws.
void checkValue(const SimType& type, const uint8_t* bytes) {
    if (type.isArray()) {
        size_t size = type.element()->valueSize();
        for (int32_t i = 0; i < type.length(); ++i) {
            checkValue(*type.element(), bytes + i * size);
        }
        return;
    }
    if (type.kind() == kFliEnum || type.kind() == kFliInteger) {
        int32_t word = readScalarWord(type, bytes);
        int32_t low = type.kind() == kFliEnum ? 0 : type.low();
        int32_t high = type.kind() == kFliEnum ? type.length() - 1 : type.high();
        if (word < low || word > high) {
            throw TextException(std::to_string(word) + " is not a value of type " + type.name());
        }
    }
}

}  // namespace minisim
