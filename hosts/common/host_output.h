// Where the modules' own text goes: the simulator's output, through VPI unless a module names
// another (the NVC plugin, whose simulator decorates what VHPI prints).
//
// Threads: the simulator's thread only.
#pragma once

#include <cstdarg>

#include "common/compiler.h"

namespace numeko {

struct HostOutput {
    void (*print)(const char* text) = nullptr;  // prints and writes out at once
    void (*flush)() = nullptr;
};

// Replaces the output, before the module prints anything.
void setHostOutput(HostOutput output);

// Prints text unchanged on the simulator's output, and writes it out at once: Tcl writes its own
// output straight out, and the two must stay in order.
void simPrint(const char* text);
// Formats with printf's rules and prints the result as simPrint does; returns its length, or a
// negative number when the format fails.
int simPrintFormatted(const char* format, va_list args) NUMEKO_PRINTF_FORMAT(1, 0);
// Writes out what the simulator holds buffered, before Tcl writes to the same output.
void simFlush();

}  // namespace numeko
