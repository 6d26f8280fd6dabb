// VpiApi: the Verilog binding. Every VPI call goes through a small wrapper that does nothing and
// answers 0 / null when the host lacks the function, and simulator errors are echoed and passed.
#include "hdl/vpi_api.h"

#include <new>
#include <utility>

#include "common/trace.h"
#include "hdl/fli_api.h"
#include "hdl/host_services.h"
#include "signals/signal_verilog_logic.h"

namespace numeko {

namespace {

// Wrappers over the host services table.
namespace call {

vpiHandle handleByName(const char* name, vpiHandle scope) {
    auto f = hostServices().vpi_handle_by_name;
    return f && name ? f(const_cast<PLI_BYTE8*>(name), scope) : nullptr;
}

PLI_INT32 get(PLI_INT32 property, vpiHandle object) {
    auto f = hostServices().vpi_get;
    return f ? f(property, object) : 0;
}

// Copied at once: simulators hand out a buffer that the next call overwrites.
std::string getStr(PLI_INT32 property, vpiHandle object) {
    auto f = hostServices().vpi_get_str;
    if (!f || !object) {
        return std::string();
    }
    const char* text = f(property, object);
    return text ? std::string(text) : std::string();
}

vpiHandle handle(PLI_INT32 type, vpiHandle reference) {
    auto f = hostServices().vpi_handle;
    return f ? f(type, reference) : nullptr;
}

vpiHandle iterate(PLI_INT32 type, vpiHandle reference) {
    auto f = hostServices().vpi_iterate;
    return f ? f(type, reference) : nullptr;
}

vpiHandle scan(vpiHandle iterator) {
    auto f = hostServices().vpi_scan;
    return f && iterator ? f(iterator) : nullptr;
}

void freeObject(vpiHandle object) {
    auto f = hostServices().vpi_free_object;
    if (f && object) {
        f(object);
    }
}

void printText(const char* format, const char* text) {
    auto f = hostServices().vpi_printf;
    if (f) {
        f(const_cast<PLI_BYTE8*>(format), text);
    }
}

// Reports a pending simulator error as "  message"; true when there was one.
bool echo() {
    auto f = hostServices().vpi_chk_error;
    if (!f) {
        return false;
    }
    t_vpi_error_info info{};
    if (f(&info) == 0) {
        return false;
    }
    if (info.message) {
        printText("  %s\n", info.message);
    }
    return true;
}

void getTime(t_vpi_time* time) {
    auto f = hostServices().vpi_get_time;
    if (f) {
        f(nullptr, time);
    }
}

void getValue(vpiHandle object, t_vpi_value* value) {
    auto f = hostServices().vpi_get_value;
    if (f && object) {
        f(object, value);
    }
}

void putValue(vpiHandle object, t_vpi_value* value) {
    auto f = hostServices().vpi_put_value;
    if (f && object) {
        f(object, value, nullptr, vpiNoDelay);
    }
}

vpiHandle registerCb(t_cb_data* data) {
    auto f = hostServices().vpi_register_cb;
    return f ? f(data) : nullptr;
}

void removeCb(vpiHandle callback) {
    auto f = hostServices().vpi_remove_cb;
    if (f && callback) {
        f(callback);
    }
}

}  // namespace call

// The one routine of every callback the binding registers.
PLI_INT32 trampoline(t_cb_data* data) {
    if (!data || !data->user_data) {
        return 0;
    }
    auto* process = reinterpret_cast<VpiApi::Process*>(data->user_data);
    if (data->reason == cbAfterDelay) {
        // A one-shot callback belongs to the simulator once it fires: hosts that invalidate it
        // then would be handed a double free by any later free or removal of its handle.
        process->afterDelay = nullptr;
    }
    try {
        process->callback(process->userData);
    } catch (...) {
        // The simulator called us: nothing may escape into it.
        dbg::trace("VPI process callback failed");
    }
    return 0;
}

// The value records of a signalVerilogLogic: a write descriptor over a vector of our own, and a
// read descriptor whose vector the simulator supplies.
struct ValueRecords {
    t_vpi_value write{};
    t_vpi_value read{};
    std::vector<t_vpi_vecval> words;
};

ValueRecords* recordsOf(const signalBaseC& port) {
    return port.kind() == kKindVerilogLogic ? static_cast<ValueRecords*>(port.bindingData())
                                            : nullptr;
}

bool isModule(PLI_INT32 type) {
    return type == vpiModule;
}
bool isNetOrReg(PLI_INT32 type) {
    return type == vpiNet || type == vpiReg;
}

}  // namespace

VpiApi::~VpiApi() {
    // Records left by links that were never torn down go with the binding; their callbacks are
    // the simulator's, which has ended by now.
    dropIterator();
}

RegionHandle VpiApi::findObject(const char* path, bool (*accepts)(PLI_INT32 type),
                                const char* wrongKindText) {
    vpiHandle object = call::handleByName(path, nullptr);
    call::echo();
    if (!object) {
        return nullptr;
    }
    if (accepts(call::get(vpiType, object))) {
        return object;
    }
    print("%s%s", path, wrongKindText);
    call::freeObject(object);
    return nullptr;
}

RegionHandle VpiApi::findRegion(const char* path) {
    return findObject(path, isModule, "is not a module\n");
}

SignalHandle VpiApi::findSignal(const char* path) {
    return findObject(path, isNetOrReg, "is not a net nor a reg\n");
}

bool VpiApi::isScalarLogic(SignalHandle signal) {
    if (!signal) {
        return false;
    }
    PLI_INT32 size = call::get(vpiSize, static_cast<vpiHandle>(signal));
    call::echo();
    return size == 1;
}

std::string VpiApi::regionName(RegionHandle region) {
    return call::getStr(vpiName, static_cast<vpiHandle>(region));
}

std::string VpiApi::regionFullName(RegionHandle region) {
    return call::getStr(vpiFullName, static_cast<vpiHandle>(region));
}

std::string VpiApi::signalName(SignalHandle signal) {
    return call::getStr(vpiName, static_cast<vpiHandle>(signal));
}

std::string VpiApi::signalFullName(SignalHandle signal) {
    return call::getStr(vpiFullName, static_cast<vpiHandle>(signal));
}

void VpiApi::printText(const char* text) {
    if (text) {
        call::printText("%s", text);
    }
}

void VpiApi::dropIterator() {
    call::freeObject(portIterator_);
    portIterator_ = nullptr;
}

SignalHandle VpiApi::signalOfPort(vpiHandle port, std::string& name) {
    vpiHandle module = call::handle(vpiModule, port);
    call::echo();
    name = call::getStr(vpiName, port);
    call::echo();
    vpiHandle signal = module && !name.empty() ? call::handleByName(name.c_str(), module) : nullptr;
    call::echo();
    call::freeObject(module);
    call::freeObject(port);
    return signal;
}

SignalHandle VpiApi::firstSignal(RegionHandle region) {
    dropIterator();  // an earlier enumeration left unfinished
    if (!region) {
        return nullptr;
    }
    portIterator_ = call::iterate(vpiPort, static_cast<vpiHandle>(region));
    if (call::echo() || !portIterator_) {
        dropIterator();
        return nullptr;
    }
    return nextSignal();
}

SignalHandle VpiApi::nextSignal() {
    while (portIterator_) {
        vpiHandle port = call::scan(portIterator_);
        bool failed = call::echo();
        if (!port) {
            // A scan that reached the end has spent (and released) the iterator.
            portIterator_ = nullptr;
            return nullptr;
        }
        if (failed) {
            call::freeObject(port);
            dropIterator();
            return nullptr;
        }
        std::string name;
        if (SignalHandle signal = signalOfPort(port, name)) {
            return signal;
        }
        // A port made of an expression (a part-select, a concatenation, .p(x)) has no net or
        // reg of its name; the ports after it still belong to the link.
        print("NKWarn - Port '%s' is an unsupported type. It will be ignored\n", name.c_str());
    }
    return nullptr;
}

int32_t VpiApi::signalDirection(SignalHandle signal) {
    if (!signal) {
        return kDirNone;
    }
    auto object = static_cast<vpiHandle>(signal);
    vpiHandle module = call::handle(vpiModule, object);
    std::string name = call::getStr(vpiName, object);
    call::echo();
    if (!module) {
        return kDirNone;
    }
    vpiHandle iterator = call::iterate(vpiPort, module);
    if (call::echo() || !iterator) {
        call::freeObject(iterator);
        call::freeObject(module);
        return kDirNone;
    }
    vpiHandle match = nullptr;
    while (vpiHandle port = call::scan(iterator)) {
        call::echo();
        if (call::getStr(vpiName, port) == name) {
            match = port;
            call::freeObject(iterator);
            break;
        }
        call::freeObject(port);
    }
    if (!match) {
        call::freeObject(module);
        return kDirNone;
    }
    PLI_INT32 direction = call::get(vpiDirection, match);
    call::freeObject(match);
    call::freeObject(module);
    call::echo();
    switch (direction) {
        case vpiInput:
            return kDirIn;
        case vpiOutput:
            return kDirOut;
        case vpiInout:
            return kDirInout;
        default:
            return kDirNone;
    }
}

int64_t VpiApi::now() {
    t_vpi_time time{};
    time.type = vpiSimTime;
    call::getTime(&time);
    return static_cast<int64_t>((uint64_t(time.high) << 32) | time.low);
}

ProcessHandle VpiApi::createProcess(ProcessCallback callback, void* userData) {
    if (!callback) {
        return nullptr;
    }
    try {
        std::unique_ptr<Process> process(new Process);
        process->callback = callback;
        process->userData = userData;
        Process* handle = process.get();
        processes_[handle] = std::move(process);
        return handle;
    } catch (...) {
        return nullptr;
    }
}

void VpiApi::sensitize(ProcessHandle process, SignalHandle signal) {
    auto found = processes_.find(static_cast<Process*>(process));
    if (found == processes_.end() || !signal) {
        return;
    }
    Process* record = found->first;
    t_vpi_time time{};
    time.type = vpiSuppressTime;
    t_vpi_value value{};
    value.format = vpiSuppressVal;
    t_cb_data data{};
    data.reason = cbValueChange;
    data.cb_rtn = trampoline;
    data.obj = static_cast<vpiHandle>(signal);
    data.time = &time;
    data.value = &value;
    data.user_data = reinterpret_cast<PLI_BYTE8*>(record);
    vpiHandle callback = call::registerCb(&data);
    call::echo();
    if (!callback) {
        return;
    }
    try {
        record->valueChanges.push_back(callback);
    } catch (...) {
        // Without a place to keep it the callback could never be removed.
        call::removeCb(callback);
    }
}

void VpiApi::scheduleWakeup(ProcessHandle process, int64_t delay) {
    auto found = processes_.find(static_cast<Process*>(process));
    if (found == processes_.end()) {
        return;
    }
    Process* record = found->first;
    if (record->afterDelay) {
        // Still pending: removing it frees it, and it no longer fires beside the new one.
        call::removeCb(record->afterDelay);
        call::echo();
        record->afterDelay = nullptr;
    }
    if (delay < 0) {
        // Not a time the simulator can reach; there is simply no wake-up.
        return;
    }
    t_vpi_time time{};
    time.type = vpiSimTime;
    time.high = static_cast<PLI_UINT32>(uint64_t(delay) >> 32);
    time.low = static_cast<PLI_UINT32>(uint64_t(delay));
    t_cb_data data{};
    data.reason = cbAfterDelay;
    data.cb_rtn = trampoline;
    data.time = &time;
    data.user_data = reinterpret_cast<PLI_BYTE8*>(record);
    record->afterDelay = call::registerCb(&data);
    call::echo();
}

void VpiApi::freeProcess(ProcessHandle process) {
    auto found = processes_.find(static_cast<Process*>(process));
    if (found == processes_.end()) {
        return;
    }
    Process* record = found->first;
    // Every callback that names the record goes, so that none can reach it once it is freed.
    for (vpiHandle callback : record->valueChanges) {
        call::removeCb(callback);
        call::echo();
    }
    if (record->afterDelay) {
        call::removeCb(record->afterDelay);
        call::echo();
    }
    processes_.erase(found);
}

void VpiApi::desensitize(ProcessHandle process) {
    freeProcess(process);
}

void VpiApi::cancelWakeup(ProcessHandle process) {
    freeProcess(process);
}

void VpiApi::wakeupDone(ProcessHandle process) {
    auto found = processes_.find(static_cast<Process*>(process));
    if (found == processes_.end()) {
        return;
    }
    // The wake-up has fired, so its handle is the simulator's: forgotten, never freed.
    found->first->afterDelay = nullptr;
}

int32_t VpiApi::signalValue(SignalHandle) {
    return 0;
}

void VpiApi::readValue(signalBaseC& port) {
    ValueRecords* records = recordsOf(port);
    if (!records) {
        return;
    }
    records->read.format = vpiVectorVal;
    records->read.value.vector = nullptr;
    call::getValue(static_cast<vpiHandle>(port.signalHandle()), &records->read);
    call::echo();
    const t_vpi_vecval* words = records->read.value.vector;
    if (!words) {
        return;
    }
    uint32_t n = port.elementCount();
    unsigned char* bytes = port.valueBuffer();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = (uint32_t(words[i / 32].aval) >> (i % 32)) & 1u;
        uint32_t b = (uint32_t(words[i / 32].bval) >> (i % 32)) & 1u;
        bytes[n - 1 - i] = static_cast<unsigned char>(a + 2 * b);
    }
}

void VpiApi::writeScalar(signalBaseC&) {}

void VpiApi::writeVector(signalBaseC& port) {
    ValueRecords* records = recordsOf(port);
    if (!records) {
        return;
    }
    uint32_t n = port.elementCount();
    const unsigned char* bytes = port.valueBuffer();
    for (t_vpi_vecval& word : records->words) {
        word.aval = 0;
        word.bval = 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t mask = 1u << (i % 32);
        uint32_t aval = uint32_t(records->words[i / 32].aval);
        uint32_t bval = uint32_t(records->words[i / 32].bval);
        switch (bytes[n - 1 - i]) {
            case 0:
                break;
            case 1:
                aval |= mask;
                break;
            case 2:
                bval |= mask;
                break;
            default:  // anything else drives X
                aval |= mask;
                bval |= mask;
                break;
        }
        records->words[i / 32].aval = static_cast<PLI_INT32>(aval);
        records->words[i / 32].bval = static_cast<PLI_INT32>(bval);
    }
    records->write.format = vpiVectorVal;
    records->write.value.vector = records->words.data();
    call::putValue(static_cast<vpiHandle>(port.signalHandle()), &records->write);
    call::echo();
}

TypeHandle VpiApi::elementType(SignalHandle) {
    dbg::trace("Not implemented");
    return nullptr;
}

std::vector<std::string> VpiApi::enumLiterals(TypeHandle) {
    dbg::trace("Not implemented");
    return {};
}

int32_t VpiApi::typeLeft(TypeHandle) {
    dbg::trace("Not implemented");
    return 0;
}

int32_t VpiApi::typeRight(TypeHandle) {
    dbg::trace("Not implemented");
    return 0;
}

int32_t VpiApi::typeLow(TypeHandle) {
    dbg::trace("Not implemented");
    return 0;
}

int32_t VpiApi::typeHigh(TypeHandle) {
    dbg::trace("Not implemented");
    return 0;
}

int32_t VpiApi::typeLength(TypeHandle) {
    dbg::trace("Not implemented");
    return 0;
}

void VpiApi::prepareValueAccess(signalBaseC& port) {
    if (port.kind() != kKindVerilogLogic || port.bindingData()) {
        return;
    }
    uint32_t n = port.elementCount();
    ValueRecords* records = new (std::nothrow) ValueRecords;
    if (!records) {
        return;
    }
    try {
        records->words.assign(n == 0 ? 1 : (n - 1) / 32 + 1, t_vpi_vecval{0, 0});
    } catch (...) {
        delete records;
        return;
    }
    records->write.format = vpiVectorVal;
    records->write.value.vector = records->words.data();
    records->read.format = vpiVectorVal;
    port.setBindingData(records);
}

void VpiApi::releaseSignalHandle(SignalHandle signal) {
    if (!signal) {
        return;
    }
    call::freeObject(static_cast<vpiHandle>(signal));
    call::echo();
}

void VpiApi::releaseValueAccess(signalBaseC& port) {
    ValueRecords* records = recordsOf(port);
    if (!records) {
        return;
    }
    delete records;
    port.setBindingData(nullptr);
    releaseSignalHandle(port.signalHandle());
}

std::unique_ptr<signalBaseC> VpiApi::createPortValue(SignalHandle signal, HdlChannel& channel) {
    if (!signal) {
        return nullptr;
    }
    PLI_INT32 size = call::get(vpiSize, static_cast<vpiHandle>(signal));
    call::echo();
    if (size < 1) {
        // No width known: there is no value to carry.
        return nullptr;
    }
    if (call::get(vpiType, static_cast<vpiHandle>(signal)) == vpiRealVar) {
        // A real has no bits: read as a vector it would carry nothing but zeros.
        return nullptr;
    }
    try {
        return std::make_unique<signalVerilogLogic>(signal, channel,
                                                    std::vector<uint32_t>{uint32_t(size)});
    } catch (...) {
        return nullptr;
    }
}

bool VpiApi::createEdgeWatcher(SignalHandle signal, EdgeWatcher& watcher) {
    if (!isScalarLogic(signal)) {
        return false;
    }
    watcher.signal = signal;
    watcher.lastValue = -1;
    watcher.zeroValue = vpi0;
    watcher.oneValue = vpi1;
    return true;
}

int8_t VpiApi::detectEdge(EdgeWatcher& watcher) {
    // The four-valued scalar, so that X and Z are neither 0 nor 1 and break an edge.
    t_vpi_value value{};
    value.format = vpiScalarVal;
    value.value.scalar = vpiX;
    call::getValue(static_cast<vpiHandle>(watcher.signal), &value);
    call::echo();
    return takeEdge(watcher, value.value.scalar);
}

void VpiApi::releaseHandle(void* handle) {
    call::freeObject(static_cast<vpiHandle>(handle));
}

int32_t VpiApi::resolutionLimit() {
    return call::get(vpiTimePrecision, nullptr);
}

// Commands and the quit and restart callbacks come from the FLI host that loaded the library.
void VpiApi::registerQuitRestart(QuitRestartAction action) {
    fliRegisterQuitRestart(action);
}

void VpiApi::executeCommand(const char* command) {
    fliExecuteCommand(*this, command);
}

}  // namespace numeko
