// FakeVpi: the fake VPI functions and the small design they serve.
#include "fake_vpi.h"

#include <cstdarg>
#include <cstdio>

#include "hdl/host_services.h"

namespace numeko {

// Set by the constructor and cleared by the destructor; every static fake function reaches the
// design only through it.
FakeVpi* FakeVpi::current = nullptr;

// The table is emptied before it is filled, so only the VPI entries listed here are present and
// nothing from an earlier fake remains.
FakeVpi::FakeVpi() {
    current = this;
    HostServices& host = hostServices();
    host = HostServices{};
    host.vpi_handle_by_name = handleByName;
    host.vpi_get = get;
    host.vpi_get_str = getStr;
    host.vpi_handle = handle;
    host.vpi_iterate = iterate;
    host.vpi_scan = scan;
    host.vpi_free_object = freeObject;
    host.vpi_chk_error = chkError;
    host.vpi_printf = printf;
    host.vpi_get_time = getTime;
    host.vpi_get_value = getValue;
    host.vpi_put_value = putValue;
    host.vpi_register_cb = registerCb;
    host.vpi_remove_cb = removeCb;
}

FakeVpi::~FakeVpi() {
    hostServices() = HostServices{};
    current = nullptr;
}

// The short name is the text after the last dot: "top.dut" gives "dut". Objects live in a deque,
// so their handles, which are their addresses, stay valid as more objects are added.
FakeVpi::Object* FakeVpi::addModule(const std::string& fullName) {
    objects_.emplace_back();
    Object& module = objects_.back();
    module.type = vpiModule;
    module.fullName = fullName;
    module.name = fullName.substr(fullName.rfind('.') + 1);
    return &module;
}

// Each started 32 bits of the size take one aval/bval word: sizes 1 to 32 give one word and 33
// gives two. All words start at 0/0, which reads as all zeros.
FakeVpi::Object* FakeVpi::addSignal(Object* module, const std::string& name, PLI_INT32 type,
                                    PLI_INT32 size) {
    objects_.emplace_back();
    Object& signal = objects_.back();
    signal.type = type;
    signal.name = name;
    signal.fullName = module->fullName + "." + name;
    signal.size = size;
    signal.module = module;
    signal.value.assign(size_t(size - 1) / 32 + 1, t_vpi_vecval{0, 0});
    return &signal;
}

// Ports join the module's list in call order, which is the order iterate and scan return them in.
// handleByName never finds a port, even when its full name equals a signal's.
FakeVpi::Object* FakeVpi::addPort(Object* module, const std::string& name, PLI_INT32 direction) {
    objects_.emplace_back();
    Object& port = objects_.back();
    port.type = vpiPort;
    port.name = name;
    port.fullName = module->fullName + "." + name;
    port.direction = direction;
    port.module = module;
    module->ports.push_back(&port);
    return &port;
}

// Every word is cleared first, then the text is read from its end, so bit i is character n - 1 -
// i. '1' sets aval, 'z' sets bval, 'x' sets both, and any other character leaves both clear.
// "1zx0" sets bit 0 to 0, bit 1 to x, bit 2 to z and bit 3 to 1.
void FakeVpi::setBits(Object* signal, const std::string& bits) {
    size_t n = bits.size();
    for (auto& word : signal->value) {
        word = t_vpi_vecval{0, 0};
    }
    for (size_t i = 0; i < n; ++i) {
        char c = bits[n - 1 - i];
        uint32_t mask = 1u << (i % 32);
        auto& word = signal->value[i / 32];
        uint32_t a = uint32_t(word.aval), b = uint32_t(word.bval);
        if (c == '1' || c == 'x')
            a |= mask;
        if (c == 'z' || c == 'x')
            b |= mask;
        word.aval = PLI_INT32(a);
        word.bval = PLI_INT32(b);
    }
}

// Walks from the top bit down, indexing "01zx" with a + 2b: a 1 with b 1 gives 'x' and a 0 with b
// 1 gives 'z', the inverse of setBits.
std::string FakeVpi::bits(const Object* signal) const {
    std::string text;
    for (PLI_INT32 i = signal->size - 1; i >= 0; --i) {
        const auto& word = signal->value[size_t(i / 32)];
        uint32_t a = (uint32_t(word.aval) >> (i % 32)) & 1u;
        uint32_t b = (uint32_t(word.bval) >> (i % 32)) & 1u;
        text += "01zx"[a + 2 * b];
    }
    return text;
}

// Only after-delay callbacks are marked spent; any other callback stays live and can be fired
// again. The routine gets a copy of the record, so changes it makes to the record do not touch the
// stored callback.
void FakeVpi::fire(Callback* callback) {
    if (callback->data.reason == cbAfterDelay) {
        callback->fired = true;
    }
    t_cb_data data = callback->data;
    data.cb_rtn(&data);
}

// The const_cast lets a test fire callbacks it found through this const query; removed and spent
// callbacks are left out.
std::vector<FakeVpi::Callback*> FakeVpi::live(PLI_INT32 reason) const {
    std::vector<Callback*> found;
    for (const Callback& callback : callbacks_) {
        if (!callback.removed && !callback.fired && callback.data.reason == reason) {
            found.push_back(const_cast<Callback*>(&callback));
        }
    }
    return found;
}

// A linear search that accepts only addresses of stored objects, so an iterator, a callback or an
// unknown handle gives null.
FakeVpi::Object* FakeVpi::asObject(vpiHandle handle) {
    for (Object& object : current->objects_) {
        if (reinterpret_cast<vpiHandle>(&object) == handle) {
            return &object;
        }
    }
    return nullptr;
}

// Every fake call first turns a pending error into the reported one, as if the call had failed.
#define FAKE_CALL_FAILS()                                     \
    if (!current->pendingError_.empty()) {                    \
        current->reportedError_.swap(current->pendingError_); \
        current->pendingError_.clear();                       \
    }

vpiHandle FakeVpi::handleByName(PLI_BYTE8* name, vpiHandle scope) {
    // A pending error becomes the reported one before the lookup, yet the call still returns its
    // normal result.
    FAKE_CALL_FAILS();
    Object* in = scope ? asObject(scope) : nullptr;
    // With a scope, the name is taken relative to the scope's full name: scope "top.dut" and name
    // "clk" look for "top.dut.clk". Skipping ports lets a name find the net or reg rather than the
    // port.
    std::string wanted = in ? in->fullName + "." + name : std::string(name);
    for (Object& object : current->objects_) {
        if (object.type != vpiPort && object.fullName == wanted) {
            return reinterpret_cast<vpiHandle>(&object);
        }
    }
    return nullptr;
}

PLI_INT32 FakeVpi::get(PLI_INT32 property, vpiHandle handle) {
    FAKE_CALL_FAILS();
    // With a null handle only vpiTimePrecision is answered; any other property is counted in
    // nullPropertyGets and gives -1, as does an unknown property of an object.
    if (!handle) {
        if (property == vpiTimePrecision) {
            return current->precision;
        }
        ++current->nullPropertyGets;
        return -1;
    }
    Object* object = asObject(handle);
    switch (property) {
        case vpiType:
            return object->type;
        case vpiSize:
            return object->size;
        case vpiDirection:
            return object->direction;
        default:
            return -1;
    }
}

PLI_BYTE8* FakeVpi::getStr(PLI_INT32 property, vpiHandle handle) {
    FAKE_CALL_FAILS();
    Object* object = asObject(handle);
    // Each string goes into one shared buffer, so a call overwrites the text the previous call
    // returned. vpiName gives the short name, and any other property gives the full name.
    current->strBuffer_ = property == vpiName ? object->name : object->fullName;
    return current->strBuffer_.data();
}

vpiHandle FakeVpi::handle(PLI_INT32 type, vpiHandle reference) {
    FAKE_CALL_FAILS();
    Object* object = asObject(reference);
    // Only the vpiModule relation is served: the module of a port, net or reg, and null for a
    // module, which has none.
    return type == vpiModule && object ? reinterpret_cast<vpiHandle>(object->module) : nullptr;
}

vpiHandle FakeVpi::iterate(PLI_INT32 type, vpiHandle reference) {
    FAKE_CALL_FAILS();
    Object* object = asObject(reference);
    // Gives null rather than an empty iterator when there is nothing to iterate. The iterator
    // copies the port list, so ports added later are not seen.
    if (type != vpiPort || !object || object->ports.empty()) {
        return nullptr;
    }
    current->iterators_.push_back(Iterator{object->ports, 0, false});
    return reinterpret_cast<vpiHandle>(&current->iterators_.back());
}

vpiHandle FakeVpi::scan(vpiHandle handle) {
    FAKE_CALL_FAILS();
    auto* iterator = reinterpret_cast<Iterator*>(handle);
    // Once the iterator runs out it is marked spent, so freeObject can tell a free after the end
    // from a free of an iterator still in use.
    if (iterator->next >= iterator->items.size()) {
        iterator->spent = true;
        return nullptr;
    }
    return reinterpret_cast<vpiHandle>(iterator->items[iterator->next++]);
}

// Looks the handle up among iterators, then callbacks, then objects, and only counts the free;
// nothing is deleted, and every handle, known or not, gets 1. This call and the three after it do
// not take a pending error.
PLI_INT32 FakeVpi::freeObject(vpiHandle handle) {
    for (Iterator& iterator : current->iterators_) {
        if (reinterpret_cast<vpiHandle>(&iterator) == handle) {
            current->iteratorFreesAfterEnd += iterator.spent ? 1 : 0;
            iterator.spent = true;
            return 1;
        }
    }
    for (Callback& callback : current->callbacks_) {
        if (reinterpret_cast<vpiHandle>(&callback) == handle) {
            ++callback.frees;
            return 1;
        }
    }
    if (Object* object = asObject(handle)) {
        ++object->frees;
    }
    return 1;
}

// Gives 0 when no error has been reported. Otherwise it hands the message over once at level 2 and
// clears it, so the next call gives 0. The message is held in a static string, so the pointer
// stays valid after the return until another reported error replaces it.
PLI_INT32 FakeVpi::chkError(t_vpi_error_info* info) {
    if (current->reportedError_.empty()) {
        return 0;
    }
    static std::string message;
    message.swap(current->reportedError_);
    current->reportedError_.clear();
    info->level = 2;
    info->message = message.data();
    return 2;
}

PLI_INT32 FakeVpi::printf(PLI_BYTE8* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Formatted text is appended to transcript, and the call returns the length vsnprintf reports.
    current->transcript += buffer;
    return length;
}

// Splits the 64-bit simTime into two 32-bit halves: 0x100000005 gives high 1 and low 5. The handle
// and the requested time type are ignored.
void FakeVpi::getTime(vpiHandle, t_vpi_time* time) {
    time->high = PLI_UINT32(current->simTime >> 32);
    time->low = PLI_UINT32(current->simTime);
}

// A vector read is copied into a shared buffer, whose pointer stays valid until the next vector
// read. A scalar read takes a + 2b of bit 0, giving 0, 1, 2 or 3 for 0, 1, z or x. An integer read
// masks out the bits set in bval: aval 5 with bval 4 gives 1. Other formats leave the record
// unchanged.
void FakeVpi::getValue(vpiHandle handle, t_vpi_value* value) {
    FAKE_CALL_FAILS();
    Object* object = asObject(handle);
    const t_vpi_vecval& first = object->value[0];
    switch (value->format) {
        case vpiVectorVal:
            current->readBuffer_ = object->value;
            value->value.vector = current->readBuffer_.data();
            break;
        case vpiScalarVal:
            value->value.scalar = (first.aval & 1) + 2 * (first.bval & 1);
            break;
        case vpiIntVal:  // x and z read as 0, like some simulators do
            value->value.integer = first.aval & ~first.bval;
            break;
        default:
            break;
    }
}

vpiHandle FakeVpi::putValue(vpiHandle handle, t_vpi_value* value, t_vpi_time*, PLI_INT32 flags) {
    FAKE_CALL_FAILS();
    Object* object = asObject(handle);
    // The value is read as a vector, whatever its format, and exactly as many words as the object
    // holds are taken, so the caller must supply that many. The words become the new value and are
    // recorded as a put with their flags.
    std::vector<t_vpi_vecval> words(value->value.vector,
                                    value->value.vector + object->value.size());
    object->value = words;
    current->puts.push_back(Put{object, words, flags});
    return nullptr;
}

// Copies the caller's record, and its time if there is one, then points the stored time at the
// callback's own copy, so no pointer into the caller's memory is kept. Only the value record's
// format is kept and the stored value pointer is null. The handle is the callback's address, which
// the deque keeps stable.
vpiHandle FakeVpi::registerCb(t_cb_data* data) {
    FAKE_CALL_FAILS();
    current->callbacks_.emplace_back();
    Callback& callback = current->callbacks_.back();
    callback.data = *data;
    if (data->time) {
        callback.time = *data->time;
    }
    callback.data.time = &callback.time;
    if (data->value) {
        callback.valueFormat = data->value->format;
    }
    callback.data.value = nullptr;
    return reinterpret_cast<vpiHandle>(&callback);
}

PLI_INT32 FakeVpi::removeCb(vpiHandle handle) {
    FAKE_CALL_FAILS();
    // The callback is only marked removed: it stays in callbacks() for inspection, and live()
    // leaves it out.
    reinterpret_cast<Callback*>(handle)->removed = true;
    return 1;
}

}  // namespace numeko
