// CallbackGuard: registration, deferral and safe release of the library's VPI callbacks.
#include "callback_guard.h"

#include "sim_vpi.h"

namespace numeko {

namespace {
bool isOneShot(PLI_INT32 reason) {
    switch (reason) {
        case cbAfterDelay:
        case cbAtStartOfSimTime:
        case cbReadWriteSynch:
        case cbReadOnlySynch:
        case cbNextSimTime:
            return true;
        default:
            return false;
    }
}
}  // namespace

CallbackGuard& CallbackGuard::instance() {
    // Never destroyed: the library's own static clean-up at unload may still give handles back.
    static CallbackGuard* guard = new CallbackGuard;
    return *guard;
}

CallbackGuard::Record* CallbackGuard::find(vpiHandle handle) const {
    auto found = records_.find(reinterpret_cast<const Record*>(handle));
    return found == records_.end() ? nullptr : found->second.get();
}

bool CallbackGuard::owns(vpiHandle handle) const {
    return find(handle) != nullptr;
}

vpiHandle CallbackGuard::registerCb(t_cb_data* data) {
    const SimVpi& sim = simVpi();
    if (stopped_ || !data || !data->cb_rtn || !sim.vpi_register_cb) {
        return nullptr;
    }
    try {
        auto record = std::make_unique<Record>();
        record->reason = data->reason;
        record->routine = data->cb_rtn;
        record->object = data->obj;
        record->userData = data->user_data;
        record->oneShot = isOneShot(data->reason);
        if (data->time) {
            record->time = *data->time;
        }
        t_cb_data ours = *data;
        ours.cb_rtn = &CallbackGuard::dispatch;
        ours.user_data = reinterpret_cast<PLI_BYTE8*>(record.get());
        record->simHandle = sim.vpi_register_cb(&ours);
        if (!record->simHandle) {
            return nullptr;
        }
        Record* handle = record.get();
        records_[handle] = std::move(record);
        return reinterpret_cast<vpiHandle>(handle);
    } catch (...) {
        return nullptr;
    }
}

PLI_INT32 CallbackGuard::removeCb(vpiHandle handle) {
    Record* record = find(handle);
    if (!record || record->removed) {
        return 0;
    }
    record->removed = true;
    const SimVpi& sim = simVpi();
    if (!stopped_ && !(record->oneShot && record->fired) && sim.vpi_remove_cb) {
        sim.vpi_remove_cb(record->simHandle);
    }
    settle(record);
    return 1;
}

PLI_INT32 CallbackGuard::freeCb(vpiHandle handle) {
    // The simulator's handle stays with the simulator: a callback whose handle is freed still
    // fires, and freeing a fired one-shot callback would crash it. The record stays while the
    // callback can fire.
    return find(handle) ? 1 : 0;
}

void CallbackGuard::settle(Record* record) {
    if (record->queued > 0 || record->running > 0) {
        return;
    }
    // A record goes once it can no longer fire. The library forgets a fired one-shot callback
    // without freeing it: waiting for a free would keep the record of every wake-up for good.
    bool canFire = !record->removed && !(record->oneShot && record->fired);
    if (!canFire) {
        records_.erase(record);
    }
}

PLI_INT32 CallbackGuard::dispatch(t_cb_data* data) {
    CallbackGuard& guard = instance();
    try {
        Record* record = data ? guard.find(reinterpret_cast<vpiHandle>(data->user_data)) : nullptr;
        if (!record || record->removed || guard.stopped_) {
            return 0;
        }
        if (record->oneShot) {
            record->fired = true;
        }
        if (guard.busy()) {
            guard.waiting_.push_back(record);
            ++record->queued;
            return 0;
        }
        guard.run(record);
        guard.settle(record);
    } catch (...) {
        // The simulator called us: nothing may escape into it.
    }
    return 0;
}

void CallbackGuard::run(Record* record) {
    t_cb_data call{};
    call.reason = record->reason;
    call.cb_rtn = record->routine;
    call.obj = record->object;
    call.time = &record->time;
    call.user_data = record->userData;
    // Still running while leave() runs what waited, so that the record stays.
    ++record->running;
    enter();
    try {
        record->routine(&call);
    } catch (...) {
    }
    leave();
    --record->running;
}

void CallbackGuard::leave() {
    if (--depth_ > 0 || flushing_) {
        return;
    }
    flushing_ = true;
    while (!waiting_.empty()) {
        Record* record = waiting_.front();
        waiting_.pop_front();
        --record->queued;
        if (!record->removed && !stopped_) {
            run(record);
        }
        settle(record);
    }
    flushing_ = false;
}

void CallbackGuard::stop() {
    stopped_ = true;
    waiting_.clear();
    for (auto& entry : records_) {
        entry.second->queued = 0;
    }
}

}  // namespace numeko
