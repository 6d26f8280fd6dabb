// Time values and explicit-time lists.
#include "parse/time_value.h"

#include <limits>
#include <string>

#include "common/assertion.h"
#include "common/text_exception.h"

namespace numeko {

const TimeUnit kTimeUnits[7] = {{"sec", 0},  {"ms", -3},  {"us", -6}, {"ns", -9},
                                {"ps", -12}, {"fs", -15}, {"s", 0}};

namespace {

constexpr uint64_t kPositiveLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr uint64_t kNegativeLimit = kPositiveLimit + 1;

// Far beyond any exponent that can still give a count in range, and small enough that sums of
// it with 32-bit exponents cannot overflow.
constexpr int64_t kExponentCap = 1000000000;

[[noreturn]] void outOfRange() {
    throw TextException("Time value out of range");
}

// The integer after an exponent mark: optional sign and digits, as far as they go; saturates.
int64_t readExponent(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kExponentCap) {
            value = kExponentCap;
        }
    }
    return negative ? -value : value;
}

// The leading digits of text read as an integer, followed by `zeros` zeros when the digits make
// up all of text (the zeros are appended to the text).
uint64_t readInteger(std::string_view text, int64_t zeros) {
    std::size_t run = 0;
    while (run < text.size() && isDigit(text[run])) {
        ++run;
    }
    if (run < text.size()) {
        zeros = 0;
    }
    std::size_t first = 0;
    while (first < run && text[first] == '0') {
        ++first;
    }
    if (first == run) {
        return 0;
    }
    // 19 digits hold every count up to the limit; 20 or more are beyond it.
    const int64_t significant = static_cast<int64_t>(run - first);
    if (significant + zeros > 19) {
        outOfRange();
    }
    uint64_t value = 0;
    for (std::size_t i = first; i < run; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    for (int64_t i = 0; i < zeros; ++i) {
        value *= 10;
    }
    return value;
}

// Whether "0." followed by the leading digits of digits, read as a double, is above 0.5. The
// double nearest to a decimal is above 0.5 exactly when the decimal is above 0.5 + 2^-54 (the
// midpoint to the next double), so this compares the text with that bound digit by digit,
// without a locale-dependent conversion.
bool fractionAboveHalf(std::string_view digits) {
    static constexpr std::string_view kBound =
        "500000000000000055511151231257827021181583404541015625";
    std::size_t run = 0;
    while (run < digits.size() && isDigit(digits[run])) {
        ++run;
    }
    const std::size_t length = run > kBound.size() ? run : kBound.size();
    for (std::size_t i = 0; i < length; ++i) {
        const char a = i < run ? digits[i] : '0';
        const char b = i < kBound.size() ? kBound[i] : '0';
        if (a != b) {
            return a > b;
        }
    }
    return false;
}

}  // namespace

int64_t scaleDecimalTime(std::string_view numberText, const TimeUnit* unit, int32_t resolution) {
    std::string_view text = numberText;
    int64_t exponent = 0;
    const std::size_t mark = text.find_first_of("eE");
    if (mark != std::string_view::npos) {
        exponent = readExponent(text.substr(mark + 1));
        text = text.substr(0, mark);
    }
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::string mantissa(text);
    const std::size_t dot = mantissa.find('.');
    if (dot != std::string::npos) {
        exponent -= static_cast<int64_t>(mantissa.size() - dot - 1);
        mantissa.erase(dot, 1);
    }
    if (unit != nullptr) {
        exponent += static_cast<int64_t>(unit->power) - resolution;
    }

    uint64_t magnitude = 0;
    if (exponent < 0) {
        const uint64_t fractionDigits = static_cast<uint64_t>(-exponent);
        if (mantissa.size() >= fractionDigits) {
            const std::size_t wholeDigits = mantissa.size() - fractionDigits;
            const std::string_view all(mantissa);
            magnitude = readInteger(all.substr(0, wholeDigits), 0);
            if (fractionAboveHalf(all.substr(wholeDigits))) {
                ++magnitude;
            }
        }
    } else {
        magnitude = readInteger(mantissa, exponent);
    }

    if (magnitude > (negative ? kNegativeLimit : kPositiveLimit)) {
        outOfRange();
    }
    if (!negative) {
        return static_cast<int64_t>(magnitude);
    }
    if (magnitude == kNegativeLimit) {
        return std::numeric_limits<int64_t>::min();
    }
    return -static_cast<int64_t>(magnitude);
}

TimeValue parseTimeValue(std::string_view text, int32_t resolution, Pos pos) {
    const Pos start = skipBlanks(text, pos);
    if (start == kEnd) {
        throw TextException("Failed to extract a value from input string");
    }
    const Pos end = scanDigits(text, "Ee-.", start);
    const std::string_view number = textBetween(text, start, end);
    const Pos unitStart = skipBlanks(text, end);
    if (unitStart == kEnd) {
        return {scaleDecimalTime(number, nullptr, resolution), kEnd};
    }
    for (const TimeUnit& unit : kTimeUnits) {
        const std::string_view word(unit.word);
        const std::string_view candidate = text.substr(unitStart, word.size());
        bool equal = candidate.size() == word.size();
        for (std::size_t i = 0; equal && i < word.size(); ++i) {
            const char c = candidate[i];
            equal = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == word[i];
        }
        if (equal) {
            const Pos next = unitStart + word.size();
            return {scaleDecimalTime(number, &unit, resolution), next >= text.size() ? kEnd : next};
        }
    }
    // Not a unit: the number is already in ticks and the text is left to the caller.
    return {scaleDecimalTime(number, nullptr, resolution), unitStart};
}

Pos parseTimeList(TimeList& list, std::string_view text, int32_t resolution, Pos pos,
                  std::string_view* skipped) {
    if (skipped != nullptr) {
        *skipped = std::string_view();
    }
    if (!list.times.empty() && list.resolution != resolution) {
        throw dbg::assertionFailureC("time list entries would mix resolutions");
    }
    list.resolution = resolution;
    const Pos start = skipBlanks(text, pos);
    if (start == kEnd) {
        return kEnd;
    }
    // A dash always ends the list text, so explicit times are never negative.
    const Pos end = scanWord(text, " \t\r\n,.", start);
    const std::string_view listText = textBetween(text, start, end);
    if (listText.empty()) {
        return start;
    }
    Pos q = 0;
    for (;;) {
        const TimeValue value = parseTimeValue(listText, list.resolution, q);
        list.times.insert(value.ticks);
        q = skipBlanks(listText, value.next);
        if (q == kEnd) {
            return end;
        }
        if (listText[q] == ',') {
            q = skipBlanks(listText, q + 1);
            if (q == kEnd) {
                throw TextException("Dangling comma in list of times");
            }
        }
        if (!isDigit(listText[q])) {
            if (skipped != nullptr) {
                *skipped = withoutTrailingBlanks(listText.substr(q));
            }
            return end;
        }
    }
}

}  // namespace numeko
