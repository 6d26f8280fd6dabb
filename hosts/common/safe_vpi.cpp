// Wrappers over the simulator's VPI functions for the library.
#include "safe_vpi.h"

#include <cstdarg>

#include "callback_guard.h"
#include "common/compiler.h"
#include "deferred_puts.h"
#include "hdl/host_services.h"
#include "sim_vpi.h"

namespace numeko {

namespace {

// Errors that the adapter itself saw, reported once by the next vpi_chk_error.
std::string pendingError;
std::string reportedError;

vpiHandle handleByName(PLI_BYTE8* name, vpiHandle scope) {
    const SimVpi& sim = simVpi();
    if (!name || CallbackGuard::instance().stopped()) {
        return nullptr;
    }
    std::string path = verilogPath(name);
    return sim.vpi_handle_by_name(const_cast<PLI_BYTE8*>(path.c_str()), scope);
}

PLI_INT32 get(PLI_INT32 property, vpiHandle object) {
    if (!object && property != vpiTimePrecision && property != vpiTimeUnit) {
        pendingError = "vpi_get: property " + std::to_string(property) + " of no object";
        return -1;  // vpiUndefined
    }
    return simVpi().vpi_get(property, object);
}

PLI_BYTE8* getStr(PLI_INT32 property, vpiHandle object) {
    if (!object) {
        pendingError = "vpi_get_str: property " + std::to_string(property) + " of no object";
        return nullptr;
    }
    return simVpi().vpi_get_str(property, object);
}

PLI_INT32 freeObject(vpiHandle object) {
    CallbackGuard& guard = CallbackGuard::instance();
    if (guard.owns(object)) {
        return guard.freeCb(object);
    }
    if (!object || guard.stopped()) {
        return 0;
    }
    if (DeferredPuts::instance().adoptFree(object)) {
        return 1;
    }
    return simVpi().vpi_free_object(object);
}

PLI_INT32 chkError(t_vpi_error_info* info) {
    const SimVpi& sim = simVpi();
    if (!pendingError.empty()) {
        reportedError.swap(pendingError);
        pendingError.clear();
        if (info) {
            *info = t_vpi_error_info{};
            info->level = 3;  // vpiError
            info->message = &reportedError[0];
        }
        return 3;
    }
    return sim.vpi_chk_error ? sim.vpi_chk_error(info) : 0;
}

// The simulator buffers its output and Tcl writes its own straight out: the library's lines go
// out at once, so that they stay in order with what a script prints.
NUMEKO_PRINTF_FORMAT(1, 2) PLI_INT32 printFlushed(PLI_BYTE8* format, ...) {
    if (!format) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    const int length = simPrintFormatted(format, args);
    va_end(args);
    return length;
}

vpiHandle registerCb(t_cb_data* data) {
    return CallbackGuard::instance().registerCb(data);
}

PLI_INT32 removeCb(vpiHandle handle) {
    return CallbackGuard::instance().removeCb(handle);
}

// A write without delay takes effect as a non-blocking assignment: the processes that the current
// event woke (a flip-flop on the clock edge that triggered the call) still see the old value, as
// they do in a VHDL design. Icarus would otherwise change it at once.
vpiHandle putValue(vpiHandle object, t_vpi_value* value, t_vpi_time* time, PLI_INT32 flags) {
    if (!object || CallbackGuard::instance().stopped()) {
        return nullptr;
    }
    if (value && flags == vpiNoDelay && DeferredPuts::instance().defer(object, *value)) {
        return nullptr;
    }
    return simVpi().vpi_put_value(object, value, time, flags);
}

}  // namespace

std::string verilogPath(const char* path) {
    std::string text(path ? path : "");
    if (text.empty() || text[0] == '\\' || text.find('/') == std::string::npos) {
        return text;
    }
    size_t start = text[0] == '/' ? 1 : 0;
    std::string dotted = text.substr(start);
    for (char& c : dotted) {
        if (c == '/') {
            c = '.';
        }
    }
    return dotted;
}

void installSafeVpi(HostServices& host) {
    const SimVpi& sim = simVpi();
    host.vpi_handle_by_name = handleByName;
    host.vpi_get = get;
    host.vpi_get_str = getStr;
    host.vpi_handle = sim.vpi_handle;
    host.vpi_iterate = sim.vpi_iterate;
    host.vpi_scan = sim.vpi_scan;
    host.vpi_free_object = freeObject;
    host.vpi_chk_error = chkError;
    host.vpi_printf = printFlushed;
    host.vpi_get_time = sim.vpi_get_time;
    host.vpi_get_value = sim.vpi_get_value;
    host.vpi_put_value = putValue;
    host.vpi_register_cb = registerCb;
    host.vpi_remove_cb = removeCb;
}

}  // namespace numeko
