// VpiApi over a fake VPI: lookups and their wrong-kind texts, port enumeration and directions,
// value packing both ways, processes made of callbacks, edges, time and error echoes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_vpi.h"
#include "hdl/vpi_api.h"
#include "signals/signal_verilog_logic.h"
#include "support/memory_channel.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture that gives each test a fake simulator with module top, its child top.dut, four dut
// signals and three dut ports, plus a fresh VpiApi. Signal handles passed to the API are the fake
// objects' own addresses.
class VpiApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        top = fake.addModule("top");
        dut = fake.addModule("top.dut");
        // Declared in another order than the port list, to show that the list decides.
        q = fake.addSignal(dut, "q", vpiReg, 8);
        clk = fake.addSignal(dut, "clk", vpiNet, 1);
        // At 40 bits, bus needs two 32-bit aval/bval words, so reads and writes of it cross a word
        // boundary.
        bus = fake.addSignal(dut, "bus", vpiNet, 40);
        // inner has no port of its name, so it is the dut signal whose direction is none.
        inner = fake.addSignal(dut, "inner", vpiNet, 2);
        fake.addPort(dut, "clk", vpiInput);
        fake.addPort(dut, "q", vpiOutput);
        fake.addPort(dut, "bus", vpiInout);
        // hdlApi owns the instance; api is a typed, non-owning pointer used to reach VpiApi's own
        // members.
        hdlApi = std::make_unique<VpiApi>();
        api = static_cast<VpiApi*>(hdlApi.get());
    }
    // Destroys the VpiApi before the fixture's members, so the fake it calls into still exists
    // while it is torn down.
    void TearDown() override { hdlApi.reset(); }

    // Makes the port value object that readValue and writeVector work on, bound to the fixture's
    // channel; its buffer holds one byte per bit.
    std::unique_ptr<signalBaseC> portOf(FakeVpi::Object* signal) {
        return api->createPortValue(reinterpret_cast<SignalHandle>(signal), channel);
    }
    static SignalHandle h(FakeVpi::Object* object) {
        return reinterpret_cast<SignalHandle>(object);
    }

    FakeVpi fake;
    MemoryChannel channel{64};
    VpiApi* api = nullptr;
    FakeVpi::Object *top, *dut, *q, *clk, *bus, *inner;
};

TEST_F(VpiApiTest, LookupsAcceptOnlyTheirKindAndNameTheRest) {
    struct Case {
        const char* path;
        bool region;
        bool found;
        const char* printed;
    };
    // A miss prints nothing. Only an object of the wrong kind prints, and the printed text is
    // compared byte for byte.
    const Case cases[] = {
        {"top.dut", true, true, ""},
        {"top.dut.clk", true, false, "top.dut.clkis not a module\n"},
        {"top.nothing", true, false, ""},
        {"top.dut.clk", false, true, ""},
        {"top.dut.q", false, true, ""},
        {"top.dut", false, false, "top.dutis not a net nor a reg\n"},
        {"top.dut.none", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.region ? " as region" : " as signal"));
        // Cleared for each case, so each expectation sees only that lookup's output.
        fake.transcript.clear();
        void* found = c.region ? api->findRegion(c.path) : api->findSignal(c.path);
        EXPECT_EQ(found != nullptr, c.found);
        EXPECT_EQ(fake.transcript, c.printed);
    }
    // The objects of the wrong kind were given back.
    EXPECT_EQ(clk->frees, 1);
    // One free each: the successful lookups of the same objects hand the handle to the caller
    // instead of freeing it.
    EXPECT_EQ(dut->frees, 1);
}

TEST_F(VpiApiTest, NamesComeFromTheSimulatorAndAreCopied) {
    // The region name is the last segment of the path; the full name is the whole dotted path.
    EXPECT_EQ(api->regionName(h(dut)), "dut");
    EXPECT_EQ(api->regionFullName(h(dut)), "top.dut");
    std::string name = api->signalName(h(clk));
    std::string full = api->signalFullName(h(q));
    // The simulator's buffer is shared; the first text must survive the second call.
    EXPECT_EQ(name, "clk");
    EXPECT_EQ(full, "top.dut.q");
}

TEST_F(VpiApiTest, PortsAreEnumeratedInPortListOrder) {
    std::vector<void*> seen;
    // nextSignal takes no argument, so the enumeration that firstSignal starts is held inside the
    // API.
    for (SignalHandle s = api->firstSignal(h(dut)); s; s = api->nextSignal()) {
        seen.push_back(s);
    }
    // The order is that of addPort (clk, q, bus), not that of addSignal, where q came first.
    EXPECT_EQ(seen, (std::vector<void*>{h(clk), h(q), h(bus)}));
    EXPECT_EQ(api->nextSignal(), nullptr);
    // A spent iterator belongs to the simulator; the port handles were given back.
    EXPECT_EQ(fake.iteratorFreesAfterEnd, 0);
    // Each port handle that was scanned is given back exactly once.
    for (FakeVpi::Object* port : dut->ports) {
        EXPECT_EQ(port->frees, 1);
    }
    EXPECT_EQ(api->firstSignal(h(top)), nullptr);  // no ports
}

// A port made of an expression has no net or reg of its name: it is named and left out, and the
// ports after it are still enumerated.
TEST_F(VpiApiTest, PortWithoutNetOrRegIsSkippedWithAWarning) {
    FakeVpi::Object* other = fake.addModule("top.other");
    FakeVpi::Object* a = fake.addSignal(other, "a", vpiNet, 1);
    FakeVpi::Object* b = fake.addSignal(other, "b", vpiNet, 1);
    fake.addPort(other, "a", vpiInput);
    fake.addPort(other, "ghost", vpiInput);
    fake.addPort(other, "", vpiInput);
    fake.addPort(other, "b", vpiInput);
    fake.addPort(other, "ghost2", vpiOutput);
    // firstSignal stops at the first usable port, so no warning has been printed yet for the ports
    // behind it.
    EXPECT_EQ(api->firstSignal(h(other)), h(a));
    EXPECT_EQ(fake.transcript, "");
    // The warnings for ghost and for the empty name come out while nextSignal scans past them to
    // reach b.
    EXPECT_EQ(api->nextSignal(), h(b));
    // ghost2 is the last port, so it is warned about and the scan ends with null.
    EXPECT_EQ(api->nextSignal(), nullptr);
    // A further call after the end prints nothing more: the transcript holds exactly three
    // warnings.
    EXPECT_EQ(api->nextSignal(), nullptr);
    EXPECT_EQ(fake.transcript,
              "NKWarn - Port 'ghost' is an unsupported type. It will be ignored\n"
              "NKWarn - Port '' is an unsupported type. It will be ignored\n"
              "NKWarn - Port 'ghost2' is an unsupported type. It will be ignored\n");
    EXPECT_EQ(fake.iteratorFreesAfterEnd, 0);
    for (FakeVpi::Object* port : other->ports) {
        EXPECT_EQ(port->frees, 1);
    }
}

TEST_F(VpiApiTest, ScanErrorIsEchoedAndEndsTheEnumeration) {
    ASSERT_EQ(api->firstSignal(h(dut)), h(clk));
    // The next simulator call reports this error; here that call is the scan for the port after
    // clk.
    fake.failNext("scan went wrong");
    EXPECT_EQ(api->nextSignal(), nullptr);
    EXPECT_EQ(fake.transcript, "  scan went wrong\n");
    // After the error the enumeration stays ended.
    EXPECT_EQ(api->nextSignal(), nullptr);
}

TEST_F(VpiApiTest, DirectionFollowsThePortOfTheSameName) {
    // lonely sits in top, which has no ports, so no port can give it a direction.
    FakeVpi::Object* lonely = fake.addSignal(top, "lonely", vpiReg, 1);  // module without ports
    struct Case {
        FakeVpi::Object* signal;
        int32_t direction;
    };
    const Case cases[] = {
        {clk, kDirIn}, {q, kDirOut}, {bus, kDirInout}, {inner, kDirNone}, {lonely, kDirNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal->fullName);
        // The direction comes from the port in the signal's module whose name matches the signal;
        // a signal without such a port gets kDirNone.
        EXPECT_EQ(api->signalDirection(h(c.signal)), c.direction);
    }
    EXPECT_EQ(api->signalDirection(nullptr), kDirNone);
    EXPECT_EQ(fake.iteratorFreesAfterEnd, 0);
}

TEST_F(VpiApiTest, EverySimulatorErrorIsEchoedAndTheCallGoesOn) {
    fake.failNext("size unknown");
    // The size query reports an error, yet the call still answers true for the one-bit clk: the
    // error is only printed.
    EXPECT_TRUE(api->isScalarLogic(h(clk)));
    EXPECT_EQ(fake.transcript, "  size unknown\n");
    fake.transcript.clear();
    fake.failNext("no such object");
    EXPECT_EQ(api->findSignal("top.none"), nullptr);
    EXPECT_EQ(fake.transcript, "  no such object\n");
}

TEST_F(VpiApiTest, ScalarLogicIsExactlyOneBit) {
    EXPECT_TRUE(api->isScalarLogic(h(clk)));
    // inner has 2 bits and q has 8, so neither counts as scalar.
    EXPECT_FALSE(api->isScalarLogic(h(inner)));
    EXPECT_FALSE(api->isScalarLogic(h(q)));
    EdgeWatcher watcher;
    // A multi-bit signal is refused; on success the watcher records the signal it watches.
    EXPECT_FALSE(api->createEdgeWatcher(h(inner), watcher));
    ASSERT_TRUE(api->createEdgeWatcher(h(clk), watcher));
    EXPECT_EQ(watcher.signal, h(clk));
}

TEST_F(VpiApiTest, ReadValueUnpacksAvalBvalMostSignificantFirst) {
    struct Case {
        FakeVpi::Object* signal;
        std::string bits;
        Bytes expected;
    };
    // One byte per bit, with index 0 holding the most significant bit, bit 39. As the q case
    // shows, 0 and 1 are logic values, 2 is z and 3 is x.
    Bytes forty(40, 0);
    forty[40 - 1 - 32] = 1;  // bit 32: bit 0 of the second pair
    forty[0] = 3;            // bit 39
    forty[39] = 2;           // bit 0
    // The bus string has 7 + 1 + 31 + 1 = 40 characters, read most significant first, so its "1"
    // lands on bit 32 and its "z" on bit 0.
    const Case cases[] = {
        {q, "1010zzxx", {1, 0, 1, 0, 2, 2, 3, 3}},
        {clk, "1", {1}},
        {clk, "z", {2}},
        {bus,
         "x000000"
         "1" +
             std::string(31, '0') + "z",
         forty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        fake.setBits(c.signal, c.bits);
        auto port = portOf(c.signal);
        ASSERT_TRUE(port);
        api->readValue(*port);
        // valueBytes equals the width in bits, for example 8 for q.
        EXPECT_EQ(Bytes(port->valueBuffer(), port->valueBuffer() + port->valueBytes()), c.expected);
    }
}

TEST_F(VpiApiTest, WriteVectorPacksEveryByteAndDrivesWithoutDelay) {
    FakeVpi::Object* four = fake.addSignal(dut, "four", vpiReg, 4);
    struct Case {
        FakeVpi::Object* signal;
        Bytes bytes;
        std::string bits;
    };
    Bytes forty(40, 0);
    forty[40 - 1 - 32] = 1;
    forty[39] = 2;
    // Bytes go in with the same code that readValue gives out (0, 1, 2 for z, 3 for x), first byte
    // the most significant bit.
    const Case cases[] = {
        {four, {0, 1, 2, 3}, "01zx"},
        {four, {7, 255, 1, 0}, "xx10"},  // anything but 0, 1, 2 drives X
        {clk, {1}, "1"},
        {bus, forty,
         "0000000"
         "1" +
             std::string(31, '0') + "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // Every bit starts as x, so any bit the write leaves untouched would read back as x.
        fake.setBits(c.signal, std::string(size_t(c.signal->size), 'x'));
        auto port = portOf(c.signal);
        ASSERT_TRUE(port);
        std::copy(c.bytes.begin(), c.bytes.end(), port->valueBuffer());
        fake.puts.clear();
        api->writeVector(*port);
        EXPECT_EQ(fake.bits(c.signal), c.bits);
        ASSERT_EQ(fake.puts.size(), 1u);
        // The value is driven at once, with no scheduled delay.
        EXPECT_EQ(fake.puts[0].flags, vpiNoDelay);
        // One word per started group of 32 bits: 4 bits give (4 - 1) / 32 + 1 = 1 word, and 40
        // bits give (40 - 1) / 32 + 1 = 2 words.
        EXPECT_EQ(fake.puts[0].words.size(), size_t((c.signal->size - 1) / 32 + 1));
    }
    // A second write starts from a clean vector: no bit of the first survives.
    auto port = portOf(four);
    std::fill(port->valueBuffer(), port->valueBuffer() + 4, 3);
    api->writeVector(*port);
    // An x is an aval bit and a bval bit both set. If those bits were carried into the second
    // vector, the 0 bytes would read back as x rather than 0.
    std::fill(port->valueBuffer(), port->valueBuffer() + 4, 0);
    api->writeVector(*port);
    EXPECT_EQ(fake.bits(four), "0000");
}

TEST_F(VpiApiTest, SensitiveProcessRunsOnEveryChangeUntilDesensitized) {
    int runs = 0;
    ProcessHandle process =
        api->createProcess([](void* data) { ++*static_cast<int*>(data); }, &runs);
    ASSERT_TRUE(process);
    for (FakeVpi::Object* signal : {clk, q, inner}) {
        // Each sensitize registers one value-change callback on that signal.
        api->sensitize(process, h(signal));
    }
    auto changes = fake.live(cbValueChange);
    ASSERT_EQ(changes.size(), 3u);
    for (FakeVpi::Callback* callback : changes) {
        // The callback asks for neither time nor value, so the simulator need not supply them.
        EXPECT_EQ(callback->time.type, vpiSuppressTime);
        EXPECT_EQ(callback->valueFormat, vpiSuppressVal);
        fake.fire(callback);
    }
    // The callback's object is the signal handle itself, here q, the second signal sensitized.
    EXPECT_EQ(changes[1]->data.obj, reinterpret_cast<vpiHandle>(q));
    EXPECT_EQ(runs, 3);
    // desensitize removes all three of the process's value-change callbacks at once.
    api->desensitize(process);
    EXPECT_TRUE(fake.live(cbValueChange).empty());
}

TEST_F(VpiApiTest, WakeupIsOneAfterDelayCallbackAtATime) {
    int runs = 0;
    ProcessHandle process =
        api->createProcess([](void* data) { ++*static_cast<int*>(data); }, &runs);
    // The 64-bit delay 2^32 + 5 is split into a high word of 1 and a low word of 5.
    api->scheduleWakeup(process, (int64_t(1) << 32) + 5);
    auto delays = fake.live(cbAfterDelay);
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_EQ(delays[0]->time.type, vpiSimTime);
    EXPECT_EQ(delays[0]->time.high, 1u);
    EXPECT_EQ(delays[0]->time.low, 5u);
    EXPECT_EQ(delays[0]->data.obj, nullptr);
    fake.fire(delays[0]);
    EXPECT_EQ(runs, 1);
    api->wakeupDone(process);
    // A second wakeupDone for the same fired callback also leaves its handle alone.
    api->wakeupDone(process);
    // A fired one-shot callback is the simulator's: its handle is neither freed nor removed.
    EXPECT_EQ(delays[0]->frees, 0);
    EXPECT_FALSE(delays[0]->removed);

    api->scheduleWakeup(process, 0);
    // The fake keeps fired callbacks in callbacks(), so the new zero-delay wake-up is the second
    // entry.
    FakeVpi::Callback* pending = fake.callbacks().size() == 2
                                     ? const_cast<FakeVpi::Callback*>(&fake.callbacks().back())
                                     : nullptr;
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->time.low, 0u);
    api->cancelWakeup(process);
    EXPECT_TRUE(pending->removed);
    // cancelWakeup accepts a null process.
    api->cancelWakeup(nullptr);
}

// A time base as a link runs it: each wake-up says it is done and schedules the next one. Hosts
// that invalidate fired one-shot callbacks crash on any free or removal of such a handle, so only
// a pending wake-up may be removed (which frees it), and never one that has fired.
TEST_F(VpiApiTest, FiredWakeupHandlesAreNeverFreedOnlyPendingOnesRemoved) {
    // Stands in for a link's time base: the callback gets this struct as its data and reaches the
    // API and its own process through it.
    struct TimeBase {
        VpiApi* api;
        ProcessHandle process = nullptr;
        bool endInsideWakeup = false;
    };
    struct Case {
        const char* name;
        int wakeups;
        bool endInsideWakeup;  // the link ends during its own wake-up (nonumekotb from the server)
    };
    const Case cases[] = {
        {"ended with a wake-up pending", 3, false},
        {"ended inside its own wake-up", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake keeps every callback ever made, so only those created in this case, from before
        // onward, are checked.
        const size_t before = fake.callbacks().size();
        TimeBase base{api};
        base.process = api->createProcess(
            [](void* data) {
                auto* b = static_cast<TimeBase*>(data);
                // The fired wake-up is marked done first, so the schedule or cancel that follows
                // does not treat it as pending.
                b->api->wakeupDone(b->process);
                if (b->endInsideWakeup) {
                    // No wake-up is pending now: the only one has just fired and been marked done.
                    b->api->cancelWakeup(b->process);
                    return;
                }
                b->api->scheduleWakeup(b->process, 10);
            },
            &base);
        api->scheduleWakeup(base.process, 0);
        for (int i = 0; i < c.wakeups; ++i) {
            base.endInsideWakeup = c.endInsideWakeup && i + 1 == c.wakeups;
            auto pending = fake.live(cbAfterDelay);
            // Each wake-up has replaced itself with exactly one new pending callback.
            ASSERT_EQ(pending.size(), 1u);
            fake.fire(pending[0]);
        }
        // In the first case, the wake-up scheduled by the last firing is still pending and is
        // cancelled here.
        if (!c.endInsideWakeup) {
            api->cancelWakeup(base.process);
        }
        EXPECT_TRUE(fake.live(cbAfterDelay).empty());
        int fired = 0;
        // The first case gives three fired callbacks and one removed; the second gives two fired
        // and none removed, since its last wake-up scheduled nothing. None is freed.
        for (size_t i = before; i < fake.callbacks().size(); ++i) {
            const FakeVpi::Callback& callback = fake.callbacks()[i];
            EXPECT_EQ(callback.frees, 0) << "callback " << i - before;
            if (callback.fired) {
                ++fired;
                EXPECT_FALSE(callback.removed) << "callback " << i - before;
            } else {
                EXPECT_TRUE(callback.removed) << "callback " << i - before;
            }
        }
        EXPECT_EQ(fired, c.wakeups);
    }
}

TEST_F(VpiApiTest, NewWakeupReplacesAPendingOneInsteadOfAddingToIt) {
    int runs = 0;
    ProcessHandle process =
        api->createProcess([](void* data) { ++*static_cast<int*>(data); }, &runs);
    api->scheduleWakeup(process, 50);
    auto first = fake.live(cbAfterDelay);
    ASSERT_EQ(first.size(), 1u);
    api->scheduleWakeup(process, 20);
    // Only freed, the first would still fire and call the link a second time.
    EXPECT_TRUE(first[0]->removed);
    EXPECT_EQ(first[0]->frees, 0);
    auto live = fake.live(cbAfterDelay);
    ASSERT_EQ(live.size(), 1u);
    // The survivor is the later request of 20, not the first one of 50.
    EXPECT_EQ(live[0]->time.low, 20u);
    api->cancelWakeup(process);
    EXPECT_TRUE(fake.live(cbAfterDelay).empty());
}

TEST_F(VpiApiTest, EdgesAreOnlyCleanZeroOneChanges) {
    struct Case {
        const char* name;
        std::string values;  // one character per look, the first right after creation
        std::vector<int> edges;
    };
    const Case cases[] = {
        {"rising", "01", {0, 1}},
        {"falling", "10", {0, -1}},
        {"first look never counts", "1", {0}},
        {"through x", "0x1", {0, 0, 0}},
        {"through z", "1z0", {0, 0, 0}},
        {"x then clean edges", "x0101", {0, 0, 1, -1, 1}},
        {"unchanged", "0011", {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The signal holds the first value before the watcher is made, so the watcher starts from
        // that value.
        fake.setBits(clk, c.values.substr(0, 1));
        EdgeWatcher watcher;
        ASSERT_TRUE(api->createEdgeWatcher(h(clk), watcher));
        std::vector<int> edges;
        // For "x0101": the first look gives 0, x to 0 gives 0, 0 to 1 gives 1, 1 to 0 gives -1,
        // and 0 to 1 gives 1.
        for (char value : c.values) {
            fake.setBits(clk, std::string(1, value));
            // detectEdge returns 1 for a clean 0-to-1 change, -1 for 1-to-0 and 0 otherwise,
            // including any change into or out of x or z.
            edges.push_back(api->detectEdge(watcher));
        }
        EXPECT_EQ(edges, c.edges);
    }
}

TEST_F(VpiApiTest, TimeAndResolutionComeFromTheSimulator) {
    fake.simTime = (uint64_t(3) << 32) + 7;
    EXPECT_EQ(api->now(), (int64_t(3) << 32) + 7);
    fake.precision = -9;
    EXPECT_EQ(api->resolutionLimit(), -9);
    // Neither query asks the simulator for a property of a null handle.
    EXPECT_EQ(fake.nullPropertyGets, 0);
}

TEST_F(VpiApiTest, VhdlOnlyOperationsAreEmpty) {
    TypeHandle type = api->elementType(h(q));
    EXPECT_EQ(type, nullptr);
    EXPECT_TRUE(api->enumLiterals(type).empty());
    EXPECT_EQ(api->typeLeft(type), 0);
    EXPECT_EQ(api->typeRight(type), 0);
    EXPECT_EQ(api->typeLow(type), 0);
    EXPECT_EQ(api->typeHigh(type), 0);
    EXPECT_EQ(api->typeLength(type), 0);
    EXPECT_EQ(api->signalValue(h(clk)), 0);
}

TEST_F(VpiApiTest, PrintGoesOutAsTextNotAsFormat) {
    // The text itself contains %d; it is printed as it stands, not read again as a format.
    api->print("%s", "100%d done\n");
    EXPECT_EQ(fake.transcript, "100%d done\n");
    fake.transcript.clear();
    // 300 characters exceed the 256-byte buffer: a notice is printed and the text is cut to 255
    // characters, which leaves one byte for the terminator.
    api->print("%s", std::string(300, 'a').c_str());
    EXPECT_EQ(fake.transcript,
              "Debug Message buffer was exceeded, Max Size = 256" + std::string(255, 'a'));
}

// Every port with bits is carried, whatever its kind; a real has no bits and is refused.
TEST_F(VpiApiTest, PortValuesAreMadeForEveryKindWithBits) {
    struct Case {
        PLI_INT32 type;
        PLI_INT32 size;
        bool made;
    };
    const Case cases[] = {
        {vpiNet, 1, true},      {vpiReg, 40, true}, {25 /* integer variable */, 32, true},
        {vpiRealVar, 1, false}, {vpiNet, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " of " + std::to_string(c.size));
        // The fake is built with at least one bit, and then the size is overwritten so that a zero
        // width can be tried.
        FakeVpi::Object* signal = fake.addSignal(dut, "v", c.type, c.size ? c.size : 1);
        signal->size = c.size;
        auto port = portOf(signal);
        EXPECT_EQ(port != nullptr, c.made);
        if (port) {
            // The port has one dimension, equal to the width in bits, for example 40 for the reg.
            EXPECT_EQ(port->dimensions(), std::vector<uint32_t>{uint32_t(c.size)});
        }
    }
}

TEST_F(VpiApiTest, HandlesAreGivenBack) {
    api->releaseHandle(h(inner));
    api->releaseHandle(nullptr);
    api->releaseSignalHandle(h(inner));
    // Both release calls give the handle back; the null one is ignored, so inner counts exactly
    // two frees.
    EXPECT_EQ(inner->frees, 2);
}

}  // namespace

}  // namespace numeko
