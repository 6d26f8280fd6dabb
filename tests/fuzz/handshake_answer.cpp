// Fuzzes the client's side of the version handshake with whatever a server answers: it either
// accepts exactly the four answer bytes or raises one of its two texts, and never reads past
// the first byte that is wrong.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "support/memory_channel.h"

using namespace numeko;

namespace {

const std::string kForeign =
    "Handshaking with the server failed - Server was NOT an 'Ambryl' server, change the port\n";
const std::string kOtherVersion =
    "Handshaking with the server failed - Libraries are from different versions\n";

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

// data[0] is the client's code (the registry always uses 200); the rest is the server's answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t code = data[0];
    // The client reads at most four bytes; a longer answer only costs copying.
    const std::vector<uint8_t> answer(data + 1, data + std::min<size_t>(size, 16));
    const std::vector<uint8_t> accepted = {uint8_t(code + 1), 0xC6, 0x0E, 0x09};
    MemoryChannel channel;
    channel.script(answer);
    bool ok = false;
    std::string failure;
    try {
        channel.handshake(code);
        ok = true;
    } catch (const TextException& e) {
        failure = e.text();
    }

    // The greeting goes out whole, in one transmission, whatever comes back.
    const std::vector<uint8_t> greeting = {code, 0x2F, 0xDA, 0x16, 0x02, 0x03, 0x57};
    check(channel.transmissions().size() == 1 && channel.transmissions()[0] == greeting);
    check(channel.sendUsed() == 0 && channel.gatherList().empty());
    check(channel.consumed() <= 4);

    // What an honest reading of the first bytes expects.
    size_t matching = 0;
    while (matching < accepted.size() && matching < answer.size() &&
           answer[matching] == accepted[matching] && !(code == 255 && matching == 0)) {
        ++matching;
    }
    if (ok) {
        check(matching == 4 && channel.consumed() == 4);
        return 0;
    }
    check(matching < 4);
    if (!answer.empty() && unsigned(answer[0]) == unsigned(code) + 2) {
        check(failure == kOtherVersion && channel.consumed() == 1);
    } else {
        check(failure == kForeign);
        // Reading stops at the first byte that differs, or where the answer ran out.
        check(channel.consumed() == std::min(matching + 1, answer.size()));
    }
    return 0;
}
