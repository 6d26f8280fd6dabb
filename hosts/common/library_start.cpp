// Starting the library inside the adapter: the same load entry a simulator calls.
#include "library_start.h"

namespace numeko {

extern "C" void numekoclient(void* region, char* parameters, void* generics, void* ports);

void startLibrary() {
    // The table is filled already: the entry keeps it and chooses the binding by the top region's
    // kind, which the module reports.
    numekoclient(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace numeko
