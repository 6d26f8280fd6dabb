// The host services table: the FLI, VPI and Tcl functions of the host process that the library
// uses, as function pointers looked up by name at load. A function the host lacks is null, and its
// wrapper in the bindings does nothing and returns 0 / null, so a missing function never crashes.
#pragma once

#include <utility>

#include "hdl/fli.h"
#include "hdl/host_functions.h"
#include "hdl/vpi.h"

namespace numeko {

extern "C" {
// The Tcl functions, with our own declarations of the types they take.
typedef int (*TclAsyncProc)(void* clientData, void* interp, int code);
typedef void* TclAsyncToken;
}

// Lets a function pointer type with commas in it stand where a declarator's type goes.
template <typename T>
using HostFunction = T;

struct HostServices {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a declarator.
#define NUMEKO_ENTRY(name) decltype(&::name) name = nullptr;
#define NUMEKO_TCL_ENTRY(name, ...) HostFunction<__VA_ARGS__> name = nullptr;
    NUMEKO_FLI_FUNCTIONS(NUMEKO_ENTRY)
    NUMEKO_VPI_FUNCTIONS(NUMEKO_ENTRY)
    NUMEKO_TCL_FUNCTIONS(NUMEKO_TCL_ENTRY)
#undef NUMEKO_TCL_ENTRY
#undef NUMEKO_ENTRY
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

}  // namespace numeko
