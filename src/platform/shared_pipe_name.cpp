// The shared pipe's name from the environment.
#include "platform/shared_pipe_name.h"

#include <cstdlib>

namespace numeko::platform {

std::string sharedPipeName() {
    // Read when a link opens the pipe, not at load: a Tcl script may set it between runs.
    const char* chosen = std::getenv(kSharedPipeVariable);
    return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : kFixedSharedPipeName;
}

}  // namespace numeko::platform
