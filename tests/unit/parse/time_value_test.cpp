// Time values and explicit-time lists: tick counts at several resolutions, rounding of discarded
// fractions, units, the positions handed back, range limits and the list rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "common/assertion.h"
#include "failure_text.h"
#include "parse/time_value.h"

namespace numeko {

namespace {

// Limits of the tick count, used to show that conversions are exact right up to both ends of
// int64_t.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// One expectation for parseTimeValue: the text, the resolution as the power-of-ten exponent of one
// tick (-9 is 1 ns), the ticks expected, and the position expected back (kEnd when all the text
// was used).
struct ValueCase {
    const char* text;
    int32_t resolution;
    int64_t ticks;
    Pos next;
};

}  // namespace

// Each case parses from position 0 and checks both the tick count and the returned position. A
// unit scales the number to the tick: "10 us" at resolution -9 is 10e-6 / 1e-9 = 10000 ticks.
// Units match in any case, and leading blanks are skipped. "abc" hands back position 0 because
// nothing was read, while "ns", "." and "e5" yield 0 ticks and still reach kEnd.
TEST(TimeValue, ConvertsNumbersWithUnitsIntoTicks) {
    const ValueCase cases[] = {
        // 1 ns ticks.
        {"10 ns", -9, 10, kEnd},
        {"10 us", -9, 10000, kEnd},
        {"1 sec", -9, 1000000000, kEnd},
        {"3 ms", -9, 3000000, kEnd},
        {"2000000 fs", -9, 2, kEnd},
        {"1E3 ns", -9, 1000, kEnd},
        {"1e3 ns", -9, 1000, kEnd},
        {"1e-3 sec", -9, 1000000, kEnd},
        {"0.000001e6 ns", -9, 1, kEnd},
        {"10 NS", -9, 10, kEnd},
        {"10 Sec", -9, 10000000000, kEnd},
        {"  42ns", -9, 42, kEnd},
        // 1 ps ticks.
        {"10 ns", -12, 10000, kEnd},
        {"1 sec", -12, 1000000000000, kEnd},
        {"7 ps", -12, 7, kEnd},
        // 1 fs ticks.
        {"10 ns", -15, 10000000, kEnd},
        {"1 sec", -15, 1000000000000000, kEnd},
        {"3 fs", -15, 3, kEnd},
        // 1 s ticks.
        {"2 sec", 0, 2, kEnd},
        {"2000 ms", 0, 2, kEnd},
        // "s" is seconds as "sec" is, in any case, and "sec" still wins over it.
        {"1 s", -9, 1000000000, kEnd},
        {"1s", -12, 1000000000000, kEnd},
        {"2.5 S", -9, 2500000000, kEnd},
        {"3 s", 0, 3, kEnd},
        {"1 sec", 0, 1, kEnd},
        // Without a unit the number is already ticks, at any resolution.
        {"5", -9, 5, kEnd},
        {"5", -12, 5, kEnd},
        {"5", -15, 5, kEnd},
        {"5", 0, 5, kEnd},
        // Exact for any number of digits.
        {"9223372036854775807", -9, kMax, kEnd},
        {"-9223372036854775808", -9, kMin, kEnd},
        {"9223372036.854775807 sec", -9, kMax, kEnd},
        {"0000000000000000000000000000001 ns", -9, 1, kEnd},
        {"1.000000000000000000000000000000 sec", -9, 1000000000, kEnd},
        {"123456789012345678 ns", -9, 123456789012345678, kEnd},
        {"0e99999999999999999999", -9, 0, kEnd},
        {"1e-99999999999999999999 sec", -9, 0, kEnd},
        // Text that does not form a number gives 0.
        {"ns", -9, 0, kEnd},
        {"abc", -9, 0, 0},
        {".", -9, 0, kEnd},
        {"e5", -9, 0, kEnd},
    };
    for (const ValueCase& c : cases) {
        const TimeValue value = parseTimeValue(c.text, c.resolution, 0);
        EXPECT_EQ(value.ticks, c.ticks) << c.text << " at " << c.resolution;
        EXPECT_EQ(value.next, c.next) << c.text << " at " << c.resolution;
    }
}

TEST(TimeValue, RoundsToTheNearestTickWithAnExactHalfTowardZero) {
    const ValueCase cases[] = {
        {"2.5 ns", -9, 2, kEnd},
        {"2.51 ns", -9, 3, kEnd},
        {"2.4999 ns", -9, 2, kEnd},
        {"0.7 ns", -9, 1, kEnd},
        {"0.5 ns", -9, 0, kEnd},
        {"7e-1 ns", -9, 1, kEnd},
        {"1.5 ps", -9, 0, kEnd},
        {"1.5 ps", -12, 1, kEnd},
        {"1.51 ps", -12, 2, kEnd},
        {"2.5 fs", -15, 2, kEnd},
        {"1500000 fs", -9, 1, kEnd},
        {"1600000 fs", -9, 2, kEnd},
        {"-0.7 ns", -9, -1, kEnd},
        {"-0.5 ns", -9, 0, kEnd},
        {"-2.5 ns", -9, -2, kEnd},
        {"-2.6 ns", -9, -3, kEnd},
        {"500 ms", 0, 0, kEnd},
        {"1500 ms", 0, 1, kEnd},
        {"1501 ms", 0, 2, kEnd},
        {"0.0000000000000001 sec", 0, 0, kEnd},
        // The fraction is compared as a double: above 0.5 only when its double is.
        {"0.5000000000000000555 ns", -9, 0, kEnd},
        {"0.50000000000000006 ns", -9, 1, kEnd},
        {"3.5000000000000000555 ns", -9, 3, kEnd},
        {"3.50000000000000006 ns", -9, 4, kEnd},
        {"9223372036854775807.5", -9, kMax, kEnd},
        {"-9223372036854775808.5", -9, kMin, kEnd},
    };
    for (const ValueCase& c : cases) {
        const TimeValue value = parseTimeValue(c.text, c.resolution, 0);
        EXPECT_EQ(value.ticks, c.ticks) << c.text << " at " << c.resolution;
    }
}

// After a unit the position stops at once, so "10 ns -repeat" gives 5, the blank after "ns". After
// a bare number, blanks are skipped up to the next word, so "10 -r" gives 3. Trailing blanks up to
// the end give kEnd. A unit is the longest match that fits: "10 se" reads "s" and leaves "e" at 4,
// and "10 usec" reads "us" and leaves "ec" at 5.
TEST(TimeValue, HandsBackThePositionAfterWhatItRead) {
    const ValueCase cases[] = {
        {"10 s", -9, 10000000000, kEnd}, {"10nsx", -9, 10, 4},
        {"10 ns -repeat", -9, 10, 5},    {"10 se", -9, 10000000000, 4},
        {"10 secx", -9, 10000000000, 6}, {"10 -r", -9, 10, 3},
        {"10   ", -9, 10, kEnd},         {"10ms", -9, 10000000, kEnd},
        {"10 usec", -9, 10000, 5},
    };
    for (const ValueCase& c : cases) {
        const TimeValue value = parseTimeValue(c.text, c.resolution, 0);
        EXPECT_EQ(value.ticks, c.ticks) << c.text;
        EXPECT_EQ(value.next, c.next) << c.text;
    }
    // Starting at 7, the blank after "-repeat", reading consumes "50 ns" and stops at 13, the
    // blank before "-cancel".
    const TimeValue fromMiddle = parseTimeValue("-repeat 50 ns -cancel", -9, 7);
    EXPECT_EQ(fromMiddle.ticks, 50);
    EXPECT_EQ(fromMiddle.next, 13u);
}

// Starting at kEnd counts as having no value, even with text present. Range failures cover the
// digits alone ("9223372036854775808") and the scaled count: "10000000000 sec" at -9 is 1e19
// ticks, above kMax of about 9.22e18. "1 sec" at -19 and "10000 sec" at -15 also reach 1e19.
TEST(TimeValue, FailsWhenNoValueIsLeftOrTheCountDoesNotFit) {
    struct Case {
        const char* text;
        int32_t resolution;
        Pos pos;
        const char* message;
    };
    const char* const kNoValue = "Failed to extract a value from input string";
    const char* const kRange = "Time value out of range";
    const Case cases[] = {
        {"", -9, 0, kNoValue},
        {" \t\r\n", -9, 0, kNoValue},
        {"-repeat   ", -9, 7, kNoValue},
        {"10", -9, kEnd, kNoValue},
        {"9223372036854775808", -9, 0, kRange},
        {"-9223372036854775809", -9, 0, kRange},
        {"99999999999999999999999999", -9, 0, kRange},
        {"9223372036854775807.6", -9, 0, kRange},
        {"1e19", -9, 0, kRange},
        {"1e99999999999999999999", -9, 0, kRange},
        {"10000000000 sec", -9, 0, kRange},
        {"9300000000 sec", -9, 0, kRange},
        {"-9300000000 sec", -9, 0, kRange},
        {"10000 sec", -15, 0, kRange},
        {"1 sec", -19, 0, kRange},
        {"1 fs", -2147483647 - 1, 0, kRange},
    };
    for (const Case& c : cases) {
        // The message the call fails with is compared as text, so each case must fail with exactly
        // its own message.
        EXPECT_EQ(failureText([&] { parseTimeValue(c.text, c.resolution, c.pos); }), c.message)
            << c.text << " at " << c.resolution;
    }
}

// scaleDecimalTime takes number text, an optional unit entry (nullptr means the number is ticks
// already) and a resolution. Reading stops at the first character that cannot continue the number:
// "1.2.3" is 1, and "1e2e3" is 1e2. "12.7" rounds to 13.
TEST(TimeValue, ScalesNumberTextsDirectly) {
    EXPECT_EQ(scaleDecimalTime("", nullptr, -9), 0);
    EXPECT_EQ(scaleDecimalTime("-", nullptr, -9), 0);
    EXPECT_EQ(scaleDecimalTime("12.7", nullptr, -9), 13);
    EXPECT_EQ(scaleDecimalTime("1.2.3", nullptr, -9), 1);
    EXPECT_EQ(scaleDecimalTime("1e2e3", nullptr, -9), 100);
    // 2.5 here comes out as 2, the exact half going toward zero.
    EXPECT_EQ(scaleDecimalTime("25e-1", &kTimeUnits[3], -9), 2);
    // At the largest exponent a tick is far coarser than the unit, so the value rounds to 0
    // instead of failing.
    EXPECT_EQ(scaleDecimalTime("5", &kTimeUnits[0], 2147483647), 0);
}

namespace {

// One expectation for parseTimeList: the ordered set of ticks expected and the position it
// returns.
struct ListCase {
    const char* text;
    std::set<int64_t> times;
    Pos next;
};

}  // namespace

// Entries may be split by commas, blanks or both. Equal tick counts merge, including "1 us" with
// "1000 ns" and the two values that both round to 2. A dash or '@' ends the list text, and the
// position of that character is returned. A word that is not a number stops collecting, yet the
// position still goes on to the end of the list text: "10 ns xyz 20 ns" keeps only 10 and returns
// kEnd.
TEST(TimeList, CollectsAnOrderedSetAndStopsWhereTheListTextEnds) {
    const ListCase cases[] = {
        {"30 ns, 10 ns 20 ns, 10 ns", {10, 20, 30}, kEnd},
        {"10ns 20ns 30ns", {10, 20, 30}, kEnd},
        {"10,20 ,  30", {10, 20, 30}, kEnd},
        {"10 ns, 10ns", {10}, kEnd},
        {"1 us, 1000 ns", {1000}, kEnd},
        {"2.5 ns 2.4 ns", {2}, kEnd},
        {"10 ns -repeat 50 ns", {10}, 6},
        {"10 ns xyz -repeat 50 ns", {10}, 10},
        {"10 ns xyz 20 ns", {10}, kEnd},
        {"5 ns,, 6 ns", {5}, kEnd},
        {"10 ns @ 20", {10}, 6},
        {"10e-1 ns", {10}, 3},  // the dash ends the list text: "10e" is read alone
        {"   ", {}, kEnd},
        {"-repeat 5", {}, 0},
        {"  -repeat 5", {}, 2},
        {"@5", {}, 0},
    };
    for (const ListCase& c : cases) {
        TimeList list;
        // The return value is the position; the entries go into list.times.
        EXPECT_EQ(parseTimeList(list, c.text, -9, 0), c.next) << c.text;
        EXPECT_EQ(list.times, c.times) << c.text;
    }
}

// Position 12 is the blank after "numekotb top". At -12, "10 ns" is 10000 ticks and "1.5 ps"
// rounds to 1. The list stops at 27, the dash of "-r".
TEST(TimeList, ReadsFromTheGivenPositionWithTheGivenResolution) {
    TimeList list;
    EXPECT_EQ(parseTimeList(list, "numekotb top 10 ns, 1.5 ps -r 50", -12, 12), 27u);
    EXPECT_EQ(list.times, (std::set<int64_t>{1, 10000}));
    EXPECT_EQ(list.resolution, -12);
}

// A comma followed only by blanks, the end of the text or a dash has no entry after it.
TEST(TimeList, FailsOnADanglingComma) {
    const char* const cases[] = {
        "10 ns,", "10 ns,   ", "10 ns, -repeat 50 ns", "10 ns,-repeat 50 ns", "10 ns, 20 ns ,",
    };
    for (const char* text : cases) {
        TimeList list;
        EXPECT_EQ(failureText([&] { parseTimeList(list, text, -9, 0); }),
                  "Dangling comma in list of times")
            << text;
    }
}

TEST(TimeList, RecordsEveryResolutionItConvertsWith) {
    // Finer than 1 fs is recorded too, so the entries never go with an exponent not recorded.
    for (const int32_t resolution : {-9, -12, -15, -18, 0}) {
        TimeList list;
        parseTimeList(list, "1 fs", resolution, 0);
        EXPECT_EQ(list.resolution, resolution);
    }
    // At -18 a femtosecond is 1000 ticks and a picosecond 1000000.
    TimeList fine;
    parseTimeList(fine, "1 fs 1 ps", -18, 0);
    EXPECT_EQ(fine.times, (std::set<int64_t>{1000, 1000000}));

    // An empty list may be read again with another resolution; entries of two never mix.
    TimeList list;
    // Blanks alone add no entry, so the list stays empty and can take the -9 resolution next.
    parseTimeList(list, "  ", -12, 0);
    parseTimeList(list, "1 ns", -9, 0);
    EXPECT_EQ(list.resolution, -9);
    // The list already holds entries at -9, so a read at -12 trips an assertion, and its entry is
    // not added.
    EXPECT_THROW(parseTimeList(list, "1 ns", -12, 0), dbg::assertionFailureC);
    EXPECT_EQ(list.times, std::set<int64_t>{1});
}

TEST(TimeList, AnOutOfRangeEntryFailsTheList) {
    // 99999999999 sec at -9 is about 1e20 ticks; the whole call fails, not only that entry.
    TimeList list;
    EXPECT_EQ(failureText([&] { parseTimeList(list, "10 ns, 99999999999 sec", -9, 0); }),
              "Time value out of range");
}

}  // namespace numeko
