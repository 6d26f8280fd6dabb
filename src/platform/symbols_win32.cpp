// Symbol lookup over every module of the process: the executable first, then each loaded DLL.
#include <windows.h>

#include <tlhelp32.h>

#include "platform/symbols.h"

namespace numeko {

namespace {

// Owns a tool-help snapshot handle.
class Snapshot {
  public:
    // Process id 0 means a snapshot of the modules of the calling process.
    Snapshot() : handle_(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0)) {}
    ~Snapshot() {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    // Copying is deleted so that the handle is closed exactly once.
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    // CreateToolhelp32Snapshot returns INVALID_HANDLE_VALUE on failure, so the destructor closes
    // only a real handle.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

void* procAddress(HMODULE module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

}  // namespace

namespace platform {

void* findHostFunction(const char* name) {
    if (!name) {
        return nullptr;
    }
    // GetModuleHandleW(nullptr) is the executable, so its export wins over a DLL export with the
    // same name.
    if (void* found = procAddress(GetModuleHandleW(nullptr), name)) {
        return found;
    }
    Snapshot snapshot;
    if (!snapshot.valid()) {
        return nullptr;
    }
    MODULEENTRY32W entry;
    // Module32FirstW requires dwSize to be set to the structure's size before the call.
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot.get(), &entry); more;
         more = Module32NextW(snapshot.get(), &entry)) {
        if (void* found = procAddress(entry.hModule, name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace platform

}  // namespace numeko
