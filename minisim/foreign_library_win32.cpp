// Foreign libraries on Windows: LoadLibrary, with the system's text for a failure.
#include <windows.h>

#include "foreign_library.h"

namespace minisim {

void* openForeignLibrary(const std::string& path, std::string& error) {
    // A path with no slash, backslash or drive colon gets ".\" put in front, so LoadLibraryA takes
    // the file from the working directory instead of searching the library paths.
    const std::string file = path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
    HMODULE module = LoadLibraryA(file.c_str());
    if (!module) {
        const DWORD code = GetLastError();
        char text[512] = "";
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
        // System messages end in CR/LF. Stripping them keeps the error on one line. An empty
        // message falls back to the numeric code.
        while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) {
            text[--length] = '\0';
        }
        error = length > 0 ? text : "error " + std::to_string(code);
    }
    return module;
}

void* foreignFunction(void* handle, const std::string& name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
}

}  // namespace minisim
