// Our own declarations of the simulator's foreign language interface functions that the library
// uses, written from what the library expects of them. A simulator (or minisim) exports them with
// C linkage; the library never links against them but looks them up at load (host_services.h).
#pragma once

#include <cstdint>

extern "C" {

// Opaque identifiers of the simulator's objects.
typedef struct FliRegion* FliRegionId;
typedef struct FliSignal* FliSignalId;
typedef struct FliType* FliTypeId;
typedef struct FliProcess* FliProcessId;

// A 64-bit simulation time as the simulator fills it: low word first in memory.
struct FliTime64 {
    uint32_t low;
    int32_t high;
};

typedef void (*FliCommandHandler)(void* parameter);
typedef void (*FliCallback)(void* parameter);
typedef void (*FliProcessFunction)(void* parameter);

// FLI type kinds (mti_GetTypeKind).
enum FliTypeKind {
    kFliInteger = 0,
    kFliArray = 1,
    kFliRecord = 2,
    kFliEnum = 3,
    kFliPhysical = 5,
    kFliReal = 6,
    kFliAccess = 7,
    kFliFile = 8,
    kFliTime = 9,
};

// Port modes (mti_GetSignalMode); anything else is an internal signal.
enum FliPortMode { kFliModeIn = 1, kFliModeOut = 2, kFliModeInout = 3 };

// Region kinds that the load entry tells apart.
enum FliRegionKind {
    kFliRegionVhdlArch = 1010,
    kFliRegionVhdlOther = 1040,
    kFliRegionLookThrough = 1090,
    kFliRegionVerilogModule = 20,
    kFliRegionVerilogA = 504,
    kFliRegionVerilogB = 506,
};

void mti_initialize_fli(int version);
int mti_IsFirstInit(void);
void mti_KeepLoaded(void);
void mti_AddCommand(const char* name, FliCommandHandler handler);
void mti_AddRestartCB(FliCallback routine, void* parameter);
void mti_AddQuitCB(FliCallback routine, void* parameter);

FliRegionId mti_GetTopRegion(void);
int mti_GetRegionKind(FliRegionId region);
FliRegionId mti_FirstLowerRegion(FliRegionId region);
FliRegionId mti_FindRegion(const char* path);
FliSignalId mti_FindSignal(const char* path);
char* mti_GetRegionName(FliRegionId region);
char* mti_GetSignalName(FliSignalId signal);
FliRegionId mti_GetSignalRegion(FliSignalId signal);
// Allocated by the simulator; freed with mti_VsimFree.
char* mti_GetRegionFullName(FliRegionId region);
char* mti_GetSignalNameIndirect(FliSignalId signal, char* buffer, int length);
void mti_VsimFree(void* pointer);
FliSignalId mti_FirstSignal(FliRegionId region);
FliSignalId mti_NextSignal(void);
int mti_GetSignalMode(FliSignalId signal);

FliTypeId mti_GetSignalType(FliSignalId signal);
int mti_GetTypeKind(FliTypeId type);
FliTypeId mti_GetArrayElementType(FliTypeId type);
// Literal images by position; character literals carry their quotes.
char** mti_GetEnumValues(FliTypeId type);
int mti_TickLeft(FliTypeId type);
int mti_TickRight(FliTypeId type);
int mti_TickLow(FliTypeId type);
int mti_TickHigh(FliTypeId type);
int mti_TickLength(FliTypeId type);

int32_t mti_GetSignalValue(FliSignalId signal);
void* mti_GetArraySignalValue(FliSignalId signal, void* buffer);
// value: a scalar value, or the address of a buffer for arrays, reals and times.
void mti_SetSignalValue(FliSignalId signal, intptr_t value);

FliTime64* mti_NowIndirect(FliTime64* time);
int mti_GetResolutionLimit(void);
FliProcessId mti_CreateProcess(const char* name, FliProcessFunction function, void* parameter);
void mti_Sensitize(FliProcessId process, FliSignalId signal, int when);
void mti_Desensitize(FliProcessId process);
// delay -1: no further wake-up.
void mti_ScheduleWakeup64(FliProcessId process, int64_t delay);

void mti_PrintFormatted(const char* format, ...);
void* mti_Interp(void);
int mti_Cmd(const char* command);

}  // extern "C"
