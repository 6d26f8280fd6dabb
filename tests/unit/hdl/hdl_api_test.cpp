// The shared part of HdlApi and the host services: print's fixed buffer, the Tcl asynchronous
// handler registry, and what happens when the host lacks a function.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_fli.h"
#include "hdl/fli_api.h"
#include "hdl/host_services.h"
#include "platform/symbols.h"
#include "signals/signal_base.h"
#include "support/fake_hdl_api.h"
#include "support/memory_channel.h"

namespace numeko {

namespace {

// The notice that print emits before a cut text. The cases below show the limit: 255 characters
// pass whole, while 256 or more are cut to 255.
const std::string kNotice = "Debug Message buffer was exceeded, Max Size = 256";

// Each test gets a fresh FakeFli and FliApi. The fake keeps every line handed to the host in
// printed, and keeps suspect formats in badFormats.
class PrintTest : public ::testing::Test {
  protected:
    FakeFli fli;
    FliApi api;
};

TEST_F(PrintTest, TextsUpToTheBufferPrintWholeLongerOnesAfterTheNotice) {
    // Each case gives the length of the text and the exact lines the host must receive for it.
    struct Case {
        size_t length;
        std::vector<std::string> printed;
    };
    const std::string long300(300, 'a');
    // Boundary trace: 255 'a's fit and go out as one line. At 256 and at 300 the notice comes
    // first and only the first 255 characters follow. Even the empty text still prints one empty
    // line.
    const Case cases[] = {
        {0, {""}},
        {255, {long300.substr(0, 255)}},
        {256, {kNotice, long300.substr(0, 255)}},
        {300, {kNotice, long300.substr(0, 255)}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so each expectation sees only that case's output.
        fli.printed.clear();
        api.print("%s", long300.substr(0, c.length).c_str());
        EXPECT_EQ(fli.printed, c.printed) << c.length;
    }
    EXPECT_TRUE(fli.badFormats.empty());
}

TEST_F(PrintTest, FormatsArgumentsAndPassesPercentSignsThrough) {
    api.print("NKwarn - %s: %d%%\n", "load", 75);
    // These percent signs sit in the argument, not the format, so they must reach the host
    // literally instead of being expanded a second time.
    api.print("%s", "100% done, %d %s %n stay as they are");
    EXPECT_EQ(fli.printed, (std::vector<std::string>{"NKwarn - load: 75%\n",
                                                     "100% done, %d %s %n stay as they are"}));
    EXPECT_TRUE(fli.badFormats.empty()) << "the text must go out as a \"%s\" argument";
}

TEST_F(PrintTest, OverflowCountsTheFormattedTextNotTheFormat) {
    // 200 plus 55 formatted characters make exactly 255, which still fits. The limit applies to
    // the formatted result, not the short format string.
    api.print("%s%s", std::string(200, 'x').c_str(), std::string(55, 'y').c_str());
    EXPECT_EQ(fli.printed,
              (std::vector<std::string>{std::string(200, 'x') + std::string(55, 'y')}));
    fli.printed.clear();
    // A five-character format expands to 300 characters: 299 spaces and then '1'. So the notice
    // appears and only the first 255 spaces survive.
    api.print("%300d", 1);
    ASSERT_EQ(fli.printed.size(), 2u);
    EXPECT_EQ(fli.printed[0], kNotice);
    EXPECT_EQ(fli.printed[1], std::string(255, ' '));
}

// ---- Tcl asynchronous handlers -----------------------------------------------------------------

struct Counter {
    // Number of times run has been called with this object.
    int runs = 0;
    static void run(void* object) { ++static_cast<Counter*>(object)->runs; }
    // Throws instead of counting, to show that an exception inside a handler is stopped by the
    // registry.
    static void fail(void*) { throw std::runtime_error("handler failed"); }
};

class AsyncRegistryTest : public ::testing::Test {
  protected:
    // Clears the host table and lets the fake async host install itself. It serves once and resets
    // the counts to drop leftovers from earlier tests. liveBefore records the handlers still
    // alive, so tests compare differences, not absolute counts.
    void SetUp() override {
        hostServices() = HostServices{};
        host.install();
        host.serve();
        host.resetCounts();
        liveBefore = host.liveHandlers();
    }
    // Leaves an empty table so that later tests do not reach the fake host.
    void TearDown() override { hostServices() = HostServices{}; }

    // The fake host is a process-wide instance whose state outlives each test, hence the baseline
    // below.
    FakeAsyncHost& host = FakeAsyncHost::instance();
    size_t liveBefore = 0;
};

TEST_F(AsyncRegistryTest, MarkedHandlerRunsOnceWithItsObject) {
    FliApi api;
    Counter counter;
    AsyncToken token = api.registerAsync(&counter, &Counter::run);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(host.liveHandlers(), liveBefore + 1);
    EXPECT_EQ(host.serve(), 0u) << "nothing runs before a mark";
    // A second mark before a serve adds nothing: the marks coalesce into one run, and serving
    // clears the mark so the next serve runs nothing.
    api.markAsync(token);
    api.markAsync(token);
    EXPECT_EQ(host.serve(), 1u);
    EXPECT_EQ(counter.runs, 1);
    EXPECT_EQ(host.serve(), 0u);
}

TEST_F(AsyncRegistryTest, MarkFromAnotherThreadIsServedOnThisOne) {
    FliApi api;
    Counter counter;
    AsyncToken token = api.registerAsync(&counter, &Counter::run);
    // The mark comes from another thread. waitForMark blocks for up to five seconds until the host
    // sees it, and the handler runs only when serve is called here.
    std::thread marker([&] { api.markAsync(token); });
    marker.join();
    ASSERT_TRUE(host.waitForMark(std::chrono::seconds(5)));
    host.serve();
    EXPECT_EQ(counter.runs, 1);
}

TEST_F(AsyncRegistryTest, UnregisteredHandlerIsDeletedAndNeverRuns) {
    FliApi api;
    Counter counter;
    AsyncToken token = api.registerAsync(&counter, &Counter::run);
    api.markAsync(token);
    // Unregistering after a mark deletes the handler and also drops its pending mark.
    api.unregisterAsync(token);
    EXPECT_EQ(host.liveHandlers(), liveBefore);
    EXPECT_EQ(host.serve(), 0u);
    EXPECT_EQ(counter.runs, 0);
    api.unregisterAsync(token);  // twice: nothing left to delete
    int unknown = 0;
    // A pointer that registerAsync never returned must be ignored and delete nothing.
    api.unregisterAsync(&unknown);
    EXPECT_EQ(host.liveHandlers(), liveBefore);
}

TEST_F(AsyncRegistryTest, DestroyingTheApiDeletesEveryHandlerLeft) {
    Counter counter;
    {
        FliApi api;
        for (int i = 0; i < 3; ++i) {
            // Three live handlers on one api. Leaving the scope destroys the api, which must
            // delete all three.
            ASSERT_NE(api.registerAsync(&counter, &Counter::run), nullptr);
        }
        EXPECT_EQ(host.liveHandlers(), liveBefore + 3);
    }
    EXPECT_EQ(host.liveHandlers(), liveBefore);
}

TEST_F(AsyncRegistryTest, AFailingHandlerDoesNotEscapeIntoTheEventLoop) {
    FliApi api;
    Counter counter;
    AsyncToken failing = api.registerAsync(&counter, &Counter::fail);
    AsyncToken counting = api.registerAsync(&counter, &Counter::run);
    api.markAsync(failing);
    api.markAsync(counting);
    // The throwing handler's exception must stay inside the registry, and the other marked handler
    // still runs, so runs ends at 1.
    EXPECT_NO_THROW(host.serve());
    EXPECT_EQ(counter.runs, 1);
}

TEST_F(AsyncRegistryTest, NothingIsRegisteredWithoutACallbackOrWithoutTcl) {
    FliApi api;
    Counter counter;
    // A null callback is refused before anything is created on the host.
    EXPECT_EQ(api.registerAsync(&counter, nullptr), nullptr);
    EXPECT_EQ(host.liveHandlers(), liveBefore);

    // Emptying the table mid-test removes Tcl, so registration yields a null token. Marking and
    // unregistering that null token must then be harmless.
    hostServices() = HostServices{};
    AsyncToken token = api.registerAsync(&counter, &Counter::run);
    EXPECT_EQ(token, nullptr);
    api.markAsync(token);
    api.unregisterAsync(token);
    EXPECT_EQ(counter.runs, 0);
}

// ---- Missing host functions --------------------------------------------------------------------

class MissingHostFunctions : public ::testing::Test {
  protected:
    // Every host function pointer starts empty, so each FliApi call below has nothing to forward
    // to.
    void SetUp() override { hostServices() = HostServices{}; }
    void TearDown() override {
        hdlApi.reset();
        hostServices() = HostServices{};
    }
};

// Stands in for a port value object whose binding calls must all be no-ops.
class InertPort : public signalBaseC {
  public:
    // Passes dimensions {2} and allocates a one-element value, so the binding calls below have a
    // value buffer to work on.
    InertPort(SignalHandle signal, HdlChannel& channel)
        : signalBaseC(kKindStdLogic, signal, channel, {2}) {
        allocateValue(1);
    }
    void declarePort(uint32_t) override {}
    void sendValue() override {}
    void receiveValue() override {}
};

TEST_F(MissingHostFunctions, EveryOperationAnswersNothingAndDoesNothing) {
    FliApi* api = new FliApi;
    // hdlApi takes ownership, and api stays a raw pointer for the calls.
    hdlApi.reset(api);
    int object = 0;  // never looked into: every host function is missing
    void* some = &object;
    MemoryChannel channel;

    // Each query must return its empty answer: null, an empty string, zero, kDirNone or false.
    EXPECT_EQ(api->findRegion("/top"), nullptr);
    EXPECT_EQ(api->findSignal("/top/s"), nullptr);
    EXPECT_FALSE(api->isScalarLogic(some));
    EXPECT_EQ(api->regionName(some), "");
    EXPECT_EQ(api->regionFullName(some), "");
    EXPECT_EQ(api->signalName(some), "");
    EXPECT_EQ(api->signalFullName(some), "");
    // With no host print function, print must simply discard the text.
    api->print("text %d\n", 1);
    EXPECT_EQ(api->firstSignal(some), nullptr);
    EXPECT_EQ(api->nextSignal(), nullptr);
    EXPECT_EQ(api->signalDirection(some), kDirNone);
    EXPECT_EQ(api->now(), 0);
    EXPECT_EQ(api->createProcess([](void*) {}, nullptr), nullptr);
    api->sensitize(some, some);
    api->scheduleWakeup(some, 5);
    api->desensitize(some);
    api->cancelWakeup(some);
    EXPECT_EQ(api->signalValue(some), 0);
    EXPECT_EQ(api->elementType(some), nullptr);
    EXPECT_TRUE(api->enumLiterals(some).empty());
    EXPECT_EQ(api->typeLeft(some), 0);
    EXPECT_EQ(api->typeLength(some), 0);
    EXPECT_EQ(api->createPortValue(some, channel), nullptr);
    // createEdgeWatcher fails here, so the watcher's signal is set by hand before detectEdge,
    // which must still answer 0.
    EdgeWatcher watcher;
    EXPECT_FALSE(api->createEdgeWatcher(some, watcher));
    watcher.signal = some;
    EXPECT_EQ(api->detectEdge(watcher), 0);
    EXPECT_EQ(api->resolutionLimit(), 0);
    api->registerQuitRestart([](void*) {});
    api->executeCommand("run 1");
    {
        // The port lives only for these three calls. Its overrides keep signalBaseC from touching
        // the channel.
        InertPort port(some, channel);
        api->readValue(port);
        api->writeScalar(port);
        api->writeVector(port);
    }
}

TEST_F(MissingHostFunctions, HostCallForwardsWhenPresentAndAnswersZeroWhenNot) {
    int type = 0;
    FliTypeId id = reinterpret_cast<FliTypeId>(&type);
    // With mti_TickLength unset, hostCall returns the zero of the return type. That is 0 here, and
    // nullptr in the last check for a pointer result.
    EXPECT_EQ(hostCall(&HostServices::mti_TickLength, id), 0);
    // Once set, the call forwards its argument. type is 2 when the call happens, so the lambda
    // reads 2 and adds 40, giving 42.
    hostServices().mti_TickLength = [](FliTypeId t) { return *reinterpret_cast<int*>(t) + 40; };
    type = 2;
    EXPECT_EQ(hostCall(&HostServices::mti_TickLength, id), 42);
    EXPECT_EQ(hostCall(&HostServices::mti_GetSignalType, nullptr), nullptr);
}

TEST_F(MissingHostFunctions, LookupFindsWhatTheProcessExportsAndNothingElse) {
    // A null name and an unknown name both give null, while malloc, which the C library exports
    // into every test process, is found.
    EXPECT_EQ(platform::findHostFunction(nullptr), nullptr);
    EXPECT_EQ(platform::findHostFunction("numeko_no_such_function_anywhere"), nullptr);
    EXPECT_NE(platform::findHostFunction("malloc"), nullptr);
    // A test program is no simulator: the table comes back empty, and stays safe to use.
    loadHostServices();
    EXPECT_EQ(hostServices().mti_initialize_fli, nullptr);
    EXPECT_EQ(hostServices().mti_PrintFormatted, nullptr);
    EXPECT_EQ(hostServices().Tcl_AsyncCreate, nullptr);
    // The empty table still lets FliApi print without failing, and registerAsync returns null.
    FliApi api;
    api.print("%s", "nowhere to go");
    EXPECT_EQ(api.registerAsync(&api, [](void*) {}), nullptr);
}

}  // namespace

}  // namespace numeko
