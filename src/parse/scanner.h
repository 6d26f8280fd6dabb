// Scanner primitives over a command text: positions, End, and the small scans every command
// parser is written with. They never change the text and never fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace numeko {

// An index into a text, or kEnd, which stands for no position at all (beyond every character).
// Every primitive given kEnd returns kEnd; a result equal to the start position means that
// nothing matched.
using Pos = std::size_t;
inline constexpr Pos kEnd = std::string_view::npos;

// Classification is 7-bit ASCII only, so that bytes above 127 are never letters, digits or blanks.
bool isBlank(char c);
bool isLetter(char c);
bool isDigit(char c);
bool isAlphanumeric(char c);

// First position at or after pos whose character is not a blank (" \t\r\n"); kEnd if none.
Pos skipBlanks(std::string_view text, Pos pos);
// First position at or after pos whose character is a blank; kEnd if none.
Pos findBlank(std::string_view text, Pos pos);
// First position at or after pos whose character is neither alphanumeric nor in extra.
Pos scanWord(std::string_view text, std::string_view extra, Pos pos);
// As scanWord, with decimal digits in place of alphanumerics.
Pos scanDigits(std::string_view text, std::string_view extra, Pos pos);
// End of the identifier (a letter, then letters, digits and underscores) at pos; pos if the
// character there is not a letter, kEnd if the identifier reaches the end of the text.
Pos scanIdentifier(std::string_view text, Pos pos);
// The token after the blanks at pos matches when it is a non-empty prefix of keyword
// (case-sensitive): the result is then the position after the token (kEnd at the end of the
// text); otherwise pos.
Pos matchKeyword(std::string_view text, std::string_view keyword, Pos pos);

struct EntityName {
    std::string name;  // empty when nothing matched
    Pos end;           // position after the name; kEnd when it reaches the end of the text
};
// An instance name: letters, digits and "./:_".
EntityName scanEntityName(std::string_view text, Pos pos);

// The characters from begin up to end, where end may be kEnd (to the end of the text).
std::string_view textBetween(std::string_view text, Pos begin, Pos end);
// text without the blanks at its end.
std::string_view withoutTrailingBlanks(std::string_view text);

}  // namespace numeko
