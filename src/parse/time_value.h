// Time values with units and explicit-time lists, converted into simulator ticks on the decimal
// text itself, so that whole tick counts are exact for any number of digits.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>

#include "parse/scanner.h"

namespace numeko {

struct TimeUnit {
    const char* word;  // lower case; matched in any letter case
    int32_t power;     // power of ten of a second
};

// The unit words in the order in which they are tried: "sec" before "s".
extern const TimeUnit kTimeUnits[7];

// An ordered set of tick counts (ascending, no duplicates) and the resolution exponent with
// which its entries were converted. Every parseTimeList call records the exponent it converts
// with, whatever its value, so the entries never go with an exponent that was not recorded.
struct TimeList {
    std::set<int64_t> times;
    int32_t resolution = -9;
};

struct TimeValue {
    int64_t ticks;
    Pos next;  // position after what was read; kEnd when the text ends there
};

// Tick count of one number text (digits, ".", "e", "E", "-") in unit (null: already ticks) for
// a tick of 10^resolution seconds. Rounds to the nearest tick, an exact half toward zero. A
// count that does not fit in 64 signed bits fails with "Time value out of range".
int64_t scaleDecimalTime(std::string_view numberText, const TimeUnit* unit, int32_t resolution);

// One number with an optional unit at pos.
TimeValue parseTimeValue(std::string_view text, int32_t resolution, Pos pos);

// Adds the times of the explicit-time list at pos to list; returns where the caller continues.
// The list text runs up to the first character that is none of letters, digits, blanks, "," and
// "."; the part of it after the last time read (a stray word) is skipped. When skipped is given
// it receives that part without its trailing blanks (empty when all was read).
Pos parseTimeList(TimeList& list, std::string_view text, int32_t resolution, Pos pos,
                  std::string_view* skipped = nullptr);

}  // namespace numeko
