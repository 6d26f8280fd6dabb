// gateC: time-out, the opener's code, and staying open until closed.
#include <gtest/gtest.h>

#include <thread>

#include "channel/gate.h"

namespace numeko {

TEST(Gate, TimesOutWithOneAndHandsOverTheCode) {
    gateC gate;
    EXPECT_EQ(gate.timedWait(10), 1);
    std::thread opener([&] { gate.open(0); });
    EXPECT_EQ(gate.timedWait(5000), 0);
    opener.join();
    // Stays open: a later wait returns at once, until close.
    EXPECT_EQ(gate.timedWait(0), 0);
    gate.close();
    EXPECT_EQ(gate.timedWait(10), 1);
    gate.open(7);
    EXPECT_EQ(gate.timedWait(10), 7);
}

}  // namespace numeko
