// The system's own text for a Win32 error number, on both targets.
#pragma once

#include <cstdint>
#include <string>

namespace numeko::platform {

// Win32 error numbers that the pipe layer reports on both targets.
enum SystemError : uint32_t {
    kErrorFileNotFound = 2,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorBrokenPipe = 109,
    kErrorSemaphoreTimeout = 121,
    kErrorInvalidName = 123,
    kErrorPipeBusy = 231,
    kErrorNoData = 232,
    kErrorPipeNotConnected = 233,
    kErrorPipeConnected = 535,
    kErrorOperationAborted = 995,
    kErrorIoPending = 997,
};

// The message the system gives for the code, as it gives it (Windows ends it with CR LF).
std::string systemErrorText(uint32_t code);

}  // namespace numeko::platform
