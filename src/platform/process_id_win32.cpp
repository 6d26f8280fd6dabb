// The process id on Windows.
#include <windows.h>

#include "platform/process_id.h"

namespace numeko::platform {

uint32_t processId() {
    return static_cast<uint32_t>(GetCurrentProcessId());
}

}  // namespace numeko::platform
