// The host services table and its filling by name at load.
#include "hdl/host_services.h"

#include "platform/symbols.h"

HostServices& hostServices() {
    static HostServices services;
    return services;
}

namespace {
template <typename Function>
void lookUp(Function& entry, const char* name) {
    entry = reinterpret_cast<Function>(findHostFunction(name));
}
}  // namespace

void loadHostServices() {
    HostServices& host = hostServices();
#define NUMEKO_LOOKUP(name) lookUp(host.name, #name);
    NUMEKO_LOOKUP(mti_initialize_fli)
    NUMEKO_LOOKUP(mti_IsFirstInit)
    NUMEKO_LOOKUP(mti_KeepLoaded)
    NUMEKO_LOOKUP(mti_AddCommand)
    NUMEKO_LOOKUP(mti_AddRestartCB)
    NUMEKO_LOOKUP(mti_AddQuitCB)
    NUMEKO_LOOKUP(mti_GetTopRegion)
    NUMEKO_LOOKUP(mti_GetRegionKind)
    NUMEKO_LOOKUP(mti_FirstLowerRegion)
    NUMEKO_LOOKUP(mti_FindRegion)
    NUMEKO_LOOKUP(mti_FindSignal)
    NUMEKO_LOOKUP(mti_GetRegionName)
    NUMEKO_LOOKUP(mti_GetSignalName)
    NUMEKO_LOOKUP(mti_GetSignalRegion)
    NUMEKO_LOOKUP(mti_GetRegionFullName)
    NUMEKO_LOOKUP(mti_GetSignalNameIndirect)
    NUMEKO_LOOKUP(mti_VsimFree)
    NUMEKO_LOOKUP(mti_FirstSignal)
    NUMEKO_LOOKUP(mti_NextSignal)
    NUMEKO_LOOKUP(mti_GetSignalMode)
    NUMEKO_LOOKUP(mti_GetSignalType)
    NUMEKO_LOOKUP(mti_GetTypeKind)
    NUMEKO_LOOKUP(mti_GetArrayElementType)
    NUMEKO_LOOKUP(mti_GetEnumValues)
    NUMEKO_LOOKUP(mti_TickLeft)
    NUMEKO_LOOKUP(mti_TickRight)
    NUMEKO_LOOKUP(mti_TickLow)
    NUMEKO_LOOKUP(mti_TickHigh)
    NUMEKO_LOOKUP(mti_TickLength)
    NUMEKO_LOOKUP(mti_GetSignalValue)
    NUMEKO_LOOKUP(mti_GetArraySignalValue)
    NUMEKO_LOOKUP(mti_SetSignalValue)
    NUMEKO_LOOKUP(mti_NowIndirect)
    NUMEKO_LOOKUP(mti_GetResolutionLimit)
    NUMEKO_LOOKUP(mti_CreateProcess)
    NUMEKO_LOOKUP(mti_Sensitize)
    NUMEKO_LOOKUP(mti_Desensitize)
    NUMEKO_LOOKUP(mti_ScheduleWakeup64)
    NUMEKO_LOOKUP(mti_PrintFormatted)
    NUMEKO_LOOKUP(mti_Interp)
    NUMEKO_LOOKUP(mti_Cmd)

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

    NUMEKO_LOOKUP(Tcl_ResetResult)
    NUMEKO_LOOKUP(Tcl_GetStringResult)
    NUMEKO_LOOKUP(Tcl_AsyncCreate)
    NUMEKO_LOOKUP(Tcl_AsyncMark)
    NUMEKO_LOOKUP(Tcl_AsyncDelete)
#undef NUMEKO_LOOKUP
}
