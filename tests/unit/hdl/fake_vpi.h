// FakeVpi: a small Verilog design behind fake VPI functions put into hostServices(): modules with
// ordered ports, nets and regs with aval/bval values, callbacks the test fires, and simulator
// errors the test makes pending. It records frees, removals and what vpi_printf printed.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hdl/vpi.h"

namespace numeko {

class FakeVpi {
  public:
    // One simulator object; its address is its handle.
    struct Object {
        PLI_INT32 type = 0;
        std::string name;
        std::string fullName;
        PLI_INT32 size = 1;
        PLI_INT32 direction = vpiNoDirection;  // ports
        Object* module = nullptr;              // ports, nets and regs: their module
        std::vector<Object*> ports;            // modules: in port-list order
        std::vector<t_vpi_vecval> value;       // nets and regs: ((size - 1) / 32 + 1) words
        int frees = 0;
    };
    // A callback as registered; fire() calls its routine.
    struct Callback {
        t_cb_data data{};
        t_vpi_time time{};
        PLI_INT32 valueFormat = -1;  // of the value record given, -1 when none
        bool removed = false;
        bool fired = false;  // a one-shot (after-delay) callback that fire() ran
        int frees = 0;
    };
    struct Put {
        Object* object;
        std::vector<t_vpi_vecval> words;
        PLI_INT32 flags;
    };

    // Installs the fake functions into hostServices() and makes this the current fake.
    FakeVpi();
    ~FakeVpi();
    FakeVpi(const FakeVpi&) = delete;
    FakeVpi& operator=(const FakeVpi&) = delete;

    Object* addModule(const std::string& fullName);
    // A net (vpiNet) or reg (vpiReg) of the module; value all 0.
    Object* addSignal(Object* module, const std::string& name, PLI_INT32 type, PLI_INT32 size);
    // A port of the module in list order; it names a net or reg of the module only by its name.
    Object* addPort(Object* module, const std::string& name, PLI_INT32 direction);

    // Sets a value from a text of '0', '1', 'z', 'x', most significant bit first.
    void setBits(Object* signal, const std::string& bits);
    // The value as such a text.
    std::string bits(const Object* signal) const;

    // The next simulator call reports this error through vpi_chk_error (once).
    void failNext(const std::string& message) { pendingError_ = message; }

    // Calls the callback's routine as the simulator would; an after-delay callback is spent.
    void fire(Callback* callback);
    // Live callbacks of a reason: neither removed nor spent.
    std::vector<Callback*> live(PLI_INT32 reason) const;
    const std::deque<Callback>& callbacks() const { return callbacks_; }

    std::string transcript;
    std::vector<Put> puts;
    uint64_t simTime = 0;
    PLI_INT32 precision = -12;
    int iteratorFreesAfterEnd = 0;  // frees of an iterator that vpi_scan had already spent
    int nullPropertyGets = 0;       // vpi_get with no object for another property than precision

  private:
    struct Iterator {
        std::vector<Object*> items;
        size_t next = 0;
        bool spent = false;
    };
    static FakeVpi* current;
    static Object* asObject(vpiHandle handle);

    static vpiHandle handleByName(PLI_BYTE8* name, vpiHandle scope);
    static PLI_INT32 get(PLI_INT32 property, vpiHandle object);
    static PLI_BYTE8* getStr(PLI_INT32 property, vpiHandle object);
    static vpiHandle handle(PLI_INT32 type, vpiHandle reference);
    static vpiHandle iterate(PLI_INT32 type, vpiHandle reference);
    static vpiHandle scan(vpiHandle iterator);
    static PLI_INT32 freeObject(vpiHandle object);
    static PLI_INT32 chkError(t_vpi_error_info* info);
    static PLI_INT32 printf(PLI_BYTE8* format, ...);
    static void getTime(vpiHandle object, t_vpi_time* time);
    static void getValue(vpiHandle expression, t_vpi_value* value);
    static vpiHandle putValue(vpiHandle object, t_vpi_value* value, t_vpi_time* time,
                              PLI_INT32 flags);
    static vpiHandle registerCb(t_cb_data* data);
    static PLI_INT32 removeCb(vpiHandle callback);

    std::deque<Object> objects_;
    std::deque<Iterator> iterators_;
    std::deque<Callback> callbacks_;
    std::string pendingError_;
    std::string reportedError_;
    std::string strBuffer_;  // shared, like a simulator's
    std::vector<t_vpi_vecval> readBuffer_;
};

}  // namespace numeko
