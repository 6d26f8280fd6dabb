// Internal consistency failures: a separate type so that callers can tell them from user errors.
#pragma once

#include <string>
#include <utility>

namespace numeko::dbg {

class assertionFailureC {
  public:
    explicit assertionFailureC(std::string message = {}) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }

  private:
    std::string message_;
};

}  // namespace numeko::dbg
