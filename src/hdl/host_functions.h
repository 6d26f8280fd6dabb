// The one list of host functions the library and the VPI adapter look up by name, as X-macros,
// and the lookup of one entry.
#pragma once

#include "platform/symbols.h"

namespace numeko {

// The FLI functions of the services table; X(name) for each.
#define NUMEKO_FLI_FUNCTIONS(X)  \
    X(mti_initialize_fli)        \
    X(mti_IsFirstInit)           \
    X(mti_KeepLoaded)            \
    X(mti_AddCommand)            \
    X(mti_AddRestartCB)          \
    X(mti_AddQuitCB)             \
    X(mti_GetTopRegion)          \
    X(mti_GetRegionKind)         \
    X(mti_FirstLowerRegion)      \
    X(mti_FindRegion)            \
    X(mti_FindSignal)            \
    X(mti_GetRegionName)         \
    X(mti_GetSignalName)         \
    X(mti_GetSignalRegion)       \
    X(mti_GetRegionFullName)     \
    X(mti_GetSignalNameIndirect) \
    X(mti_VsimFree)              \
    X(mti_FirstSignal)           \
    X(mti_NextSignal)            \
    X(mti_GetSignalMode)         \
    X(mti_GetSignalType)         \
    X(mti_GetTypeKind)           \
    X(mti_GetArrayElementType)   \
    X(mti_GetEnumValues)         \
    X(mti_TickLeft)              \
    X(mti_TickRight)             \
    X(mti_TickLow)               \
    X(mti_TickHigh)              \
    X(mti_TickLength)            \
    X(mti_GetSignalValue)        \
    X(mti_GetArraySignalValue)   \
    X(mti_SetSignalValue)        \
    X(mti_NowIndirect)           \
    X(mti_GetResolutionLimit)    \
    X(mti_CreateProcess)         \
    X(mti_Sensitize)             \
    X(mti_Desensitize)           \
    X(mti_ScheduleWakeup64)      \
    X(mti_PrintFormatted)        \
    X(mti_Interp)                \
    X(mti_Cmd)

// The VPI functions the library calls (the services table, and what the adapter passes on).
#define NUMEKO_VPI_FUNCTIONS(X) \
    X(vpi_handle_by_name)       \
    X(vpi_get)                  \
    X(vpi_get_str)              \
    X(vpi_handle)               \
    X(vpi_iterate)              \
    X(vpi_scan)                 \
    X(vpi_free_object)          \
    X(vpi_chk_error)            \
    X(vpi_printf)               \
    X(vpi_get_time)             \
    X(vpi_get_value)            \
    X(vpi_put_value)            \
    X(vpi_register_cb)          \
    X(vpi_remove_cb)

// The VPI functions only the adapter calls itself.
#define NUMEKO_VPI_ADAPTER_FUNCTIONS(X) \
    X(vpi_register_systf)               \
    X(vpi_control)                      \
    X(vpi_get_vlog_info)                \
    X(vpi_flush)

// The Tcl functions of the services table; X(name, pointer type) for each, with our own
// declarations of the types they take.
#define NUMEKO_TCL_FUNCTIONS(X)                                          \
    X(Tcl_ResetResult, void (*)(void* interp))                           \
    X(Tcl_GetStringResult, const char* (*)(void* interp))                \
    X(Tcl_AsyncCreate, TclAsyncToken (*)(TclAsyncProc proc, void* data)) \
    X(Tcl_AsyncMark, void (*)(TclAsyncToken token))                      \
    X(Tcl_AsyncDelete, void (*)(TclAsyncToken token))                    \
    X(Tcl_SaveInterpState, void* (*)(void* interp, int code))            \
    X(Tcl_RestoreInterpState, int (*)(void* interp, void* state))

// Sets entry to the host's function of that name, or null when the host has none.
template <typename Function>
void lookUpHostFunction(Function& entry, const char* name) {
    entry = reinterpret_cast<Function>(platform::findHostFunction(name));
}

}  // namespace numeko
