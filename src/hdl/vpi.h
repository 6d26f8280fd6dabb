// Our own declarations of the VPI functions, records and constants that the library uses,
// written from IEEE 1364. The records have the layouts that the standard defines.
#pragma once

#include <cstdint>

extern "C" {

// An opaque handle that the binding never dereferences; it only casts it to and from its own
// region, signal and process handles and passes it back into these functions.
typedef uint32_t* vpiHandle;
typedef int32_t PLI_INT32;
typedef uint32_t PLI_UINT32;
typedef char PLI_BYTE8;

// Object types and properties.
enum {
    vpiType = 1,
    vpiName = 2,
    vpiFullName = 3,
    vpiSize = 4,
    vpiTimeUnit = 11,
    vpiTimePrecision = 12,
    vpiDirection = 20,
    vpiModule = 32,
    vpiNet = 36,
    vpiPort = 44,
    vpiRealVar = 47,
    vpiReg = 48,
    vpiSysTfCall = 85,
    vpiArgument = 89,
};
// System task and function kinds (t_vpi_systf_data.type).
enum { vpiSysTask = 1, vpiSysFunc = 2 };
// Port directions.
enum { vpiInput = 1, vpiOutput = 2, vpiInout = 3, vpiMixedIO = 4, vpiNoDirection = 5 };
// Value formats.
enum {
    vpiBinStrVal = 1,
    vpiScalarVal = 5,
    vpiIntVal = 6,
    vpiStringVal = 8,
    vpiVectorVal = 9,
    vpiSuppressVal = 13,
};
// Scalar values.
enum { vpi0 = 0, vpi1 = 1, vpiZ = 2, vpiX = 3 };
// Time types.
enum { vpiScaledRealTime = 1, vpiSimTime = 2, vpiSuppressTime = 3 };
// Put flags.
enum { vpiNoDelay = 1 };
// Simulation control operations (vpi_control).
enum { vpiStop = 66, vpiFinish = 67 };
// Callback reasons.
enum {
    cbValueChange = 1,
    cbAtStartOfSimTime = 5,
    cbReadWriteSynch = 6,
    cbReadOnlySynch = 7,
    cbNextSimTime = 8,
    cbAfterDelay = 9,
    cbEndOfCompile = 10,
    cbStartOfSimulation = 11,
    cbEndOfSimulation = 12,
};

// For vpiSimTime the 64-bit time is split into two 32-bit halves, so a delay of 0x100000005 goes
// in as high 1, low 5, and now() joins them again as (high << 32) | low.
struct t_vpi_time {
    PLI_INT32 type;
    PLI_UINT32 high;
    PLI_UINT32 low;
    double real;
};

// Each record carries 32 bits, so a 40-bit vector needs two, with bit 35 at bit 3 of the second.
// Bit i of aval and bval together gives the four-state value: neither set is 0, aval alone is 1,
// bval alone is Z and both are X. This is why readValue stores a + 2 * b.
struct t_vpi_vecval {
    PLI_INT32 aval;
    PLI_INT32 bval;
};

// The format field selects which union member is valid. On a vpiVectorVal read, the simulator
// fills in the vector pointer.
struct t_vpi_value {
    PLI_INT32 format;
    union {
        PLI_BYTE8* str;
        PLI_INT32 scalar;
        PLI_INT32 integer;
        double real;
        t_vpi_time* time;
        t_vpi_vecval* vector;
        void* strength;
        void* misc;
    } value;
};

// The binding stores its process record in user_data, and trampoline reads it back from there.
// Suppressed time and value types ask the simulator not to fill them for value changes.
struct t_cb_data {
    PLI_INT32 reason;
    PLI_INT32 (*cb_rtn)(t_cb_data*);
    vpiHandle obj;
    t_vpi_time* time;
    t_vpi_value* value;
    PLI_INT32 index;
    PLI_BYTE8* user_data;
};

struct t_vpi_error_info {
    PLI_INT32 state;
    PLI_INT32 level;
    PLI_BYTE8* message;
    PLI_BYTE8* product;
    PLI_BYTE8* code;
    PLI_BYTE8* file;
    PLI_INT32 line;
};

struct t_vpi_systf_data {
    PLI_INT32 type;
    PLI_INT32 sysfunctype;
    const PLI_BYTE8* tfname;
    PLI_INT32 (*calltf)(PLI_BYTE8* userData);
    PLI_INT32 (*compiletf)(PLI_BYTE8* userData);
    PLI_INT32 (*sizetf)(PLI_BYTE8* userData);
    PLI_BYTE8* user_data;
};

struct t_vpi_vlog_info {
    PLI_INT32 argc;
    PLI_BYTE8** argv;
    PLI_BYTE8* product;
    PLI_BYTE8* version;
};

vpiHandle vpi_handle_by_name(PLI_BYTE8* name, vpiHandle scope);
PLI_INT32 vpi_get(PLI_INT32 property, vpiHandle object);
PLI_BYTE8* vpi_get_str(PLI_INT32 property, vpiHandle object);
vpiHandle vpi_handle(PLI_INT32 type, vpiHandle reference);
vpiHandle vpi_iterate(PLI_INT32 type, vpiHandle reference);
vpiHandle vpi_scan(vpiHandle iterator);
PLI_INT32 vpi_free_object(vpiHandle object);
PLI_INT32 vpi_chk_error(t_vpi_error_info* info);
// The binding always passes "%s" with the text as its argument, so a percent sign in the text is
// never read as a directive.
PLI_INT32 vpi_printf(PLI_BYTE8* format, ...);
void vpi_get_time(vpiHandle object, t_vpi_time* time);
void vpi_get_value(vpiHandle expression, t_vpi_value* value);
// With a null time and vpiNoDelay, the value is applied at once.
vpiHandle vpi_put_value(vpiHandle object, t_vpi_value* value, t_vpi_time* time, PLI_INT32 flags);
vpiHandle vpi_register_cb(t_cb_data* data);
PLI_INT32 vpi_remove_cb(vpiHandle callback);
// Used by a host that embeds the library, not by the binding.
vpiHandle vpi_register_systf(t_vpi_systf_data* data);
PLI_INT32 vpi_control(PLI_INT32 operation, ...);
PLI_INT32 vpi_get_vlog_info(t_vpi_vlog_info* info);
PLI_INT32 vpi_flush(void);

}  // extern "C"
