// Foreign libraries on POSIX: dlopen, each library keeping its own symbols.
#include <dlfcn.h>

#include "foreign_library.h"

namespace minisim {

void* openForeignLibrary(const std::string& path, std::string& error) {
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "unknown error";
    }
    return handle;
}

void* foreignFunction(void* handle, const std::string& name) {
    dlerror();
    return dlsym(handle, name.c_str());
}

}  // namespace minisim
