// gateC over a mutex and a condition variable; a spurious wake-up never counts as an open.
#include "channel/gate.h"

namespace numeko {

void gateC::open(int32_t code) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        code_ = code;
        signalled_ = true;
    }
    opened_.notify_all();
}

void gateC::close() {
    std::lock_guard<std::mutex> lock(lock_);
    signalled_ = false;
}

int32_t gateC::timedWait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(lock_);
    const bool opened = opened_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                         [this] { return signalled_; });
    return opened ? code_ : 1;
}

}  // namespace numeko
