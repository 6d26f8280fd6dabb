// DeferredPuts: the library's value writes on Icarus Verilog, held until the processes that the
// current event woke have run, as a non-blocking assignment would be.
//
// Threads: the simulator's thread only.
#pragma once

#include <string>
#include <vector>

#include "hdl/vpi.h"

namespace numeko {

class DeferredPuts {
  public:
    static DeferredPuts& instance();

    // Holds a copy of the value for object until the time step's read-write phase; a later put
    // to the same object replaces it. False when the value's format cannot be held: the caller
    // puts it at once.
    bool defer(vpiHandle object, const t_vpi_value& value);
    // True when object waits for its put: the handle is then freed after the put.
    bool adoptFree(vpiHandle object);

  private:
    struct Put {
        vpiHandle object = nullptr;
        PLI_INT32 format = 0;
        PLI_INT32 number = 0;  // a scalar or an integer
        std::vector<t_vpi_vecval> words;
        std::string text;
        bool freeAfter = false;
    };
    static PLI_INT32 onReadWrite(t_cb_data* data);
    void flush();

    std::vector<Put> pending_;
    bool armed_ = false;  // a read-write callback is registered
};

}  // namespace numeko
