// VpiApi: the HdlApi binding for designs whose top level is Verilog, over the VPI functions of the
// host services table. Processes are records of VPI callbacks; port values move between the
// simulator's aval/bval vectors and one byte per bit ("01ZX").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hdl/hdl_api.h"
#include "hdl/vpi.h"

namespace numeko {

class VpiApi : public HdlApi {
  public:
    VpiApi() = default;
    ~VpiApi() override;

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
    int64_t now() override;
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
    int32_t typeLeft(TypeHandle type) override;
    int32_t typeRight(TypeHandle type) override;
    int32_t typeLow(TypeHandle type) override;
    int32_t typeHigh(TypeHandle type) override;
    int32_t typeLength(TypeHandle type) override;
    void prepareValueAccess(signalBaseC& port) override;
    void releaseSignalHandle(SignalHandle signal) override;
    void releaseValueAccess(signalBaseC& port) override;
    std::unique_ptr<signalBaseC> createPortValue(SignalHandle signal, HdlChannel& channel) override;
    bool createEdgeWatcher(SignalHandle signal, EdgeWatcher& watcher) override;
    int8_t detectEdge(EdgeWatcher& watcher) override;
    void releaseHandle(void* handle) override;
    void registerQuitRestart(QuitRestartAction action) override;
    int32_t resolutionLimit() override;
    void executeCommand(const char* command) override;

    // A process: the callbacks registered for it and what they call.
    struct Process {
        ProcessCallback callback;
        void* userData;
        vpiHandle afterDelay = nullptr;       // pending wake-up; forgotten when it fires
        std::vector<vpiHandle> valueChanges;  // one per sensitize
    };

  private:
    RegionHandle findObject(const char* path, bool (*accepts)(PLI_INT32 type),
                            const char* wrongKindText);
    // The net or reg named like the port, in the port's module, and the port's name; frees the
    // port.
    SignalHandle signalOfPort(vpiHandle port, std::string& name);
    // Ends the enumeration, freeing an iterator that was not run to its end.
    void dropIterator();
    // Removes every callback of the process and frees it.
    void freeProcess(ProcessHandle process);

    vpiHandle portIterator_ = nullptr;
    // Owns every live process record; a record leaves when its process is torn down.
    std::map<Process*, std::unique_ptr<Process>> processes_;
};

}  // namespace numeko
