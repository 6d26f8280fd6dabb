// The FLI functions that minisim exports from its executable: the library's declarations, made
// visible to libraries loaded later, and the few that only minisim offers.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)
#include "hdl/fli.h"

extern "C" {
// The current time split in two 32-bit halves.
int mti_Now(void);
int mti_NowUpper(void);
// The value of any signal copied into buffer (allocated when buffer is null, freed with
// mti_VsimFree); returns the buffer.
void* mti_GetSignalValueIndirect(FliSignalId signal, void* buffer);
}
#pragma GCC visibility pop
