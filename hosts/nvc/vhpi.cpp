// Lookup of NVC's VHPI functions by name, and small helpers over them.
#include "vhpi.h"

#include "hdl/host_functions.h"

namespace numeko::nvc {

namespace {
// Each function is looked up by its own name in the running simulator; a name the simulator lacks
// leaves that pointer at the struct's null default, which complete() then reports.
Vhpi load() {
    Vhpi v;
#define NUMEKO_LOOKUP(name) lookUpHostFunction(v.name, #name);
    NUMEKO_LOOKUP(vhpi_handle)
    NUMEKO_LOOKUP(vhpi_handle_by_name)
    NUMEKO_LOOKUP(vhpi_iterator)
    NUMEKO_LOOKUP(vhpi_scan)
    NUMEKO_LOOKUP(vhpi_get)
    NUMEKO_LOOKUP(vhpi_get_str)
    NUMEKO_LOOKUP(vhpi_get_value)
    NUMEKO_LOOKUP(vhpi_put_value)
    NUMEKO_LOOKUP(vhpi_register_cb)
    NUMEKO_LOOKUP(vhpi_remove_cb)
    NUMEKO_LOOKUP(vhpi_release_handle)
    NUMEKO_LOOKUP(vhpi_get_time)
    NUMEKO_LOOKUP(vhpi_control)
#undef NUMEKO_LOOKUP
    return v;
}
}  // namespace

bool Vhpi::complete() const {
    return vhpi_handle && vhpi_handle_by_name && vhpi_iterator && vhpi_scan && vhpi_get &&
           vhpi_get_str && vhpi_get_value && vhpi_put_value && vhpi_register_cb && vhpi_remove_cb &&
           vhpi_release_handle && vhpi_get_time && vhpi_control;
}

const Vhpi& vhpi() {
    // A function-local static, so the lookup runs once, on the first call, and every later call
    // shares the same table.
    static const Vhpi functions = load();
    return functions;
}

std::string vhpiText(int property, VhpiHandle object) {
    // A null object skips the simulator call and yields empty text, as does a null string from the
    // simulator.
    const unsigned char* text = object ? vhpi().vhpi_get_str(property, object) : nullptr;
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

int64_t vhpiNow() {
    VhpiTime now{0, 0};
    vhpi().vhpi_get_time(&now, nullptr);
    // The high word goes through uint32_t so its sign does not spread into the result; high 1 and
    // low 5 give 4294967301 femtoseconds.
    return int64_t((uint64_t(uint32_t(now.high)) << 32) | now.low);
}

VhpiHandle registerCallback(int32_t reason, void (*routine)(const VhpiCbData*), void* userData,
                            VhpiHandle object, const int64_t* delay, bool returnHandle) {
    VhpiTime time{0, 0};
    VhpiCbData data{};
    data.reason = reason;
    data.routine = routine;
    data.obj = object;
    data.userData = userData;
    // Without a delay, the time field stays null from the zeroed VhpiCbData; a delay is split into
    // its high and low 32-bit words.
    if (delay) {
        time.high = int32_t(uint32_t(uint64_t(*delay) >> 32));
        time.low = uint32_t(uint64_t(*delay));
        data.time = &time;
    }
    return vhpi().vhpi_register_cb(&data, returnHandle ? kVhpiReturnCb : 0);
}

}  // namespace numeko::nvc
