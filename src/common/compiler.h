// Compiler-specific helpers in one place: the printf format check on print functions and the
// overflow-checked arithmetic that keeps 64-bit times from wrapping.
#pragma once

// Marks a printf-like function: formatAt is the position of its format argument, firstAt that of
// the first value, 0 for a va_list (positions count `this` as 1 in member functions).
#if defined(__GNUC__)
#define NUMEKO_PRINTF_FORMAT(formatAt, firstAt) __attribute__((format(printf, formatAt, firstAt)))
#else
#define NUMEKO_PRINTF_FORMAT(formatAt, firstAt)
#endif

namespace numeko::checked {

// Each stores a + b (a - b) into *result and answers true when the exact value does not fit.
template <typename T>
inline bool addOverflows(T a, T b, T* result) {
    return __builtin_add_overflow(a, b, result);
}

template <typename T>
inline bool subOverflows(T a, T b, T* result) {
    return __builtin_sub_overflow(a, b, result);
}

}  // namespace numeko::checked
