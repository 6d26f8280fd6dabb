// Fuzzes socket address parsing over a stub resolver: every text either parses or raises a text
// exception, the position handed back lies after the token, and numeric ports agree with strtol.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text_exception.h"
#include "parse/socket_address.h"

using namespace numeko;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool isTokenText(const std::string& text) {
    for (const char c : text) {
        if (!isAlphanumeric(c) && std::string("@:._-").find(c) == std::string::npos) {
            return false;
        }
    }
    return true;
}

// A numeric port text must give strtol's number (base from the prefix) or the range failure.
void checkPort(const std::string& text) {
    if (!isTokenText(text) || text.empty()) {
        return;
    }
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 0);
    const bool numeric = end != text.c_str() && *end == '\0';
    try {
        const uint16_t port = parsePortNumber(text);
        check(numeric ? number == port : (text == "ftp" || text == "zero"));
    } catch (const TextException& e) {
        if (numeric) {
            check(number < 1 || number > 65535);
            check(e.text() == "Socket ports limited to values between 1 and 65535");
        } else {
            check(e.text() == text + " is not a valid port number or service name");
        }
    }
}

}  // namespace

// data[0] gives the start position (modulo the text's length plus one); the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const Pos pos = data[0] % (text.size() + 1);
    checkPort(text);
    SocketAddress address;
    try {
        const Pos next = parseSocketAddress(address, text, pos);
        check(next == kEnd || (next > pos && next < text.size()));
    } catch (const TextException& e) {
        check(!e.text().empty());
    }
    return 0;
}
