// The host services table: the FLI, VPI and Tcl functions of the host process that the library
// uses, as function pointers looked up by name at load. A function the host lacks is null, and its
// wrapper in the bindings does nothing and returns 0 / null, so a missing function never crashes.
#pragma once

#include <utility>

#include "hdl/fli.h"
#include "hdl/vpi.h"

extern "C" {
// The Tcl functions, with our own declarations of the types they take.
typedef int (*TclAsyncProc)(void* clientData, void* interp, int code);
typedef void* TclAsyncToken;
}

struct HostServices {
#define NUMEKO_FLI(name) decltype(&::name) name = nullptr;
    NUMEKO_FLI(mti_initialize_fli)
    NUMEKO_FLI(mti_IsFirstInit)
    NUMEKO_FLI(mti_KeepLoaded)
    NUMEKO_FLI(mti_AddCommand)
    NUMEKO_FLI(mti_AddRestartCB)
    NUMEKO_FLI(mti_AddQuitCB)
    NUMEKO_FLI(mti_GetTopRegion)
    NUMEKO_FLI(mti_GetRegionKind)
    NUMEKO_FLI(mti_FirstLowerRegion)
    NUMEKO_FLI(mti_FindRegion)
    NUMEKO_FLI(mti_FindSignal)
    NUMEKO_FLI(mti_GetRegionName)
    NUMEKO_FLI(mti_GetSignalName)
    NUMEKO_FLI(mti_GetSignalRegion)
    NUMEKO_FLI(mti_GetRegionFullName)
    NUMEKO_FLI(mti_GetSignalNameIndirect)
    NUMEKO_FLI(mti_VsimFree)
    NUMEKO_FLI(mti_FirstSignal)
    NUMEKO_FLI(mti_NextSignal)
    NUMEKO_FLI(mti_GetSignalMode)
    NUMEKO_FLI(mti_GetSignalType)
    NUMEKO_FLI(mti_GetTypeKind)
    NUMEKO_FLI(mti_GetArrayElementType)
    NUMEKO_FLI(mti_GetEnumValues)
    NUMEKO_FLI(mti_TickLeft)
    NUMEKO_FLI(mti_TickRight)
    NUMEKO_FLI(mti_TickLow)
    NUMEKO_FLI(mti_TickHigh)
    NUMEKO_FLI(mti_TickLength)
    NUMEKO_FLI(mti_GetSignalValue)
    NUMEKO_FLI(mti_GetArraySignalValue)
    NUMEKO_FLI(mti_SetSignalValue)
    NUMEKO_FLI(mti_NowIndirect)
    NUMEKO_FLI(mti_GetResolutionLimit)
    NUMEKO_FLI(mti_CreateProcess)
    NUMEKO_FLI(mti_Sensitize)
    NUMEKO_FLI(mti_Desensitize)
    NUMEKO_FLI(mti_ScheduleWakeup64)
    NUMEKO_FLI(mti_PrintFormatted)
    NUMEKO_FLI(mti_Interp)
    NUMEKO_FLI(mti_Cmd)

    NUMEKO_FLI(vpi_handle_by_name)
    NUMEKO_FLI(vpi_get)
    NUMEKO_FLI(vpi_get_str)
    NUMEKO_FLI(vpi_handle)
    NUMEKO_FLI(vpi_iterate)
    NUMEKO_FLI(vpi_scan)
    NUMEKO_FLI(vpi_free_object)
    NUMEKO_FLI(vpi_chk_error)
    NUMEKO_FLI(vpi_printf)
    NUMEKO_FLI(vpi_get_time)
    NUMEKO_FLI(vpi_get_value)
    NUMEKO_FLI(vpi_put_value)
    NUMEKO_FLI(vpi_register_cb)
    NUMEKO_FLI(vpi_remove_cb)
#undef NUMEKO_FLI

    void (*Tcl_ResetResult)(void* interp) = nullptr;
    const char* (*Tcl_GetStringResult)(void* interp) = nullptr;
    TclAsyncToken (*Tcl_AsyncCreate)(TclAsyncProc proc, void* clientData) = nullptr;
    void (*Tcl_AsyncMark)(TclAsyncToken token) = nullptr;
    void (*Tcl_AsyncDelete)(TclAsyncToken token) = nullptr;
};

// The process-wide table. Tests and the VPI host adapter fill it directly.
HostServices& hostServices();

// Calls a table entry; a missing function does nothing and answers 0 / null.
template <typename Result, typename... Parameters, typename... Arguments>
Result hostCall(Result (*HostServices::*entry)(Parameters...), Arguments&&... arguments) {
    Result (*function)(Parameters...) = hostServices().*entry;
    if (!function) {
        return Result();
    }
    return function(std::forward<Arguments>(arguments)...);
}

// Fills every entry by looking its name up in the host process (null when not found).
void loadHostServices();
