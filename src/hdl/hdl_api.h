// HdlApi: the one seam between the cosimulation logic and the HDL simulator, and hdlApi, the
// library-wide owning pointer to its one object (a FliApi or a VpiApi).
//
// Threads: every operation runs on the simulator's thread, except markAsync() and print(), which
// a duplex channel's server thread may call too. No operation throws; absence is a null handle,
// 0, or an empty string or list.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/compiler.h"

namespace numeko {

class HdlChannel;
class signalBaseC;

// Opaque simulator handles; null means none. What they point to is the binding's business.
using RegionHandle = void*;
using SignalHandle = void*;
using TypeHandle = void*;
using ProcessHandle = void*;
using AsyncToken = void*;

// Port direction codes returned by signalDirection.
enum PortDirection : int32_t { kDirIn = 0, kDirOut = 1, kDirInout = 2, kDirNone = 3 };

using ProcessCallback = void (*)(void* userData);
// What the simulator runs on quit and on restart; chosen by the layer that loads the library.
using QuitRestartAction = void (*)(void* userData);

// Created by createEdgeWatcher, read and updated by detectEdge; owned by the caller, by value.
struct EdgeWatcher {
    SignalHandle signal = nullptr;
    int32_t lastValue = -1;  // -1: nothing seen yet, so the first look never reports an edge
    int32_t zeroValue = 0;   // what the binding reads for logic 0
    int32_t oneValue = 1;    // ... and for logic 1
};

// The edge from the watcher's last value to value (+1 rising, -1 falling, 0 none: X, Z and a
// first look break an edge); value becomes the last one. Shared by every binding's detectEdge.
int8_t takeEdge(EdgeWatcher& watcher, int32_t value);

class HdlApi {
  public:
    HdlApi() = default;
    HdlApi(const HdlApi&) = delete;
    HdlApi& operator=(const HdlApi&) = delete;

    virtual RegionHandle findRegion(const char* path) = 0;
    virtual SignalHandle findSignal(const char* path) = 0;
    virtual bool isScalarLogic(SignalHandle signal) = 0;
    virtual std::string regionName(RegionHandle region) = 0;
    virtual std::string regionFullName(RegionHandle region) = 0;
    virtual std::string signalName(SignalHandle signal) = 0;
    virtual std::string signalFullName(SignalHandle signal) = 0;
    // Formats into a 256-byte buffer and writes the text to the transcript (printText). A text
    // that does not fit is preceded by the overflow notice and cut to what fits.
    void print(const char* format, ...) NUMEKO_PRINTF_FORMAT(2, 3);
    // Writes already formatted text to the transcript unchanged.
    virtual void printText(const char* text) = 0;
    virtual SignalHandle firstSignal(RegionHandle region) = 0;
    virtual SignalHandle nextSignal() = 0;
    virtual int32_t signalDirection(SignalHandle signal) = 0;
    virtual int64_t now() = 0;
    virtual ProcessHandle createProcess(ProcessCallback callback, void* userData) = 0;
    virtual void sensitize(ProcessHandle process, SignalHandle signal) = 0;
    virtual void scheduleWakeup(ProcessHandle process, int64_t delay) = 0;
    virtual void desensitize(ProcessHandle process) = 0;
    virtual void cancelWakeup(ProcessHandle process) = 0;
    virtual void wakeupDone(ProcessHandle process) = 0;
    virtual int32_t signalValue(SignalHandle signal) = 0;
    virtual void readValue(signalBaseC& port) = 0;
    virtual void writeScalar(signalBaseC& port) = 0;
    virtual void writeVector(signalBaseC& port) = 0;
    virtual TypeHandle elementType(SignalHandle signal) = 0;
    virtual std::vector<std::string> enumLiterals(TypeHandle type) = 0;
    virtual int32_t typeLeft(TypeHandle type) = 0;
    virtual int32_t typeRight(TypeHandle type) = 0;
    virtual int32_t typeLow(TypeHandle type) = 0;
    virtual int32_t typeHigh(TypeHandle type) = 0;
    virtual int32_t typeLength(TypeHandle type) = 0;
    virtual void prepareValueAccess(signalBaseC& port) = 0;
    virtual void releaseSignalHandle(SignalHandle signal) = 0;
    virtual void releaseValueAccess(signalBaseC& port) = 0;
    // A new port value object of the class that fits the signal's type, bound to channel; it
    // takes over the signal handle. Null when the type is not supported.
    virtual std::unique_ptr<signalBaseC> createPortValue(SignalHandle signal,
                                                         HdlChannel& channel) = 0;
    // Not set when isScalarLogic is false.
    virtual bool createEdgeWatcher(SignalHandle signal, EdgeWatcher& watcher) = 0;
    // +1 rising, -1 falling, 0 none.
    virtual int8_t detectEdge(EdgeWatcher& watcher) = 0;
    virtual ~HdlApi();
    virtual void releaseHandle(void* handle) = 0;
    virtual const char* commandLine(const void* parameter);
    // Has the simulator run action on quit and on restart.
    virtual void registerQuitRestart(QuitRestartAction action) = 0;
    virtual int32_t resolutionLimit() = 0;
    // Runs a simulator command; a failed one is reported with a warning line.
    virtual void executeCommand(const char* command) = 0;

    // Tcl asynchronous handlers, for the duplex channels' hand-over to the simulator's thread.
    using AsyncCallback = void (*)(void* object);
    AsyncToken registerAsync(void* object, AsyncCallback callback);
    void unregisterAsync(AsyncToken token);
    // Callable from any thread.
    void markAsync(AsyncToken token);

  private:
    struct AsyncHandler {
        void* object;
        AsyncCallback callback;
    };
    static int dispatchAsync(void* clientData, void* interp, int code);
    std::map<AsyncToken, std::unique_ptr<AsyncHandler>> asyncHandlers_;
};

// The one HdlApi object of the run; null until the load entry has run.
extern std::unique_ptr<HdlApi> hdlApi;

// Simulator handles owned together: each goes back (hdlApi->releaseHandle), in the order they
// were added, when the list is reset or destroyed, unless release() took them first.
class HandleList {
  public:
    HandleList() = default;
    ~HandleList() { reset(); }
    HandleList(HandleList&& other) noexcept : handles_(other.release()) {}
    HandleList& operator=(HandleList&& other) noexcept;
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;

    // Takes the handle over; if it cannot be stored it goes back at once.
    void add(void* handle);
    const std::vector<void*>& handles() const noexcept { return handles_; }
    // Gives the handles back to the simulator now.
    void reset() noexcept;
    // The handles, no longer owned by the list.
    std::vector<void*> release() noexcept;

  private:
    std::vector<void*> handles_;
};

}  // namespace numeko
