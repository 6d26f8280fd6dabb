// The host services table and its filling by name at load.
#include "hdl/host_services.h"

#include "hdl/host_functions.h"

namespace numeko {

HostServices& hostServices() {
    static HostServices services;
    return services;
}

void loadHostServices() {
    HostServices& host = hostServices();
#define NUMEKO_LOOKUP(name, ...) lookUpHostFunction(host.name, #name);
    NUMEKO_FLI_FUNCTIONS(NUMEKO_LOOKUP)
    NUMEKO_VPI_FUNCTIONS(NUMEKO_LOOKUP)
    NUMEKO_TCL_FUNCTIONS(NUMEKO_LOOKUP)
#undef NUMEKO_LOOKUP
}

}  // namespace numeko
