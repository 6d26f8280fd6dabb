// The name of the shared pipe that links without -socket use: NUMEKO_PIPE when it is set, so
// that simulations running side by side can each have their own server. Servers use it too.
#pragma once

#include <string>

namespace numeko::platform {

// The environment variable that names the shared pipe.
inline constexpr char kSharedPipeVariable[] = "NUMEKO_PIPE";
// The name when the variable is unset or empty.
inline constexpr char kFixedSharedPipeName[] = "C249D941-A976-95b1-A59A-FCEB72253D92";

// NUMEKO_PIPE's value, read at each call, or kFixedSharedPipeName.
std::string sharedPipeName();

}  // namespace numeko::platform
