// Starting the library inside the adapter: what the simulator's load of the foreign library does.
#pragma once

namespace numeko {

// Runs the library's load entry once the host services table is filled.
void startLibrary();

}  // namespace numeko
