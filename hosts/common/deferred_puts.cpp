// DeferredPuts: copies of the library's writes, put in the read-write phase of their time step.
#include "deferred_puts.h"

#include "callback_guard.h"
#include "sim_vpi.h"

namespace numeko {

DeferredPuts& DeferredPuts::instance() {
    // Never destroyed: the callback may still fire during the simulator's own exit.
    static DeferredPuts* puts = new DeferredPuts;
    return *puts;
}

bool DeferredPuts::defer(vpiHandle object, const t_vpi_value& value) {
    const SimVpi& sim = simVpi();
    Put put;
    put.object = object;
    put.format = value.format;
    switch (value.format) {
        case vpiScalarVal:
            put.number = value.value.scalar;
            break;
        case vpiIntVal:
            put.number = value.value.integer;
            break;
        case vpiBinStrVal:
        case vpiStringVal:
            if (!value.value.str) {
                return false;
            }
            put.text = value.value.str;
            break;
        case vpiVectorVal: {
            const PLI_INT32 size = sim.vpi_get(vpiSize, object);
            if (!value.value.vector || size < 1) {
                return false;
            }
            put.words.assign(value.value.vector, value.value.vector + (size - 1) / 32 + 1);
            break;
        }
        default:
            return false;
    }
    if (!armed_) {
        // At the current time, once the processes that are due have run and their non-blocking
        // assignments have been made.
        t_vpi_time time{};
        time.type = vpiSimTime;
        t_cb_data data{};
        data.reason = cbReadWriteSynch;
        data.cb_rtn = &DeferredPuts::onReadWrite;
        data.time = &time;
        if (!sim.vpi_register_cb(&data)) {
            return false;
        }
        armed_ = true;
    }
    for (Put& waiting : pending_) {
        if (waiting.object == object) {
            put.freeAfter = waiting.freeAfter;
            waiting = std::move(put);
            return true;
        }
    }
    pending_.push_back(std::move(put));
    return true;
}

bool DeferredPuts::adoptFree(vpiHandle object) {
    for (Put& waiting : pending_) {
        if (waiting.object == object) {
            waiting.freeAfter = true;
            return true;
        }
    }
    return false;
}

void DeferredPuts::flush() {
    std::vector<Put> puts;
    puts.swap(pending_);
    // Writes made by what these puts wake go to the next read-write phase.
    armed_ = false;
    if (CallbackGuard::instance().stopped()) {
        return;  // the simulation is over
    }
    const SimVpi& sim = simVpi();
    // The simulator runs value-change callbacks inside each put: the library's wait until every
    // value is in place.
    BusyScope busy;
    for (Put& put : puts) {
        t_vpi_value value{};
        value.format = put.format;
        switch (put.format) {
            case vpiScalarVal:
                value.value.scalar = put.number;
                break;
            case vpiIntVal:
                value.value.integer = put.number;
                break;
            case vpiVectorVal:
                value.value.vector = put.words.data();
                break;
            default:
                value.value.str = &put.text[0];
                break;
        }
        sim.vpi_put_value(put.object, &value, nullptr, vpiNoDelay);
        if (put.freeAfter) {
            sim.vpi_free_object(put.object);
        }
    }
}

PLI_INT32 DeferredPuts::onReadWrite(t_cb_data*) {
    try {
        instance().flush();
    } catch (...) {
        // The simulator called us: nothing may escape into it.
    }
    return 0;
}

}  // namespace numeko
