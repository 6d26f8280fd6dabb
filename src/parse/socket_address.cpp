// Socket address parsing and the host and port look-ups behind it.
#include "parse/socket_address.h"

#include "common/text_exception.h"
#include "platform/resolve.h"
#include "platform/socket.h"

namespace numeko {

// Parses a socket address token by splitting it at its first "@" or ":" and passing the halves to
// parsePortNumber and resolveHostAddress. Which half is the port depends on the separator. Port
// text is read as an integer first, with prefixes as strtol reads them, and otherwise looked up as
// a TCP service. Host text is tried as a dotted address and then as a name, and an empty host
// means this machine's name. resolveHostAddress starts the socket layer itself, and socketsStarted
// makes later starts return at once.
SocketAddress lastSocketAddress;

namespace {

bool socketsStarted = false;

int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    // 36 is above every base in use, so any other character ends the digit loop.
    return 36;
}

// Reads the whole text as an integer, with an optional sign and the base taken from its prefix
// (as strtol with base 0 does: "0x" only counts as a prefix when a hex digit follows). False when
// there is no number or characters remain after it. Saturates far beyond the port range.
bool readPortNumber(const std::string& text, long& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    // "0x1F" switches to base 16 and gives 31. "0x" alone stays octal, stops at 'x' and fails, so
    // it goes to the service lookup.
    if (i < text.size() && text[i] == '0') {
        base = 8;
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            digitValue(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        }
    }
    const std::size_t digitsStart = i;
    long magnitude = 0;
    for (; i < text.size() && digitValue(text[i]) < base; ++i) {
        magnitude = magnitude * base + digitValue(text[i]);
        // Clamping keeps long from overflowing on long digit runs and still lies above 65535, so
        // the range check rejects it.
        if (magnitude > 1000000) {
            magnitude = 1000000;
        }
    }
    value = negative ? -magnitude : magnitude;
    return i > digitsStart && i == text.size();
}

}  // namespace

void startSockets() {
    if (socketsStarted) {
        return;
    }
    // The flag is set only after a success, so a failed start is tried again on the next call.
    if (platform::startSocketLayer() != 0) {
        throw TextException("Communications requires WinSock version 2.2 or later");
    }
    socketsStarted = true;
}

uint16_t parsePortNumber(const std::string& portText) {
    long value = 0;
    if (!readPortNumber(portText, value)) {
        uint16_t port = 0;
        if (!platform::lookupTcpService(portText, port)) {
            throw TextException(portText + " is not a valid port number or service name");
        }
        return port;
    }
    // Texts that read as numbers but fall outside the range, such as "0" or "-5", fail here and
    // never reach the service lookup.
    if (value < 1 || value > 65535) {
        throw TextException("Socket ports limited to values between 1 and 65535");
    }
    return static_cast<uint16_t>(value);
}

uint32_t resolveHostAddress(const std::string& hostText) {
    startSockets();
    std::string name = hostText;
    if (name.empty() && !platform::localHostName(name)) {
        name.clear();
    }
    uint32_t address = 0;
    if (platform::parseDottedAddress(name, address)) {
        return address;
    }
    if (!platform::lookupHostAddress(name, address)) {
        throw TextException("Unable to locate specified server: " + hostText + "\n");
    }
    return address;
}

Pos parseSocketAddress(SocketAddress& address, std::string_view text, Pos pos) {
    const Pos start = skipBlanks(text, pos);
    if (start == kEnd) {
        throw TextException("Null socket port description");
    }
    // Dots, dashes and underscores are kept in the token so that host and service names pass
    // whole; any other character ends it.
    const Pos end = scanWord(text, "@:._-", start);
    const std::string token(textBetween(text, start, end));
    if (token.empty()) {
        throw TextException("Null socket port description");
    }
    const std::size_t separator = token.find_first_of("@:");
    if (separator == std::string::npos) {
        address.host = resolveHostAddress(std::string());
        address.port = parsePortNumber(token);
        return end;
    }
    // A separator at either end leaves one half empty, as in "@host" or "5000:".
    if (separator == 0 || separator == token.size() - 1) {
        throw TextException(
            "Syntax error in TCP/IP address; use one of the following forms:\n"
            "    port\n"
            "    port@host\n"
            "    host:port\n");
    }
    const std::string before = token.substr(0, separator);
    const std::string after = token.substr(separator + 1);
    // With ":" the host is resolved before the port, and with "@" the port comes first. A failure
    // therefore leaves different fields already set.
    if (token[separator] == ':') {
        address.host = resolveHostAddress(before);
        address.port = parsePortNumber(after);
    } else {
        address.port = parsePortNumber(before);
        address.host = resolveHostAddress(after);
    }
    return end;
}

}  // namespace numeko
