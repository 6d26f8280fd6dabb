// Scanner primitives over command texts.
#include "parse/scanner.h"

namespace numeko {

// Sorts characters as 7-bit ASCII blanks, letters and digits, and builds every scan on scanWhile,
// which moves forward while a test holds. A scan that starts past the text or runs off its end
// gives kEnd, so kEnd passes through chained calls. matchKeyword, scanIdentifier and
// scanEntityName combine these scans. textBetween turns a start and end pair back into a view,
// reading kEnd as the end of the text.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlphanumeric(char c) {
    return isLetter(c) || isDigit(c);
}

namespace {

// First position at or after pos whose character does not satisfy keep; kEnd if none.
template <typename Keep>
Pos scanWhile(std::string_view text, Pos pos, Keep keep) {
    // A start at or past the end, kEnd included, gives kEnd at once.
    if (pos >= text.size()) {
        return kEnd;
    }
    while (pos < text.size() && keep(text[pos])) {
        ++pos;
    }
    // Running off the end also gives kEnd and not text.size(), so callers test a single sentinel.
    return pos < text.size() ? pos : kEnd;
}

bool isExtra(std::string_view extra, char c) {
    return extra.find(c) != std::string_view::npos;
}

}  // namespace

Pos skipBlanks(std::string_view text, Pos pos) {
    return scanWhile(text, pos, isBlank);
}

Pos findBlank(std::string_view text, Pos pos) {
    return scanWhile(text, pos, [](char c) { return !isBlank(c); });
}

Pos scanWord(std::string_view text, std::string_view extra, Pos pos) {
    return scanWhile(text, pos, [extra](char c) { return isAlphanumeric(c) || isExtra(extra, c); });
}

Pos scanDigits(std::string_view text, std::string_view extra, Pos pos) {
    return scanWhile(text, pos, [extra](char c) { return isDigit(c) || isExtra(extra, c); });
}

Pos scanIdentifier(std::string_view text, Pos pos) {
    if (pos >= text.size()) {
        return kEnd;
    }
    // Returning pos unchanged is the "nothing matched" signal.
    if (!isLetter(text[pos])) {
        return pos;
    }
    if (pos + 1 == text.size()) {
        return kEnd;
    }
    return scanWord(text, "_", pos + 1);
}

Pos matchKeyword(std::string_view text, std::string_view keyword, Pos pos) {
    const Pos start = skipBlanks(text, pos);
    if (start == kEnd) {
        return pos;
    }
    const Pos end = findBlank(text, start);
    const std::string_view token = textBetween(text, start, end);
    // Any non-empty prefix of the keyword matches: with keyword "-socket", the tokens "-so" and
    // "-socket" match, while "-sockets" and "-sx" give pos back.
    if (token.size() > keyword.size() || token != keyword.substr(0, token.size())) {
        return pos;
    }
    return end;
}

EntityName scanEntityName(std::string_view text, Pos pos) {
    const Pos end = scanWord(text, "./:_", pos);
    // An empty name paired with end equal to pos marks no match.
    if (end == pos) {
        return {std::string(), end};
    }
    return {std::string(textBetween(text, pos, end)), end};
}

std::string_view textBetween(std::string_view text, Pos begin, Pos end) {
    if (begin >= text.size()) {
        return {};
    }
    // A begin past the text gives an empty view where substr would throw, and kEnd as the count
    // takes the rest of the text.
    return text.substr(begin, end == kEnd ? kEnd : end - begin);
}

std::string_view withoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace numeko
