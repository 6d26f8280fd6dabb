// The load entry over a fake host: the binding chosen from the top region's kind, the commands
// and callbacks registered, and a restart that replaces the binding.
#include "host/load_entry.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "hdl/fli_api.h"
#include "hdl/host_services.h"
#include "hdl/vpi_api.h"
#include "host/link_table.h"

namespace numeko {

namespace {

// What the fake host saw; the FLI entries are plain functions, so the state is file-wide.
struct FakeHost {
    // Kind reported for the region at depth i is kinds[i]; any depth past the end of the vector
    // reports kind 0.
    std::vector<int> kinds;  // kinds of the top region and of each first lower region in turn
    // Each call to mti_PrintFormatted adds its format string here; the arguments are never
    // expanded.
    std::vector<std::string> printed;
    std::vector<std::string> commands;
    // Kept in the same order as commands, so index i of both vectors belongs to the same
    // registration.
    std::vector<FliCommandHandler> handlers;
    // Value returned by mti_IsFirstInit; it starts at 1 so each test begins as a first load, and
    // the restart test sets it to 0.
    int firstInit = 1;
    int keepLoaded = 0;
    int initializeVersion = 0;
    int quitCallbacks = 0;
    int restartCallbacks = 0;
    // Only the most recently registered action is kept; the counters above record how many
    // registrations there were.
    FliCallback quitAction = nullptr;
    FliCallback restartAction = nullptr;
};
// The fake entries are captureless lambdas converted to plain function pointers, so they reach
// this one file-wide instance; SetUp resets it before every test.
FakeHost host;

// A region handle is its depth plus one, so the top region (depth 0) is handle 1 and no handle is
// null; depthOf undoes the mapping.
FliRegionId regionAt(size_t depth) {
    return reinterpret_cast<FliRegionId>(depth + 1);
}
size_t depthOf(FliRegionId region) {
    return reinterpret_cast<size_t>(region) - 1;
}

// Records only the format text and reads none of the variadic arguments, so tests compare
// unexpanded format strings.
void printFormatted(const char* format, ...) {
    host.printed.push_back(format);
}

class LoadEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The real table is saved before it is overwritten, so TearDown can put it back.
        saved_ = hostServices();
        host = FakeHost();
        HostServices& table = hostServices();
        // Starting from a default table leaves every entry not assigned below at its
        // HostServices() default.
        table = HostServices();
        table.mti_initialize_fli = [](int version) { host.initializeVersion = version; };
        table.mti_GetTopRegion = [] { return regionAt(0); };
        table.mti_GetRegionKind = [](FliRegionId region) {
            size_t depth = depthOf(region);
            return depth < host.kinds.size() ? host.kinds[depth] : 0;
        };
        // Always returns the next depth and never null, so how far the descent goes depends only
        // on the kinds the walk reads.
        table.mti_FirstLowerRegion = [](FliRegionId region) {
            return regionAt(depthOf(region) + 1);
        };
        table.mti_PrintFormatted = printFormatted;
        table.mti_IsFirstInit = [] { return host.firstInit; };
        table.mti_KeepLoaded = [] { ++host.keepLoaded; };
        table.mti_AddCommand = [](const char* name, FliCommandHandler handler) {
            host.commands.push_back(name);
            host.handlers.push_back(handler);
        };
        table.mti_AddQuitCB = [](FliCallback action, void*) {
            ++host.quitCallbacks;
            host.quitAction = action;
        };
        table.mti_AddRestartCB = [](FliCallback action, void*) {
            ++host.restartCallbacks;
            host.restartAction = action;
        };
    }
    // Clears the module-wide state a load leaves behind (link table, binding, active flag) and
    // restores the saved services, so no test sees another test's state.
    void TearDown() override {
        linkTable.clear();
        hdlApi.reset();
        simulationActive = false;
        hostServices() = saved_;
    }

  private:
    HostServices saved_;
};

// Each kinds list describes the descent from the top region; the cases expect a 1090 entry to
// defer the choice to the next lower region, and an unlisted kind to give None.
TEST_F(LoadEntryTest, BindingFollowsTheTopRegionKind) {
    struct Case {
        std::vector<int> kinds;
        Binding binding;
    };
    const std::vector<Case> cases = {
        {{1010}, Binding::Vhdl},
        {{1040}, Binding::Vhdl},
        {{20}, Binding::Verilog},
        {{504}, Binding::Verilog},
        {{506}, Binding::Verilog},
        {{1090, 1010}, Binding::Vhdl},
        {{1090, 1090, 20}, Binding::Verilog},
        {{1090, 7}, Binding::None},
        {{7}, Binding::None},
    };
    for (const Case& c : cases) {
        host.kinds = c.kinds;
        // Cleared per case so that each case checks only its own output: a None result must print
        // exactly one message, and any other binding must print nothing.
        host.printed.clear();
        EXPECT_EQ(chooseBinding(), c.binding) << c.kinds.front();
        EXPECT_EQ(host.printed, c.binding == Binding::None
                                    ? std::vector<std::string>{"UNKNOWN REGION/n"}
                                    : std::vector<std::string>{});
    }
}

// A first load initializes the FLI with a fixed version, builds an FliApi binding, marks the
// simulation active, requests staying loaded once, registers four commands in this order, and
// points both the quit and restart callbacks at shutdownLinks.
TEST_F(LoadEntryTest, FirstLoadRegistersTheCommandsInOrder) {
    host.kinds = {1010};
    loadEntry();
    EXPECT_EQ(host.initializeVersion, 8361);
    EXPECT_NE(dynamic_cast<FliApi*>(hdlApi.get()), nullptr);
    EXPECT_TRUE(simulationActive);
    EXPECT_EQ(host.keepLoaded, 1);
    EXPECT_EQ(host.commands,
              (std::vector<std::string>{"numekotb", "nonumekotb", "numekotbeval", "numekocp"}));
    EXPECT_EQ(host.quitCallbacks, 1);
    EXPECT_EQ(host.restartCallbacks, 1);
    EXPECT_EQ(host.quitAction, &shutdownLinks);
    EXPECT_EQ(host.restartAction, &shutdownLinks);
}

TEST_F(LoadEntryTest, UnknownTopLevelLeavesTheLibraryInert) {
    host.kinds = {99};
    loadEntry();
    EXPECT_EQ(hdlApi, nullptr);
    EXPECT_FALSE(simulationActive);
    EXPECT_TRUE(host.commands.empty());
    EXPECT_EQ(host.quitCallbacks, 0);
}

// A second load with firstInit 0 rebuilds the binding for the new top kind (VPI to FLI) but does
// not call KeepLoaded again, so that count stays at 1; it registers the commands and the quit
// callback again, so the totals reach 8 and 2.
TEST_F(LoadEntryTest, RestartReplacesTheBindingAndReactivatesTheCommands) {
    host.kinds = {20};
    loadEntry();
    ASSERT_NE(dynamic_cast<VpiApi*>(hdlApi.get()), nullptr);
    // Called directly with a null argument, as the host would call the registered callback.
    shutdownLinks(nullptr);
    EXPECT_FALSE(simulationActive);

    host.firstInit = 0;
    host.kinds = {1010};
    loadEntry();
    EXPECT_NE(dynamic_cast<FliApi*>(hdlApi.get()), nullptr);
    EXPECT_TRUE(simulationActive);
    EXPECT_EQ(host.keepLoaded, 1);
    EXPECT_EQ(host.commands.size(), 8u);
    EXPECT_EQ(host.quitCallbacks, 2);
}

TEST_F(LoadEntryTest, CommandHandlersNeverLetAFailureEscape) {
    host.kinds = {1010};
    loadEntry();
    // The FLI binding over a host that knows no regions: every command fails inside.
    for (FliCommandHandler handler : host.handlers) {
        // The const_cast only matches the literal to the handler's char* parameter.
        EXPECT_NO_THROW(handler(const_cast<char*>("numekotb /nowhere")));
    }
}

}  // namespace

}  // namespace numeko
