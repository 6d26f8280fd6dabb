// LinkOptions, the record that a numekotb or numekocp command line is parsed into, and its
// parser.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "parse/scanner.h"
#include "parse/socket_address.h"
#include "parse/time_value.h"

namespace numeko {

// Stands for "not given" in repeatPeriod and cancelTime.
inline constexpr int64_t kTimeNotGiven = std::numeric_limits<int64_t>::max();

// The channel a link asks for. The values are those the parse has always produced.
enum class ChannelKind : uint32_t {
    kShared = 0,          // no -socket option: the shared channel
    kSocketPortZero = 1,  // -socket whose address has port 0
    kSocketWithPort = 2,  // -socket with a non-zero port
};

struct LinkOptions {
    std::string commandText;  // the whole command line; set by the caller before parsing
    std::vector<std::string> instanceNames;  // as written, duplicates kept
    TimeList explicitTimes;
    int64_t repeatPeriod = kTimeNotGiven;  // ticks
    int64_t cancelTime = kTimeNotGiven;    // ticks
    std::vector<std::string> risingEdgeSignals;
    std::vector<std::string> fallingEdgeSignals;
    std::vector<std::string> sensitivitySignals;
    std::string nfuncName;  // empty: the link command uses the instance's name
    SocketAddress socketAddress;
    ChannelKind channelKind = ChannelKind::kShared;
    // Pieces of the line that the parse skipped without using them, in order: a mistyped option,
    // a second option value, the rest of a time list, an -nfunc token that is no name.
    std::vector<std::string> unusedText;
};

// Parses options.commandText into the other fields, or fails with a text exception. Times are
// converted with the resolution hdlApi reports at the moment they are read; without an hdlApi
// object a time fails with a text exception.
void parseLinkCommand(LinkOptions& options);

// Appends the names of the signal list at pos (names separated by commas and blanks) and
// returns the position from which parsing continues.
Pos parseSignalList(std::string_view text, std::vector<std::string>& list, Pos pos);

}  // namespace numeko
