// numekoclient: the foreign initialization function that the simulator calls on loading the
// library, and the order in which the library's state goes at unload.
#include "channel/registry.h"
#include "hdl/host_services.h"
#include "host/link_table.h"
#include "host/load_entry.h"
#include "platform/export.h"

namespace numeko {
namespace {

// Made at the first entry, after every namespace-scope object of the library and after the
// registries, and so destroyed before them: the links go while the registries and hdlApi still
// exist.
struct UnloadOrder {
    UnloadOrder() = default;
    UnloadOrder(const UnloadOrder&) = delete;
    UnloadOrder& operator=(const UnloadOrder&) = delete;
    ~UnloadOrder() { tearDownLibrary(); }
};

}  // namespace
}  // namespace numeko

// Outside the namespace: the simulator finds it by this C name.
NUMEKO_EXPORT void NUMEKO_CDECL numekoclient(void* /*region*/, char* /*parameters*/,
                                             void* /*generics*/, void* /*ports*/) {
    using namespace numeko;
    try {
        // The table first, so that it outlives the teardown that uses it.
        HostServices& host = hostServices();
        // The registries are made on first use; made later than unloadOrder they would be gone
        // before its teardown reaches them.
        openChannelCount();
        static UnloadOrder unloadOrder;
        // A host that filled the table itself (tests, the VPI adapter) keeps its entries.
        if (host.mti_AddCommand == nullptr) {
            loadHostServices();
        }
    } catch (...) {
        return;
    }
    loadEntry();
}
