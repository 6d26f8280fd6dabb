// Socket addresses: the three forms, ports in three bases and as service names, host names and
// dotted addresses, and every failure text. Only names that resolve locally are used.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "failure_text.h"
#include "parse/socket_address.h"
#include "platform/resolve.h"

namespace numeko {

namespace {

using Bytes = std::array<uint8_t, 4>;

// The host field as it lies in memory (network byte order).
Bytes bytesOf(uint32_t host) {
    Bytes bytes;
    // memcpy copies the stored bytes as they are, so the comparison does not depend on the
    // machine's integer byte order.
    std::memcpy(bytes.data(), &host, sizeof host);
    return bytes;
}

const Bytes kLoopback = {127, 0, 0, 1};

std::string machineName() {
    // A failed lookup is flagged, but the function still returns whatever name was filled in.
    std::string name;
    EXPECT_TRUE(platform::localHostName(name));
    return name;
}

const char* const kSyntax =
    "Syntax error in TCP/IP address; use one of the following forms:\n"
    "    port\n"
    "    port@host\n"
    "    host:port\n";
const char* const kRange = "Socket ports limited to values between 1 and 65535";

}  // namespace

TEST(SocketAddress, ReadsPortsInThreeBasesAndAsServiceNames) {
    struct Case {
        const char* text;
        uint16_t port;
    };
    // 0x or 0X means hex and a leading 0 means octal: 0x1161 = 1·4096 + 1·256 + 6·16 + 1 = 4449,
    // and "010" gives 8. Names are looked up as services: ftp gives 21 and http 80.
    const Case cases[] = {
        {"4449", 4449}, {"0x1161", 4449}, {"0X1161", 4449}, {"0xffff", 65535}, {"010", 8},
        {"1", 1},       {"65535", 65535}, {"00001", 1},     {"ftp", 21},       {"http", 80},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsePortNumber(c.text), c.port) << c.text;
    }
}

TEST(SocketAddress, RefusesPortsOutOfRangeAndUnknownServices) {
    struct Case {
        const char* text;
        std::string message;
    };
    // Numbers beyond 16 bits, 0 and negatives give the range message; "08" fails as a name because
    // 8 is no octal digit, and "0x" has no digits. The empty text leaves nothing before " is".
    const Case cases[] = {
        {"0", kRange},
        {"00", kRange},
        {"0x0", kRange},
        {"70000", kRange},
        {"65536", kRange},
        {"0x10000", kRange},
        {"-1", kRange},
        {"99999999999999999999999", kRange},
        {"nosuchservice", "nosuchservice is not a valid port number or service name"},
        {"08", "08 is not a valid port number or service name"},
        {"0x", "0x is not a valid port number or service name"},
        {"12ab", "12ab is not a valid port number or service name"},
        {"-", "- is not a valid port number or service name"},
        {"", " is not a valid port number or service name"},
        {"FTP_", "FTP_ is not a valid port number or service name"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureText([&] { parsePortNumber(c.text); }), c.message) << c.text;
    }
}

TEST(SocketAddress, ResolvesDottedAddressesAndLocalNames) {
    EXPECT_EQ(bytesOf(resolveHostAddress("127.0.0.1")), kLoopback);
    // Dotted addresses are stored byte for byte in the order written.
    EXPECT_EQ(bytesOf(resolveHostAddress("10.1.2.3")), (Bytes{10, 1, 2, 3}));
    EXPECT_EQ(bytesOf(resolveHostAddress("255.255.255.255")), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(bytesOf(resolveHostAddress("localhost")), kLoopback);
    // The empty text stands for this machine.
    EXPECT_EQ(resolveHostAddress(""), resolveHostAddress(machineName()));
    EXPECT_EQ(failureText([] { resolveHostAddress("nosuchhost.invalid"); }),
              "Unable to locate specified server: nosuchhost.invalid\n");
}

TEST(SocketAddress, TheThreeFormsNameTheSameEndpoint) {
    const std::string name = machineName();
    const std::string texts[] = {"4449", "4449@" + name, name + ":4449", "0x1161@" + name};
    // The port-only text defines the expected endpoint, taking this machine's address as the host.
    SocketAddress expected;
    parseSocketAddress(expected, texts[0], 0);
    EXPECT_EQ(expected.port, 4449);
    EXPECT_EQ(expected.host, resolveHostAddress(name));
    for (const std::string& text : texts) {
        SocketAddress address;
        // A token that runs to the end of the text is consumed whole, so kEnd comes back.
        EXPECT_EQ(parseSocketAddress(address, text, 0), kEnd) << text;
        EXPECT_EQ(address.host, expected.host) << text;
        EXPECT_EQ(address.port, expected.port) << text;
    }
}

TEST(SocketAddress, ParsesTheTokenAtThePositionAndReturnsWhatFollows) {
    struct Case {
        const char* text;
        Pos pos;
        Bytes host;
        uint16_t port;
        Pos next;
    };
    // Leading blanks are skipped, and the returned position is the blank or comma that ends the
    // token (22, 12, 15).
    const Case cases[] = {
        {"localhost:4449", 0, kLoopback, 4449, kEnd},
        {"4449@localhost", 0, kLoopback, 4449, kEnd},
        {"-socket 4449@127.0.0.1 -nfunc f", 7, kLoopback, 4449, 22},
        {"10.1.2.3:ftp", 0, {10, 1, 2, 3}, 21, kEnd},
        {"ftp@10.1.2.3,x", 0, {10, 1, 2, 3}, 21, 12},
        {"  127.0.0.1:010\t", 0, kLoopback, 8, 15},
    };
    for (const Case& c : cases) {
        SocketAddress address;
        EXPECT_EQ(parseSocketAddress(address, c.text, c.pos), c.next) << c.text;
        EXPECT_EQ(bytesOf(address.host), c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
    // The port-only form takes this machine's address.
    SocketAddress address;
    // The port-only form stops at the blank at 4.
    EXPECT_EQ(parseSocketAddress(address, "4449 -nfunc f", 0), 4u);
    EXPECT_EQ(address.host, resolveHostAddress(""));
}

TEST(SocketAddress, ReportsTheFirstWrongPartInTheOrderOfTheForm) {
    struct Case {
        const char* text;
        std::string message;
    };
    // Blanks or a comma before any token give the null message; an empty side of '@' or ':' gives
    // the syntax message, before any port or host check.
    const Case cases[] = {
        {"", "Null socket port description"},
        {" \t ", "Null socket port description"},
        {" ,4449", "Null socket port description"},
        {"@localhost", kSyntax},
        {"4449@", kSyntax},
        {":4449", kSyntax},
        {"localhost:", kSyntax},
        {"@", kSyntax},
        {":", kSyntax},
        {"0", kRange},
        {"70000", kRange},
        {"localhost:0", kRange},
        {"70000@localhost", kRange},
        {"nosuchservice@localhost", "nosuchservice is not a valid port number or service name"},
        {"localhost:nosuchservice", "nosuchservice is not a valid port number or service name"},
        {"4449@nosuchhost.invalid", "Unable to locate specified server: nosuchhost.invalid\n"},
        {"nosuchhost.invalid:4449", "Unable to locate specified server: nosuchhost.invalid\n"},
        // Both parts wrong: host:port reads the host first, port@host the port first.
        {"nosuchhost.invalid:0", "Unable to locate specified server: nosuchhost.invalid\n"},
        {"0@nosuchhost.invalid", kRange},
        // Only the first separator splits; a second one stays in the part after it.
        {"localhost:44:49", "44:49 is not a valid port number or service name"},
        {"4449@nosuchhost.invalid:1", "Unable to locate specified server: nosuchhost.invalid:1\n"},
    };
    for (const Case& c : cases) {
        SocketAddress address;
        EXPECT_EQ(failureText([&] { parseSocketAddress(address, c.text, 0); }), c.message)
            << c.text;
    }
}

TEST(SocketAddress, AFailureKeepsTheFieldsSetBeforeIt) {
    // Checks which fields a failing parse leaves changed.
    SocketAddress address;
    address.host = 0x01020304;
    address.port = 7;
    // With port@host the port is stored before the host lookup fails, so the host keeps its old
    // value.
    EXPECT_ANY_THROW(parseSocketAddress(address, "4449@nosuchhost.invalid", 0));
    EXPECT_EQ(address.port, 4449);
    EXPECT_EQ(address.host, 0x01020304u);
    // With host:port the host is stored before the port check fails, so the port keeps the earlier
    // 4449.
    EXPECT_ANY_THROW(parseSocketAddress(address, "127.0.0.1:0", 0));
    EXPECT_EQ(bytesOf(address.host), kLoopback);
    EXPECT_EQ(address.port, 4449);
}

TEST(SocketAddress, SocketsStartOnceAndMayBeAskedAgain) {
    // A second call must also succeed without throwing.
    EXPECT_NO_THROW(startSockets());
    EXPECT_NO_THROW(startSockets());
}

}  // namespace numeko
