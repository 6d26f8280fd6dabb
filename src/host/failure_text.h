// The message of the failure being handled, whatever its type, for the command handlers' one
// error line.
#pragma once

#include <string>

namespace numeko {

// Call only inside a catch block: rethrows the current exception to read its text.
std::string currentFailureText() noexcept;

}  // namespace numeko
