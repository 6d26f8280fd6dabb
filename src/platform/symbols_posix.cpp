// Symbol lookup over the global symbol scope of the process.
#include <dlfcn.h>

#include "platform/symbols.h"

namespace numeko::platform {

void* findHostFunction(const char* name) {
    if (!name) {
        return nullptr;
    }
    return dlsym(RTLD_DEFAULT, name);
}

}  // namespace numeko::platform
