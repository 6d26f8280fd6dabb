// gateC: a one-way gate between two threads, a manual-reset event with a code handed over by
// whoever opens it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace numeko {

class gateC {
  public:
    gateC() = default;
    gateC(const gateC&) = delete;
    gateC& operator=(const gateC&) = delete;

    // Stores code and lets every present and future waiter through until close().
    void open(int32_t code);
    void close();
    // Waits up to milliseconds for the gate to open: 1 on a time-out, else the opener's code.
    int32_t timedWait(uint32_t milliseconds);

  private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool signalled_ = false;
    int32_t code_ = 0;
};

}  // namespace numeko
