// Fuzzes the link command parser: every command line either parses or raises a text exception,
// and a parsed record holds only what the grammar lets through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "parse/link_options.h"
#include "support/fake_hdl_api.h"

using namespace numeko;

namespace {

// Aborting turns any broken property into a crash that the fuzzer records with its input.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// True only for a non-empty text whose every character is alphanumeric or one of extra, so an
// empty name fails.
bool madeOf(const std::string& text, const std::string& extra) {
    for (const char c : text) {
        if (!isAlphanumeric(c) && extra.find(c) == std::string::npos) {
            return false;
        }
    }
    return !text.empty();
}

void checkNames(const std::vector<std::string>& names, const std::string& extra) {
    for (const std::string& name : names) {
        check(madeOf(name, extra));
    }
}

// Instance names may hold '.', '/', ':' and '_', and signal names the same set. An n-function name
// must start with a letter. Repeat and cancel times need explicit times, which carry the
// simulator's resolution.
void checkRecord(const LinkOptions& options, int32_t resolution) {
    check(!options.instanceNames.empty());
    checkNames(options.instanceNames, "./:_");
    checkNames(options.risingEdgeSignals, "/:_.");
    checkNames(options.fallingEdgeSignals, "/:_.");
    checkNames(options.sensitivitySignals, "/:_.");
    check(options.nfuncName.empty() ||
          (isLetter(options.nfuncName[0]) && madeOf(options.nfuncName, "_")));
    if (options.explicitTimes.times.empty()) {
        check(options.repeatPeriod == kTimeNotGiven);
        check(options.cancelTime == kTimeNotGiven);
    } else {
        check(options.explicitTimes.resolution == resolution);
    }
    check(options.channelKind == ChannelKind::kShared ||
          options.channelKind == ChannelKind::kSocketPortZero ||
          options.channelKind == ChannelKind::kSocketWithPort);
    // A socket with a port has a nonzero one, and a port-zero socket has exactly zero.
    check(options.channelKind != ChannelKind::kSocketWithPort || options.socketAddress.port != 0);
    check(options.channelKind != ChannelKind::kSocketPortZero || options.socketAddress.port == 0);
}

}  // namespace

// data[0]: bit 0 puts a command name and an instance before the rest; the byte also gives the
// simulator's resolution exponent (-32 to 31).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The fake API scope is made once for all runs; only its resolution is set again on each
    // input.
    static FakeHdlApiScope scope;
    // The signed byte divided by 4 truncates toward zero: 0x80 gives -128/4 = -32, 0x7F gives 31,
    // and 0xFF gives 0.
    const int32_t resolution = static_cast<int8_t>(data[0]) / 4;
    scope->resolution = resolution;

    LinkOptions options;
    if (data[0] & 1) {
        options.commandText = "numekotb top ";
    }
    // The text is appended with its length, so zero bytes in the input reach the parser.
    options.commandText.append(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        parseLinkCommand(options);
    } catch (const TextException& e) {
        // A rejected command must still carry a message.
        check(!e.text().empty());
        return 0;
    }
    checkRecord(options, resolution);
    return 0;
}
