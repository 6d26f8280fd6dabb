// Lookup of the simulator's VPI functions by name.
#include "sim_vpi.h"

#include <cstdio>

#include "hdl/host_functions.h"

namespace numeko {

namespace {
// Each function in both lists is looked up under its own name; complete() then tells whether the
// required ones were found.
SimVpi loadSimVpi() {
    SimVpi sim;
#define NUMEKO_LOOKUP(name) lookUpHostFunction(sim.name, #name);
    NUMEKO_VPI_FUNCTIONS(NUMEKO_LOOKUP)
    NUMEKO_VPI_ADAPTER_FUNCTIONS(NUMEKO_LOOKUP)
#undef NUMEKO_LOOKUP
    return sim;
}
}  // namespace

// vpi_chk_error and vpi_flush are not required: chkError and vpiFlush each test them before use.
bool SimVpi::complete() const {
    return vpi_handle_by_name && vpi_get && vpi_get_str && vpi_handle && vpi_iterate && vpi_scan &&
           vpi_free_object && vpi_printf && vpi_get_time && vpi_get_value && vpi_put_value &&
           vpi_register_cb && vpi_remove_cb && vpi_register_systf && vpi_control &&
           vpi_get_vlog_info;
}

// The lookup runs once, on the first call, and every later call shares its result.
const SimVpi& simVpi() {
    static const SimVpi sim = loadSimVpi();
    return sim;
}

// Timed reasons such as cbNextSimTime and cbReadOnlySynch are registered with a vpiSimTime time
// and no object.
void registerSimTimeCallback(PLI_INT32 reason, PLI_INT32 (*routine)(t_cb_data*),
                             PLI_BYTE8* userData) {
    t_vpi_time time{};
    time.type = vpiSimTime;
    t_cb_data data{};
    data.reason = reason;
    data.cb_rtn = routine;
    data.time = &time;
    data.user_data = userData;
    simVpi().vpi_register_cb(&data);
}

// The text goes through "%s" so that any percent signs in it print literally, then is flushed at
// once.
void vpiPrint(const char* text) {
    const SimVpi& sim = simVpi();
    if (sim.vpi_printf && text) {
        sim.vpi_printf(const_cast<PLI_BYTE8*>("%s"), text);
        simFlush();
    }
}

// A simulator without vpi_flush, such as GHDL, prints through the C library's stdout, so stdout is
// flushed instead.
void vpiFlush() {
    const SimVpi& sim = simVpi();
    if (sim.vpi_flush) {
        sim.vpi_flush();
    } else {
        // A simulator without vpi_flush (GHDL) prints through the C library's stdout.
        std::fflush(stdout);
    }
}

}  // namespace numeko
