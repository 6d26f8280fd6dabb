// Starting the library inside the adapter.
#include "library_start.h"

#include <memory>

#include "hdl/vpi_api.h"

void startLibrary() {
    hdlApi = std::make_unique<VpiApi>();
}
