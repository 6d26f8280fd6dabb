// System error texts on Windows, from the system's message table.
#include <windows.h>

#include "platform/syserror.h"

namespace numeko::platform {

std::string systemErrorText(uint32_t code) {
    char* message = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the pointer. The returned length excludes the terminator and is 0 on failure.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&message),
        0, nullptr);
    std::string text;
    if (length != 0 && message != nullptr) {
        text.assign(message, length);
    } else {
        // This uses the same wording that the POSIX build gives for codes it does not know.
        text = "System error " + std::to_string(code) + "\r\n";
    }
    // A buffer from FORMAT_MESSAGE_ALLOCATE_BUFFER must be released with LocalFree.
    if (message != nullptr) {
        LocalFree(message);
    }
    return text;
}

}  // namespace numeko::platform
