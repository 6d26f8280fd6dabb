// FliApi: the HdlApi binding for designs whose top level is VHDL, over the simulator's foreign
// language interface as found in the host services table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hdl/hdl_api.h"

namespace numeko {

// Handles are the simulator's own region, signal, type and process identifiers, passed through
// unchanged; none of them needs releasing. Every call into the simulator goes through the host
// services table, so a function the host lacks answers 0 / null and does nothing.
class FliApi : public HdlApi {
  public:
    FliApi() = default;
    ~FliApi() override = default;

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
};

// The FLI's quit and restart registration and command execution. The library is loaded as an FLI
// foreign library whatever the design's language (the VPI adapter serves these functions too),
// so the Verilog binding uses them as well. A failed command is a warning printed through api.
void fliRegisterQuitRestart(QuitRestartAction action);
void fliExecuteCommand(HdlApi& api, const char* command);

}  // namespace numeko
