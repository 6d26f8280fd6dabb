// The numekotb / numekocp command line parser.
#include "parse/link_options.h"

#include "common/text_exception.h"
#include "hdl/hdl_api.h"

namespace numeko {

namespace {

// Every parse error leaves through this throw, so the caller's catch gets the message as the
// failure text and nothing past the failing point is parsed.
[[noreturn]] void fail(const char* message) {
    throw TextException(message);
}

// Names the option as written, cut so that a long word cannot fill the line.
[[noreturn]] void failUnknownOption(std::string_view word) {
    // For a 50-character word, only the first 40 characters are shown, followed by "...".
    constexpr std::size_t kMaxShown = 40;
    std::string shown(word.substr(0, kMaxShown));
    if (word.size() > kMaxShown) {
        shown += "...";
    }
    throw TextException("Unknown parameter option '" + shown + "'");
}

// Time values on the command line are converted using this resolution limit, so parsing times
// needs a bound HDL API object and fails without one.
int32_t simulatorResolution() {
    if (!hdlApi) {
        fail("The simulator's time resolution is not available");
    }
    return hdlApi->resolutionLimit();
}

// A -repeat or -cancel value: a after the keyword token, kEnd when nothing follows it.
Pos parseOptionTime(const LinkOptions& options, std::string_view text, Pos a, int64_t& target,
                    const char* missingValue, const char* missingTimes) {
    // With nothing after the keyword, the value is missing; this is checked before the time list,
    // so a bare "-repeat" reports the missing value first.
    if (a == kEnd) {
        fail(missingValue);
    }
    // Explicit times come before the options on the line, so by now the time list has already been
    // parsed; an empty list makes the option meaningless.
    if (options.explicitTimes.times.empty()) {
        fail(missingTimes);
    }
    // Only the tick count is kept; the returned position is where the option loop resumes.
    const TimeValue value = parseTimeValue(text, simulatorResolution(), a);
    target = value.ticks;
    return value.next;
}

void noteUnused(LinkOptions& options, std::string_view piece) {
    // Trailing blanks are trimmed, and pieces left empty are dropped, so only visible text is
    // reported as unused.
    piece = withoutTrailingBlanks(piece);
    if (!piece.empty()) {
        options.unusedText.emplace_back(piece);
    }
}

// What follows an -nfunc name up to the next blank: a file extension (".m") is meant to be
// dropped, anything else was meant to be part of the name.
bool isFileExtension(std::string_view rest) {
    // True for a dot followed by at least one character that scans as a single word to the end:
    // ".m" qualifies, while ".m.x" stops at the second dot and does not.
    return rest.size() > 1 && rest[0] == '.' && scanWord(rest, "_", 1) == kEnd;
}

enum class Option { kRepeat, kCancel, kSocket, kRising, kFalling, kSensitivity, kNfunc };

// In the order in which abbreviations are tried: "-r" is repeat, "-s" socket, "-f" falling.
const struct {
    const char* keyword;
    Option option;
} kOptions[] = {{"repeat", Option::kRepeat},   {"cancel", Option::kCancel},
                {"socket", Option::kSocket},   {"rising", Option::kRising},
                {"falling", Option::kFalling}, {"sensitivity", Option::kSensitivity},
                {"nfunc", Option::kNfunc}};

}  // namespace

// Returns kEnd when the list runs to the end of the text, and otherwise the first position that is
// not part of it; with no name at the start, the list is left untouched.
Pos parseSignalList(std::string_view text, std::vector<std::string>& list, Pos pos) {
    static constexpr std::string_view kNameExtra = "/:_.";
    Pos p = skipBlanks(text, pos);
    if (p == kEnd) {
        return kEnd;
    }
    Pos e = scanWord(text, kNameExtra, p);
    if (e == p) {
        return p;
    }
    for (;;) {
        list.emplace_back(textBetween(text, p, e));
        if (e == kEnd) {
            return kEnd;
        }
        // Names are separated by any run of commas and blanks.
        Pos q = e;
        while (q < text.size() && (text[q] == ',' || isBlank(text[q]))) {
            ++q;
        }
        // A name directly followed by something that is neither comma nor blank ends the list at
        // that character.
        if (q == e) {
            return e;
        }
        // A trailing run of separators at the end of the line ends the list with kEnd.
        if (q >= text.size()) {
            return kEnd;
        }
        p = q;
        e = scanWord(text, kNameExtra, p);
        // For "clk, rst -falling x", the list gets clk and rst and this returns the position of
        // the dash, so the option loop reads "-falling" next.
        if (e == p) {
            return p;
        }
    }
}

// The scalar options are reset here before parsing; the instance names and explicit times are
// appended to as parsed.
void parseLinkCommand(LinkOptions& options) {
    options.repeatPeriod = kTimeNotGiven;
    options.cancelTime = kTimeNotGiven;
    options.channelKind = ChannelKind::kShared;
    options.unusedText.clear();
    const std::string_view text = options.commandText;

    Pos p = skipBlanks(text, 0);
    if (p == kEnd) {
        fail("Command was not recognized");
    }
    const std::string_view rest = text.substr(p);
    // Either command word is exactly eight characters, so the same skip serves both.
    if (rest.substr(0, 8) == "numekotb" || rest.substr(0, 8) == "numekocp") {
        p += 8;
    } else {
        fail("Command was not recognized");
    }

    // Instance names.
    p = skipBlanks(text, p);
    EntityName name = scanEntityName(text, p);
    if (name.name.empty()) {
        fail("nkentity requires at least one valid entity");
    }
    options.instanceNames.push_back(name.name);
    // Text that ends with the first name gives a link with no explicit times and no options.
    if (name.end == kEnd) {
        return;
    }
    p = skipBlanks(text, name.end);
    while (p != kEnd) {
        const char c = text[p];
        // A dash or a digit starts the options or the time list, which ends the entity list.
        if (c == '-' || isDigit(c)) {
            break;
        }
        if (c != ',') {
            fail("Entity lists require a comma between entity names");
        }
        const Pos q = skipBlanks(text, p + 1);
        if (q == kEnd) {
            fail("Open entity list (trailing comma)");
        }
        name = scanEntityName(text, q);
        if (name.name.empty()) {
            // A comma before something that cannot start a name is ignored.
            noteUnused(options, ",");
            // The parse goes on at the text after the ignored comma, which is then read as the
            // time list.
            p = q;
            break;
        }
        options.instanceNames.push_back(name.name);
        if (name.end == kEnd) {
            return;
        }
        p = skipBlanks(text, name.end);
    }
    if (p == kEnd) {
        return;
    }

    // Explicit times.
    std::string_view skippedTimes;
    // Text that the time parser skipped is reported as unused rather than treated as an error.
    p = parseTimeList(options.explicitTimes, text, simulatorResolution(), p, &skippedTimes);
    noteUnused(options, skippedTimes);
    p = skipBlanks(text, p);

    // Options; text that does not start with a dash ends them and is not used.
    while (p != kEnd) {
        // The rest of the line from here is kept as a single unused piece.
        if (text[p] != '-') {
            noteUnused(options, text.substr(p));
            return;
        }
        if (p + 1 == text.size()) {
            fail("Empty parameter list was found, i.e. lone (-)");
        }
        Pos a = p + 1;
        bool matched = false;
        Option option = Option::kRepeat;
        // The first keyword in table order that matches wins, which settles which option an
        // abbreviation means.
        for (const auto& candidate : kOptions) {
            a = matchKeyword(text, candidate.keyword, p + 1);
            if (a != p + 1) {
                matched = true;
                option = candidate.option;
                break;
            }
        }
        if (!matched) {
            failUnknownOption(textBetween(text, p, findBlank(text, p)));
        }
        Pos next = kEnd;
        switch (option) {
            case Option::kRepeat:
                next = parseOptionTime(options, text, a, options.repeatPeriod,
                                       "The REPEAT command requires a time value",
                                       "REPEAT is only valid when proceeded by a list of explicit "
                                       "times");
                break;
            case Option::kCancel:
                next = parseOptionTime(options, text, a, options.cancelTime,
                                       "The CANCEL command requires a time value",
                                       "CANCEL is only valid when proceeded by a list of explicit "
                                       "times");
                break;
            case Option::kSocket:
                if (a == kEnd) {
                    fail(
                        "The SOCKET option requires a parameters to defined the port number and "
                        "optional the host computer");
                }
                startSockets();
                next = parseSocketAddress(lastSocketAddress, text, a);
                options.socketAddress = lastSocketAddress;
                // A port of zero is kept as a separate channel kind from an explicit port.
                options.channelKind = lastSocketAddress.port != 0 ? ChannelKind::kSocketWithPort
                                                                  : ChannelKind::kSocketPortZero;
                break;
            case Option::kRising:
                next = parseSignalList(text, options.risingEdgeSignals, a);
                break;
            case Option::kFalling:
                next = parseSignalList(text, options.fallingEdgeSignals, a);
                break;
            case Option::kSensitivity:
                next = parseSignalList(text, options.sensitivitySignals, a);
                break;
            case Option::kNfunc: {
                const Pos q = skipBlanks(text, a);
                // "-nfunc" at the end of the line ends the parse quietly and leaves the n-function
                // name unchanged.
                if (q == kEnd) {
                    return;
                }
                const Pos e = scanIdentifier(text, q);
                options.nfuncName = std::string(textBetween(text, q, e));
                // The rest of the token (a file extension, say) is skipped.
                next = findBlank(text, e);
                const std::string_view rest = textBetween(text, e, next);
                // With "-nfunc model.m", the name is "model" and ".m" is dropped silently; with no
                // identifier (e equal to q), the name is empty and the whole token is reported as
                // unused.
                if (e == q || !isFileExtension(rest)) {
                    noteUnused(options, rest);
                }
                break;
            }
        }
        p = skipBlanks(text, next);
    }
}

}  // namespace numeko
