// Helpers shared by the channel tests: unique pipe names, byte vectors, catching a failure text
// and waiting for a condition.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/text_exception.h"

namespace numeko::channel_test {

using Bytes = std::vector<uint8_t>;

// A pipe name no other test run uses at the same time.
inline std::string uniquePipeName(const std::string& what) {
    static std::mt19937 generator(std::random_device{}());
    static unsigned counter = 0;
    return "numeko-test-" + what + "-" + std::to_string(generator() % 1000000) + "-" +
           std::to_string(++counter);
}

// The text of the TextException that f raises, or "" when it raises none.
inline std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const TextException& e) {
        return e.text();
    }
    return {};
}

inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace numeko::channel_test
