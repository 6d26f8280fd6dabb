// The parts of HdlApi that both bindings share: print with its fixed-size buffer, the command
// line, quit and restart registration, command execution and the Tcl asynchronous handlers.
#include "hdl/hdl_api.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "common/trace.h"
#include "hdl/host_services.h"

std::unique_ptr<HdlApi> hdlApi;

namespace {
constexpr size_t kPrintBufferSize = 256;
const char* const kPrintOverflow = "Debug Message buffer was exceeded, Max Size = 256";
constexpr int kTclOk = 0;
constexpr int kTclError = 1;
// Each part of the failed-command warning, so that the line fits the print buffer.
constexpr size_t kWarningPartMax = 100;

// Line breaks become blanks and a long text is cut, so that a warning stays one line.
std::string oneLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    if (line.size() > kWarningPartMax) {
        line.resize(kWarningPartMax - 3);
        line += "...";
    }
    return line;
}
}  // namespace

int8_t takeEdge(EdgeWatcher& watcher, int32_t value) {
    int8_t edge = 0;
    if (value == watcher.zeroValue && watcher.lastValue == watcher.oneValue) {
        edge = -1;
    } else if (value == watcher.oneValue && watcher.lastValue == watcher.zeroValue) {
        edge = +1;
    }
    watcher.lastValue = value;
    return edge;
}

HandleList& HandleList::operator=(HandleList&& other) noexcept {
    if (this != &other) {
        reset();
        handles_ = other.release();
    }
    return *this;
}

void HandleList::reset() noexcept {
    std::vector<void*> handles = release();
    if (hdlApi == nullptr) {
        return;
    }
    for (void* handle : handles) {
        hdlApi->releaseHandle(handle);
    }
}

std::vector<void*> HandleList::release() noexcept {
    std::vector<void*> handles;
    handles.swap(handles_);
    return handles;
}

HdlApi::~HdlApi() {
    // Handlers still registered would otherwise run with a dangling record.
    HostServices& host = hostServices();
    for (auto& entry : asyncHandlers_) {
        if (host.Tcl_AsyncDelete) {
            host.Tcl_AsyncDelete(entry.first);
        }
    }
}

void HdlApi::print(const char* format, ...) {
    char buffer[kPrintBufferSize];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[kPrintBufferSize - 1] = '\0';
    if (length < 0) {
        // An encoding failure leaves nothing trustworthy to show.
        return;
    }
    if (size_t(length) >= kPrintBufferSize) {
        printText(kPrintOverflow);
    }
    printText(buffer);
}

const char* HdlApi::commandLine(const void* parameter) {
    return static_cast<const char*>(parameter);
}

void HdlApi::registerQuitRestart() {
    HostServices& host = hostServices();
    if (host.mti_AddRestartCB) {
        host.mti_AddRestartCB(shutdownLinks, nullptr);
    }
    if (host.mti_AddQuitCB) {
        host.mti_AddQuitCB(shutdownLinks, nullptr);
    }
}

void HdlApi::executeCommand(const char* command) {
    HostServices& host = hostServices();
    void* interp = host.mti_Interp ? host.mti_Interp() : nullptr;
    int status = kTclOk;
    if (host.mti_Cmd && command) {
        status = host.mti_Cmd(command);
    }
    // The server's command failing must not go unnoticed, nor stop the simulation.
    if (status == kTclError) {
        const char* error =
            host.Tcl_GetStringResult && interp ? host.Tcl_GetStringResult(interp) : nullptr;
        print("NKwarn - Server command failed: %s: %s\n", oneLine(command).c_str(),
              oneLine(error).c_str());
    }
    if (host.Tcl_ResetResult && interp) {
        host.Tcl_ResetResult(interp);
    }
}

AsyncToken HdlApi::registerAsync(void* object, AsyncCallback callback) {
    HostServices& host = hostServices();
    if (!host.Tcl_AsyncCreate || !callback) {
        return nullptr;
    }
    std::unique_ptr<AsyncHandler> record(new (std::nothrow) AsyncHandler{object, callback});
    if (!record) {
        return nullptr;
    }
    AsyncToken token = host.Tcl_AsyncCreate(&HdlApi::dispatchAsync, record.get());
    if (!token) {
        return nullptr;
    }
    try {
        asyncHandlers_[token] = std::move(record);
    } catch (...) {
        if (host.Tcl_AsyncDelete) {
            host.Tcl_AsyncDelete(token);
        }
        return nullptr;
    }
    return token;
}

void HdlApi::unregisterAsync(AsyncToken token) {
    auto found = asyncHandlers_.find(token);
    if (found == asyncHandlers_.end()) {
        return;
    }
    HostServices& host = hostServices();
    if (host.Tcl_AsyncDelete) {
        host.Tcl_AsyncDelete(token);
    }
    asyncHandlers_.erase(found);
}

void HdlApi::markAsync(AsyncToken token) {
    // Only reads the table, which is filled once at load; safe from any thread.
    HostServices& host = hostServices();
    if (token && host.Tcl_AsyncMark) {
        host.Tcl_AsyncMark(token);
    }
}

int HdlApi::dispatchAsync(void* clientData, void* /*interp*/, int code) {
    auto* handler = static_cast<AsyncHandler*>(clientData);
    if (!handler) {
        return code;
    }
    try {
        handler->callback(handler->object);
    } catch (...) {
        // Tcl calls us from its event loop: nothing may escape into it.
        dbg::trace("asynchronous handler failed");
    }
    return code;
}
