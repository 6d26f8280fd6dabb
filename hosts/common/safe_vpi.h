// The VPI entries of the library's host services table: the simulator's functions, some wrapped so
// that each call is safe on Icarus Verilog: callbacks through CallbackGuard, '/'-separated paths,
// no property asked of a null object but the time precision, writes without delay made as
// non-blocking assignments, and errors the adapter detects reported through vpi_chk_error (the
// simulator's own never reports).
#pragma once

#include <string>

namespace numeko {

struct HostServices;

void installSafeVpi(HostServices& host);

// A hierarchical path as the simulator names it: "/top/u_dut" and "top/u_dut" become
// "top.u_dut"; dotted paths and escaped identifiers are left alone.
std::string verilogPath(const char* path);

}  // namespace numeko
