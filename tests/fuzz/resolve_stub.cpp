// Name resolution for the fuzzers: a fixed machine name, two local host names and a small
// services table, so that fuzzing never waits for a resolver.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/resolve.h"

namespace numeko::platform {

namespace {

// 127.0.0.1 as it lies in memory (network byte order).
uint32_t loopback() {
    const uint8_t bytes[4] = {127, 0, 0, 1};
    uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

}  // namespace

bool localHostName(std::string& name) {
    name = "stubhost";
    return true;
}

bool parseDottedAddress(const std::string& text, uint32_t& address) {
    if (text == "127.0.0.1") {
        address = loopback();
        return true;
    }
    return false;
}

bool lookupHostAddress(const std::string& name, uint32_t& address) {
    if (name == "stubhost" || name == "localhost") {
        address = loopback();
        return true;
    }
    return false;
}

bool lookupTcpService(const std::string& name, uint16_t& port) {
    if (name == "ftp") {
        port = 21;
        return true;
    }
    if (name == "zero") {
        port = 0;
        return true;
    }
    return false;
}

}  // namespace numeko::platform
