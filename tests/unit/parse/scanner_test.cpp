// Scanner primitives: what each returns for matches, non-matches, the end of the text and kEnd.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "parse/scanner.h"

namespace numeko {

namespace {

using Scan = std::function<Pos(std::string_view, Pos)>;

// primitive names the scan in failure messages; expected is the position the scan must return from
// pos.
struct Case {
    const char* primitive;
    Scan scan;
    const char* text;
    Pos pos;
    Pos expected;
};

// Wrapping each primitive in a Scan lets one table row hold any of them; word, digits and keyword
// bind their extra argument so each row keeps the common signature.
const Scan kSkipBlanks = skipBlanks;
const Scan kFindBlank = findBlank;
const Scan kIdentifier = scanIdentifier;
// extra holds the characters accepted besides letters and digits: with "_", "ab_c" scans to 4, and
// with "" it stops at 2.
Scan word(const char* extra) {
    return [extra](std::string_view t, Pos p) { return scanWord(t, extra, p); };
}
Scan digits(const char* extra) {
    return [extra](std::string_view t, Pos p) { return scanDigits(t, extra, p); };
}
// The cases show that blanks after the dash are skipped and any leading abbreviation of k matches.
// The match must then be followed by a blank or the end of the text. Otherwise, including on a
// different letter case, the start position is returned.
Scan keyword(const char* k) {
    return [k](std::string_view t, Pos p) { return matchKeyword(t, k, p); };
}

}  // namespace

// A scan that matches nothing returns its start, and a run that reaches the end of the text
// returns kEnd rather than the text's size. Identifiers must begin with a letter and stop at '.'.
TEST(Scanner, PrimitivesReturnTheFirstPositionOutsideTheirRun) {
    const Case cases[] = {
        {"skipBlanks", kSkipBlanks, "  \t\r\nx", 0, 5},
        {"skipBlanks", kSkipBlanks, "x  ", 0, 0},
        {"skipBlanks", kSkipBlanks, "x \t\r\n", 1, kEnd},
        {"skipBlanks", kSkipBlanks, "", 0, kEnd},
        {"findBlank", kFindBlank, "abc def", 0, 3},
        {"findBlank", kFindBlank, "abc\tdef", 1, 3},
        {"findBlank", kFindBlank, "abc\ndef", 3, 3},
        {"findBlank", kFindBlank, "abcdef", 0, kEnd},
        {"scanWord", word("_"), "ab_c d", 0, 4},
        {"scanWord", word("_"), "ab_c d", 4, 4},
        {"scanWord", word("_"), "ab_c d", 5, kEnd},
        {"scanWord", word(""), "ab_c", 0, 2},
        {"scanWord", word("@:._-"), "4449@host-1.x y", 0, 13},
        {"scanWord", word(""), "-x", 0, 0},
        {"scanDigits", digits("Ee-."), "1.5e-3ns", 0, 6},
        {"scanDigits", digits(""), "12ab", 0, 2},
        {"scanDigits", digits(""), "ab", 0, 0},
        {"scanDigits", digits("."), "007.5", 0, kEnd},
        {"scanIdentifier", kIdentifier, "my_func.x", 0, 7},
        {"scanIdentifier", kIdentifier, "f2 x", 0, 2},
        {"scanIdentifier", kIdentifier, "9abc", 0, 0},
        {"scanIdentifier", kIdentifier, "_abc", 0, 0},
        {"scanIdentifier", kIdentifier, "x f", 2, kEnd},
        {"scanIdentifier", kIdentifier, "abc", 0, kEnd},
        {"matchKeyword", keyword("repeat"), "-r 10", 1, 2},
        {"matchKeyword", keyword("repeat"), "-rep 10", 1, 4},
        {"matchKeyword", keyword("repeat"), "-repeat 10", 1, 7},
        {"matchKeyword", keyword("repeat"), "-  repeat 10", 1, 9},
        {"matchKeyword", keyword("repeat"), "-repeat", 1, kEnd},
        {"matchKeyword", keyword("repeat"), "-repeats 10", 1, 1},
        {"matchKeyword", keyword("repeat"), "-REPEAT 10", 1, 1},
        {"matchKeyword", keyword("repeat"), "-rx 10", 1, 1},
        {"matchKeyword", keyword("repeat"), "-r,10", 1, 1},
        {"matchKeyword", keyword("repeat"), "-   ", 1, 1},
        {"matchKeyword", keyword("repeat"), "-", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.scan(c.text, c.pos), c.expected)
            << c.primitive << " on \"" << c.text << "\" at " << c.pos;
    }
}

TEST(Scanner, EveryPrimitiveGivenEndOrThePositionPastTheTextReturnsEnd) {
    const std::string_view text = "abc def";
    // Both kEnd and the text's size (7) count as past the end, and every scan returns kEnd with an
    // empty entity name.
    for (const Pos pos : {kEnd, Pos{7}}) {
        EXPECT_EQ(skipBlanks(text, pos), kEnd);
        EXPECT_EQ(findBlank(text, pos), kEnd);
        EXPECT_EQ(scanWord(text, "_", pos), kEnd);
        EXPECT_EQ(scanDigits(text, "", pos), kEnd);
        EXPECT_EQ(scanIdentifier(text, pos), kEnd);
        EXPECT_EQ(scanEntityName(text, pos).end, kEnd);
        EXPECT_EQ(scanEntityName(text, pos).name, "");
    }
    EXPECT_EQ(matchKeyword(text, "abc", kEnd), kEnd);
}

TEST(Scanner, EntityNamesTakeLettersDigitsAndPathCharacters) {
    struct NameCase {
        const char* text;
        Pos pos;
        const char* name;
        Pos end;
    };
    // A name is a run of letters, digits and the characters "/:_."; a comma or '-' ends it, so
    // ",top" and "-nfunc" give an empty name at the start.
    const NameCase cases[] = {
        {"/top/u1:x_2.y, u2", 0, "/top/u1:x_2.y", 13},
        {"top", 0, "top", kEnd},
        {"  top", 2, "top", kEnd},
        {",top", 0, "", 0},
        {"-nfunc", 0, "", 0},
        {"a-b", 0, "a", 1},
    };
    for (const NameCase& c : cases) {
        const EntityName result = scanEntityName(c.text, c.pos);
        EXPECT_EQ(result.name, c.name) << c.text;
        EXPECT_EQ(result.end, c.end) << c.text;
    }
}

TEST(Scanner, CharactersOutsideSevenBitAsciiAreNeitherLettersDigitsNorBlanks) {
    // Byte positions: "ab" at 0 to 1, the two UTF-8 bytes at 2 to 3, a space at 4, 0xA0 at 5 and x
    // at 6. findBlank skips the high bytes to reach the space at 4, and skipBlanks stops on 0xA0
    // at 5.
    const std::string text = "ab\xC3\xA9 \xA0x";
    EXPECT_EQ(scanWord(text, "", 0), 2u);
    EXPECT_EQ(scanIdentifier(text, 2), 2u);
    EXPECT_EQ(findBlank(text, 0), 4u);
    EXPECT_EQ(skipBlanks(text, 4), 5u);
}

TEST(Scanner, TextBetweenRunsToTheEndOfTheTextForEnd) {
    // An end of kEnd takes the rest of the text, and a start of kEnd gives the empty string.
    EXPECT_EQ(textBetween("abc def", 4, kEnd), "def");
    EXPECT_EQ(textBetween("abc def", 0, 3), "abc");
    EXPECT_EQ(textBetween("abc", kEnd, kEnd), "");
}

}  // namespace numeko
