// Marking the library's one exported function: visible, undecorated, C calling convention.
#pragma once

#if defined(_WIN32)
#define NUMEKO_EXPORT extern "C" __declspec(dllexport)
#define NUMEKO_CDECL __cdecl
#else
#define NUMEKO_EXPORT extern "C" __attribute__((visibility("default")))
#define NUMEKO_CDECL
#endif
