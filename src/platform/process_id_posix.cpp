// The process id on POSIX systems.
#include <unistd.h>

#include "platform/process_id.h"

namespace numeko::platform {

uint32_t processId() {
    return static_cast<uint32_t>(getpid());
}

}  // namespace numeko::platform
