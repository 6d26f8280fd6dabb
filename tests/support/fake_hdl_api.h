// FakeHdlApi: an HdlApi test double that serves a design (regions, typed signals with values,
// processes, time) from tables, records what the code under test prints and drives, and stands in
// for the simulator's Tcl asynchronous events (FakeAsyncHost).
//
// Threads: like the real bindings, only printText, print and markAsync may be called from other
// threads; everything else belongs to the test's ("simulator's") thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hdl/fli.h"
#include "hdl/hdl_api.h"
#include "hdl/host_services.h"
#include "signals/signal_base.h"

namespace numeko {

// The Tcl asynchronous event entries of hostServices(), faked: marks may come from any thread and
// are recorded; serve() runs the marked handlers on the calling thread, as the simulator's event
// loop would.
class FakeAsyncHost {
  public:
    static FakeAsyncHost& instance();
    // Puts the fake Tcl_AsyncCreate / Tcl_AsyncMark / Tcl_AsyncDelete into hostServices().
    void install();

    // Runs every handler marked so far, once each, on the calling thread; returns how many ran.
    size_t serve();
    // Waits until some handler is marked and not yet served; false on time-out.
    bool waitForMark(std::chrono::milliseconds timeout);
    // Serves marks until done() holds or the time-out passes; returns done().
    bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    size_t marks() const;       // marks of live handlers since the last resetCounts
    size_t strayMarks() const;  // marks of tokens that were never created or already deleted
    size_t liveHandlers() const;
    void resetCounts();

  private:
    struct Handler {
        TclAsyncProc proc;
        void* clientData;
        bool marked = false;
    };
    static TclAsyncToken create(TclAsyncProc proc, void* clientData);
    static void mark(TclAsyncToken token);
    static void remove(TclAsyncToken token);

    mutable std::mutex mutex_;
    std::condition_variable marked_;
    std::map<void*, std::unique_ptr<Handler>> handlers_;
    size_t marks_ = 0;
    size_t strayMarks_ = 0;
};

class FakeHdlApi : public HdlApi {
  public:
    using Bytes = std::vector<uint8_t>;

    // A type as the simulator describes it; kind is an FliTypeKind.
    struct Type {
        int kind = kFliInteger;
        std::vector<std::string> literals;  // enumerations: images by position
        int32_t left = 0, right = 0, low = 0, high = 0, length = 0;
        TypeHandle element = nullptr;  // arrays: the element type
    };
    struct Region {
        std::string name;
        std::string fullName;
    };
    struct Signal {
        std::string name;
        std::string fullName;
        RegionHandle region = nullptr;
        TypeHandle type = nullptr;
        int32_t direction = kDirIn;
        Bytes value;  // in the simulator's memory layout, element after element
    };
    struct Write {
        SignalHandle signal;
        bool scalar;  // writeScalar rather than writeVector
        Bytes bytes;  // scalar: the one element driven; vector: the whole buffer
    };
    struct Process {
        ProcessCallback callback = nullptr;
        void* userData = nullptr;
        std::vector<SignalHandle> sensitivities;
        std::vector<int64_t> wakeups;  // every scheduleWakeup delay, in order
        int desensitized = 0;
        int cancelled = 0;
        int wakeupsDone = 0;
    };
    // One row of a signal table: full path ("/top/dut/clk"), type, direction, initial value
    // (zeros of the type's size when empty).
    struct SignalRow {
        std::string path;
        TypeHandle type;
        int32_t direction = kDirIn;
        Bytes value = {};
    };

    FakeHdlApi();
    ~FakeHdlApi() override;

    // Types. Enumerations get low 0, high n-1, left/right the same; arrays left..right either
    // way. The predefined ones are made on first use.
    TypeHandle enumType(std::vector<std::string> literals);
    TypeHandle integerType(int32_t left, int32_t right);
    TypeHandle realType();
    TypeHandle timeType();
    TypeHandle arrayType(TypeHandle element, int32_t left, int32_t right);
    TypeHandle otherType(int kind);  // record, physical, access, file, or any code
    TypeHandle stdLogic();
    TypeHandle bit();
    TypeHandle boolean();
    TypeHandle character();  // 256 literals, the printable ones quoted
    TypeHandle integer();
    Type& type(TypeHandle handle) { return *static_cast<Type*>(handle); }
    // Bytes of one scalar value of the type as the simulator holds it.
    uint32_t scalarSize(TypeHandle handle);

    // Design. A region is made for every prefix of a path that does not have one yet.
    RegionHandle addRegion(const std::string& fullPath);
    SignalHandle addSignal(const std::string& path, TypeHandle type, int32_t direction = kDirIn,
                           Bytes value = {});
    std::vector<SignalHandle> addSignals(const std::vector<SignalRow>& rows);
    Signal& signal(SignalHandle handle) { return *static_cast<Signal*>(handle); }
    Signal& signal(const std::string& fullPath);
    void setValue(SignalHandle handle, Bytes value) { signal(handle).value = std::move(value); }

    // What the code under test did.
    std::vector<std::string> printed() const;  // every printText, in order
    std::string transcript() const;            // all of them joined
    // printText calls made on a thread other than the one that made this object (the
    // simulator's): the real print functions are not thread-safe.
    size_t printsOffThread() const;
    void clearPrinted();
    std::vector<Write> writes;
    std::vector<std::string> commands;  // executeCommand texts
    std::vector<void*> releasedHandles;
    int reads = 0;
    int prepareCalls = 0;
    int releaseCalls = 0;
    int quitRestartRegistrations = 0;
    QuitRestartAction quitRestartAction = nullptr;      // the last one registered
    std::function<void(const std::string&)> onCommand;  // run by executeCommand when set

    // Processes.
    Process& process(ProcessHandle handle) { return *static_cast<Process*>(handle); }
    const std::deque<Process>& processes() const { return processes_; }
    // Runs the process's callback as the simulator would.
    void fire(ProcessHandle handle);

    // Time.
    int64_t nowTicks = 0;
    int32_t resolution = -9;

    // Port values: createPortValue calls this; by default the VHDL classification over the
    // tables above (vhdlPortValue).
    std::function<std::unique_ptr<signalBaseC>(SignalHandle, HdlChannel&)> portFactory;
    std::unique_ptr<signalBaseC> vhdlPortValue(SignalHandle signal, HdlChannel& channel);

    // Tcl asynchronous events (see FakeAsyncHost).
    size_t serveAsync() { return FakeAsyncHost::instance().serve(); }
    bool waitForMark(std::chrono::milliseconds timeout) {
        return FakeAsyncHost::instance().waitForMark(timeout);
    }
    bool serveAsyncUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return FakeAsyncHost::instance().serveUntil(done, timeout);
    }

    // HdlApi.
    RegionHandle findRegion(const char* path) override;
    SignalHandle findSignal(const char* path) override;
    bool isScalarLogic(SignalHandle signal) override;
    std::string regionName(RegionHandle region) override;
    std::string regionFullName(RegionHandle region) override;
    std::string signalName(SignalHandle signal) override;
    std::string signalFullName(SignalHandle signal) override;
    void printText(const char* text) override;
    SignalHandle firstSignal(RegionHandle region) override;
    SignalHandle nextSignal() override;
    int32_t signalDirection(SignalHandle signal) override;
    int64_t now() override { return nowTicks; }
    ProcessHandle createProcess(ProcessCallback callback, void* userData) override;
    void sensitize(ProcessHandle process, SignalHandle signal) override;
    void scheduleWakeup(ProcessHandle process, int64_t delay) override;
    void desensitize(ProcessHandle process) override;
    void cancelWakeup(ProcessHandle process) override;
    void wakeupDone(ProcessHandle process) override;
    int32_t signalValue(SignalHandle signal) override;
    void readValue(signalBaseC& port) override;
    void writeScalar(signalBaseC& port) override;
    void writeVector(signalBaseC& port) override;
    TypeHandle elementType(SignalHandle signal) override;
    std::vector<std::string> enumLiterals(TypeHandle type) override;
    int32_t typeLeft(TypeHandle type) override { return type ? this->type(type).left : 0; }
    int32_t typeRight(TypeHandle type) override { return type ? this->type(type).right : 0; }
    int32_t typeLow(TypeHandle type) override { return type ? this->type(type).low : 0; }
    int32_t typeHigh(TypeHandle type) override { return type ? this->type(type).high : 0; }
    int32_t typeLength(TypeHandle type) override { return type ? this->type(type).length : 0; }
    void prepareValueAccess(signalBaseC&) override { ++prepareCalls; }
    void releaseSignalHandle(SignalHandle signal) override { releasedHandles.push_back(signal); }
    void releaseValueAccess(signalBaseC&) override { ++releaseCalls; }
    std::unique_ptr<signalBaseC> createPortValue(SignalHandle signal, HdlChannel& channel) override;
    bool createEdgeWatcher(SignalHandle signal, EdgeWatcher& watcher) override;
    int8_t detectEdge(EdgeWatcher& watcher) override;
    void releaseHandle(void* handle) override { releasedHandles.push_back(handle); }
    void registerQuitRestart(QuitRestartAction action) override {
        ++quitRestartRegistrations;
        quitRestartAction = action;
    }
    int32_t resolutionLimit() override { return resolution; }
    void executeCommand(const char* command) override;

  private:
    TypeHandle newType(Type type);
    // Positions of '0' and '1' when the signal's own type is a character enumeration with both.
    bool scanLogic(SignalHandle signal, int32_t& zero, int32_t& one);

    std::deque<Type> types_;
    std::deque<Region> regions_;
    std::deque<Signal> signals_;
    std::deque<Process> processes_;
    std::map<std::string, TypeHandle> predefined_;
    std::vector<Signal*> enumeration_;  // what firstSignal collected
    size_t nextIndex_ = 0;
    mutable std::mutex printMutex_;
    std::vector<std::string> printed_;
    std::thread::id simulatorThread_ = std::this_thread::get_id();
    size_t printsOffThread_ = 0;
};

// Installs a new FakeHdlApi in hdlApi for the scope's lifetime.
class FakeHdlApiScope {
  public:
    FakeHdlApiScope();
    ~FakeHdlApiScope();
    FakeHdlApiScope(const FakeHdlApiScope&) = delete;
    FakeHdlApiScope& operator=(const FakeHdlApiScope&) = delete;
    FakeHdlApi& api() { return *api_; }
    FakeHdlApi* operator->() { return api_; }

  private:
    FakeHdlApi* api_;
};

}  // namespace numeko
