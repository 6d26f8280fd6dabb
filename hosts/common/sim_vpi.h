// The simulator's own VPI functions, found by name in the running simulator (which exports them),
// so that the module links nothing from it. The adapter wraps some of them before the library
// sees them (safe_vpi.h).
#pragma once

#include <cstdarg>

#include "common/compiler.h"
#include "hdl/host_functions.h"
#include "hdl/vpi.h"
#include "host_output.h"

namespace numeko {

struct SimVpi {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a declarator.
#define NUMEKO_SIM_VPI(name) decltype(&::name) name = nullptr;
    NUMEKO_VPI_FUNCTIONS(NUMEKO_SIM_VPI)
    NUMEKO_VPI_ADAPTER_FUNCTIONS(NUMEKO_SIM_VPI)
#undef NUMEKO_SIM_VPI

    // True when every function the adapter needs was found.
    bool complete() const;
};

// Looked up once, on first use.
const SimVpi& simVpi();

// Registers routine for reason with a simulation time (of zero) and userData, straight with the
// simulator.
void registerSimTimeCallback(PLI_INT32 reason, PLI_INT32 (*routine)(t_cb_data*),
                             PLI_BYTE8* userData);

// The simulator's output through vpi_printf, and its flush: where simPrint writes unless a module
// names another output.
void vpiPrint(const char* text);
void vpiFlush();

}  // namespace numeko
