// CallbackGuard: the library's VPI callbacks as the adapter registers them. A callback runs only
// when no library callback or command is running; one that fires meanwhile (the simulator runs
// value-change callbacks inside vpi_put_value) waits and runs, in order, at the same simulation
// time as soon as the running one returns. A one-shot callback that has fired is never freed or
// removed in the simulator, which does not survive either.
//
// Threads: the simulator's thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "hdl/vpi.h"

namespace numeko {

class CallbackGuard {
  public:
    static CallbackGuard& instance();

    // Registers the callback with the simulator; the handle the library gets is our record.
    vpiHandle registerCb(t_cb_data* data);
    bool owns(vpiHandle handle) const;
    PLI_INT32 removeCb(vpiHandle handle);
    PLI_INT32 freeCb(vpiHandle handle);

    // A library callback or command starts / ends; the outermost end runs what waited.
    void enter() { ++depth_; }
    void leave();
    bool busy() const { return depth_ > 0; }
    // The simulation is over: nothing runs or reaches the simulator any more.
    void stop();
    bool stopped() const { return stopped_; }

  private:
    struct Record {
        PLI_INT32 reason = 0;
        PLI_INT32 (*routine)(t_cb_data*) = nullptr;
        vpiHandle object = nullptr;
        PLI_BYTE8* userData = nullptr;
        t_vpi_time time{};
        vpiHandle simHandle = nullptr;
        bool oneShot = false;
        bool fired = false;    // the simulator is done with a one-shot callback
        bool removed = false;  // the library removed it: it never runs again
        int queued = 0;        // waiting turns
        int running = 0;
    };
    static PLI_INT32 dispatch(t_cb_data* data);
    void run(Record* record);
    // Forgets a record that can neither fire nor be named by the library any more.
    void settle(Record* record);
    Record* find(vpiHandle handle) const;

    std::map<const Record*, std::unique_ptr<Record>> records_;
    std::deque<Record*> waiting_;
    int depth_ = 0;
    bool flushing_ = false;
    bool stopped_ = false;
};

// Marks a library callback or command as running for its scope.
class BusyScope {
  public:
    BusyScope() { CallbackGuard::instance().enter(); }
    ~BusyScope() { CallbackGuard::instance().leave(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

}  // namespace numeko
