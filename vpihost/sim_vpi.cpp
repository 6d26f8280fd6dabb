// Lookup of the simulator's VPI functions by name.
#include "sim_vpi.h"

#include <cstdio>
#include <string>

#include "platform/symbols.h"

namespace {
template <typename Function>
void lookUp(Function& entry, const char* name) {
    entry = reinterpret_cast<Function>(findHostFunction(name));
}

SimVpi loadSimVpi() {
    SimVpi sim;
// Each use names a member once: the macro passes it both as the field to fill and, stringized, as
// the symbol to find.
#define NUMEKO_LOOKUP(name) lookUp(sim.name, #name);
    NUMEKO_LOOKUP(vpi_handle_by_name)
    NUMEKO_LOOKUP(vpi_get)
    NUMEKO_LOOKUP(vpi_get_str)
    NUMEKO_LOOKUP(vpi_handle)
    NUMEKO_LOOKUP(vpi_iterate)
    NUMEKO_LOOKUP(vpi_scan)
    NUMEKO_LOOKUP(vpi_free_object)
    NUMEKO_LOOKUP(vpi_chk_error)
    NUMEKO_LOOKUP(vpi_printf)
    NUMEKO_LOOKUP(vpi_get_time)
    NUMEKO_LOOKUP(vpi_get_value)
    NUMEKO_LOOKUP(vpi_put_value)
    NUMEKO_LOOKUP(vpi_register_cb)
    NUMEKO_LOOKUP(vpi_remove_cb)
    NUMEKO_LOOKUP(vpi_register_systf)
    NUMEKO_LOOKUP(vpi_control)
    NUMEKO_LOOKUP(vpi_get_vlog_info)
    NUMEKO_LOOKUP(vpi_flush)
#undef NUMEKO_LOOKUP
    return sim;
}
}  // namespace

// vpi_chk_error and vpi_flush may be absent; simFlush falls back to stdout when vpi_flush is
// missing.
bool SimVpi::complete() const {
    return vpi_handle_by_name && vpi_get && vpi_get_str && vpi_handle && vpi_iterate && vpi_scan &&
           vpi_free_object && vpi_printf && vpi_get_time && vpi_get_value && vpi_put_value &&
           vpi_register_cb && vpi_remove_cb && vpi_register_systf && vpi_control &&
           vpi_get_vlog_info;
}

const SimVpi& simVpi() {
    // The lookup runs once, on the first call, and every later call shares this table.
    static const SimVpi sim = loadSimVpi();
    return sim;
}

void simPrint(const char* text) {
    const SimVpi& sim = simVpi();
    if (sim.vpi_printf && text) {
        // Passing the text as an argument to "%s" prints any percent signs in it literally.
        sim.vpi_printf(const_cast<PLI_BYTE8*>("%s"), text);
        simFlush();
    }
}

int simPrintFormatted(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures, on a copy, because it consumes the va_list that the second
    // pass still needs.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        // One extra byte holds the terminating null that vsnprintf writes; the resize drops it
        // again.
        std::string text(size_t(length) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(size_t(length));
        simPrint(text.c_str());
    }
    // A negative length means a format error, and nothing is printed for it or for empty text.
    return length;
}

void simFlush() {
    const SimVpi& sim = simVpi();
    if (sim.vpi_flush) {
        sim.vpi_flush();
    } else {
        // A simulator without vpi_flush (GHDL) prints through the C library's stdout.
        std::fflush(stdout);
    }
}
