// The id of the running process, as the system's tools show it.
#pragma once

#include <cstdint>

namespace numeko::platform {

uint32_t processId();

}  // namespace numeko::platform
