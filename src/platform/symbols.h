// Finding a named function among the modules of the running process (the host simulator and the
// libraries it has loaded).
#pragma once

namespace numeko::platform {

// The function's address, or null when no module of the process exports the name.
void* findHostFunction(const char* name);

}  // namespace numeko::platform
