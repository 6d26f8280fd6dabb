// Fuzzes the time parsers: every text either converts or raises a text exception, positions
// handed back stay inside the text, and well-formed numbers agree with an exact integer model of
// the conversion (nearest tick, an exact half toward zero, out of range beyond 64 signed bits).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_exception.h"
#include "parse/time_value.h"

using namespace numeko;

namespace {

using Wide = __int128;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The parts of a number text "-?D*(.D*)?([eE]-?D{1,3})?".
struct Number {
    bool negative = false;
    std::string digits;  // mantissa without the point, leading zeros kept
    int64_t exponent = 0;
    int64_t fractionDigits = 0;
};

std::optional<Number> splitNumber(const std::string& text) {
    Number number;
    size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        number.negative = true;
        ++i;
    }
    while (i < text.size() && isDigit(text[i])) {
        number.digits += text[i++];
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            number.digits += text[i++];
            ++number.fractionDigits;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && text[i] == '-') {
            negative = true;
            ++i;
        }
        const size_t first = i;
        while (i < text.size() && isDigit(text[i]) && i - first < 3) {
            number.exponent = number.exponent * 10 + (text[i++] - '0');
        }
        if (i == first) {
            return std::nullopt;
        }
        if (negative) {
            number.exponent = -number.exponent;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    return number;
}

Wide powerOfTen(int64_t n) {
    Wide value = 1;
    for (int64_t i = 0; i < n; ++i) {
        value *= 10;
    }
    return value;
}

// Compares scaleDecimalTime with the exact model where the model can decide it.
void checkScale(const std::string& text, const TimeUnit* unit, int32_t resolution) {
    const std::optional<Number> number = splitNumber(text);
    if (!number) {
        return;
    }
    size_t first = 0;
    while (first < number->digits.size() && number->digits[first] == '0') {
        ++first;
    }
    const std::string significant = number->digits.substr(first);
    if (significant.size() > 36) {
        return;
    }
    Wide mantissa = 0;
    for (const char c : significant) {
        mantissa = mantissa * 10 + (c - '0');
    }
    int64_t x = number->exponent - number->fractionDigits;
    if (unit != nullptr) {
        x += static_cast<int64_t>(unit->power) - resolution;
    }

    Wide magnitude = 0;
    bool exact = true;  // false: the model only knows the magnitude is truncated or one above
    if (mantissa == 0) {
        magnitude = 0;
    } else if (x >= 0) {
        if (static_cast<int64_t>(significant.size()) + x > 20) {
            magnitude = std::numeric_limits<Wide>::max();
        } else {
            magnitude = mantissa * powerOfTen(x);
        }
    } else {
        const int64_t k = -x;
        if (static_cast<int64_t>(number->digits.size()) < k) {
            magnitude = 0;
        } else if (k > 36) {
            magnitude = 0;
            exact = false;
        } else {
            const Wide scale = powerOfTen(k);
            magnitude = mantissa / scale;
            if (k <= 16) {
                // Below 17 digits a fraction above one half is above it by at least 1e-16,
                // more than the double's half step there, so the exact comparison decides.
                magnitude += 2 * (mantissa % scale) > scale ? 1 : 0;
            } else {
                exact = false;
            }
        }
    }
    const Wide limit = number->negative ? Wide(std::numeric_limits<int64_t>::max()) + 1
                                        : Wide(std::numeric_limits<int64_t>::max());
    const bool inRange = magnitude + (exact ? 0 : 1) <= limit;
    const bool outOfRange = magnitude > limit;

    try {
        const int64_t ticks = scaleDecimalTime(text, unit, resolution);
        check(!outOfRange);
        const Wide got = number->negative ? -Wide(ticks) : Wide(ticks);
        check(exact ? got == magnitude : (got == magnitude || got == magnitude + 1));
    } catch (const TextException& e) {
        check(e.text() == "Time value out of range");
        check(!inRange);
    }
}

// The unit words as users write them, in the order in which they are tried: "s" is seconds as
// "sec" is, and "sec" is tried first.
const TimeUnit kUnitModel[] = {{"sec", 0},  {"ms", -3},  {"us", -6}, {"ns", -9},
                               {"ps", -12}, {"fs", -15}, {"s", 0}};

char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// parseTimeValue against the model: the number text, then after blanks the first unit word that
// the text starts with in any letter case (the value is then in that unit and parsing goes on
// after the word), or no unit (ticks, parsing goes on at the word).
void checkValue(const std::string& text, int32_t resolution, Pos pos) {
    size_t p = pos;
    while (p < text.size() && isBlank(text[p])) {
        ++p;
    }
    if (p >= text.size()) {
        try {
            parseTimeValue(text, resolution, pos);
            check(false);
        } catch (const TextException& e) {
            check(e.text() == "Failed to extract a value from input string");
        }
        return;
    }
    size_t end = p;
    while (end < text.size() &&
           (isDigit(text[end]) || std::string_view("Ee-.").find(text[end]) != std::string::npos)) {
        ++end;
    }
    const std::string number = text.substr(p, end - p);
    size_t u = end;
    while (u < text.size() && isBlank(text[u])) {
        ++u;
    }
    const TimeUnit* unit = nullptr;
    Pos next = u < text.size() ? u : kEnd;
    for (const TimeUnit& candidate : kUnitModel) {
        const std::string word(candidate.word);
        if (u >= text.size() || text.size() - u < word.size()) {
            continue;
        }
        bool equal = true;
        for (size_t i = 0; i < word.size(); ++i) {
            equal = equal && lowerCase(text[u + i]) == word[i];
        }
        if (equal) {
            unit = &candidate;
            next = u + word.size() < text.size() ? u + word.size() : kEnd;
            break;
        }
    }
    checkScale(number, unit, resolution);

    bool fits = true;
    int64_t expected = 0;
    try {
        expected = scaleDecimalTime(number, unit, resolution);
    } catch (const TextException&) {
        fits = false;
    }
    try {
        const TimeValue value = parseTimeValue(text, resolution, pos);
        check(fits && value.ticks == expected);
        check(value.next == next);
    } catch (const TextException& e) {
        check(!fits && e.text() == "Time value out of range");
    }
}

}  // namespace

// data[0]: resolution exponent; data[1]: unit for the direct conversion (7 and above: none) and
// the start position of the parsers; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int32_t resolution = static_cast<int8_t>(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const TimeUnit* unit = data[1] % 8 < 7 ? &kTimeUnits[data[1] % 8] : nullptr;
    const Pos pos = (data[1] / 8) % (text.size() + 1);

    checkScale(text, unit, resolution);
    checkValue(text, resolution, pos);

    try {
        const TimeValue value = parseTimeValue(text, resolution, pos);
        check(value.next == kEnd || (value.next >= pos && value.next < text.size()));
    } catch (const TextException& e) {
        check(!e.text().empty());
    }

    TimeList list;
    std::string_view skipped;
    try {
        const Pos next = parseTimeList(list, text, resolution, pos, &skipped);
        check(next == kEnd || (next >= pos && next < text.size()));
        check(list.resolution == resolution);
        // What the list skipped is text of the list, read from the caller's position on.
        check(skipped.empty() || (skipped.data() >= text.data() + pos &&
                                  skipped.data() + skipped.size() <= text.data() + text.size()));
        check(skipped.empty() || !isBlank(skipped.back()));
    } catch (const TextException& e) {
        check(e.text() == "Dangling comma in list of times" ||
              e.text() == "Time value out of range");
    }
    return 0;
}
