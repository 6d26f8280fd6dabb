// The parts of HdlApi that both bindings share: print with its fixed-size buffer, the command
// line, edge detection, handle lists and the Tcl asynchronous handlers.
#include "hdl/hdl_api.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "common/trace.h"
#include "hdl/host_services.h"

namespace numeko {

std::unique_ptr<HdlApi> hdlApi;

namespace {
constexpr size_t kPrintBufferSize = 256;
const char* const kPrintOverflow = "Debug Message buffer was exceeded, Max Size = 256";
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

void HandleList::add(void* handle) {
    try {
        handles_.push_back(handle);
    } catch (...) {
        if (hdlApi != nullptr) {
            hdlApi->releaseHandle(handle);
        }
        throw;
    }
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

int HdlApi::dispatchAsync(void* clientData, void* interp, int code) {
    auto* handler = static_cast<AsyncHandler*>(clientData);
    if (!handler) {
        return code;
    }
    // Tcl also runs handlers as a command returns, before its caller has taken the result: the
    // commands a handler runs must leave that result, and the code, as they were.
    HostServices& host = hostServices();
    void* state = nullptr;
    if (interp != nullptr && host.Tcl_SaveInterpState && host.Tcl_RestoreInterpState) {
        state = host.Tcl_SaveInterpState(interp, code);
    }
    try {
        handler->callback(handler->object);
    } catch (...) {
        // Tcl calls us from its event loop: nothing may escape into it.
        dbg::trace("asynchronous handler failed");
    }
    if (state != nullptr) {
        code = host.Tcl_RestoreInterpState(interp, state);
    }
    return code;
}

}  // namespace numeko
