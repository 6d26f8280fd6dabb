// Opening a foreign library and finding its initialization function: the one place where minisim
// differs between POSIX (dlopen) and Windows (LoadLibrary).
#pragma once

#include <string>

namespace minisim {

// The library's handle (the same for the same file), or null with why it failed in error. A bare
// file name means the file in the working directory, not a search of library paths. Libraries
// stay loaded for the life of the process.
void* openForeignLibrary(const std::string& path, std::string& error);
// The named function of an opened library, or null.
void* foreignFunction(void* handle, const std::string& name);

}  // namespace minisim
