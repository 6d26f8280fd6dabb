// Ending links: nonumekotb, and the quit and restart callback.
#include "hdl/hdl_api.h"

// Filled in with the link commands; until then there is nothing to end.
void shutdownLinks(void* /*userData*/) {}
