// LinkInstance: its processes, the one-call-per-time rule, the time-base schedule and what a
// failing call does, over a fake simulator and a scripted in-memory channel.
#include "cosim/link_instance.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/assertion.h"
#include "common/compiler.h"
#include "cosim/channel_record.h"
#include "cosim/run_outcome.h"
#include "support/fake_hdl_api.h"
#include "support/memory_channel.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

// A done reply: the call returns -1 and asks for no time.
const Bytes kDone = {7};

// The code byte is followed by the eight bytes of t, least significant first. Shifting the
// uint64_t form keeps negative values well defined. For example, 5 gives {6, 5, 0, 0, 0, 0, 0, 0,
// 0}.
Bytes nextTimeReply(int64_t t) {
    Bytes reply = {6};
    for (int i = 0; i < 8; ++i) {
        reply.push_back(static_cast<uint8_t>(static_cast<uint64_t>(t) >> (8 * i)));
    }
    return reply;
}

class LinkInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake is installed as the process-wide hdlApi; fake is a non-owning pointer to it.
        auto api = std::make_unique<FakeHdlApi>();
        fake = api.get();
        hdlApi = std::move(api);
        auto memory = std::make_unique<MemoryChannel>();
        channel = memory.get();
        record = std::make_unique<ChannelRecord>(std::move(memory));
        // Key 0 with no ports, so each transmission is just a registration and a call, or a call
        // alone.
        key = record->addCallbackInstance("fn", {}, {});
        clk = fake->addSignal("/top/clk", fake->stdLogic(), kDirNone);
        // data is an integer, not a logic type, which lets one test provoke the edge-signal
        // assertion.
        data = fake->addSignal("/top/data", fake->integer(), kDirNone);
    }
    // Order matters: the link stops its processes through the API and refers to the record, so it
    // goes first and the API goes last.
    void TearDown() override {
        link.reset();
        record.reset();
        hdlApi.reset();
    }

    LinkInstance& makeLink(const std::vector<SignalHandle>& rising,
                           const std::vector<SignalHandle>& falling,
                           const std::vector<SignalHandle>& sensitivity) {
        auto triggers = std::make_shared<TriggerSignals>();
        for (SignalHandle signal : rising) {
            triggers->risingEdge.add(signal);
        }
        for (SignalHandle signal : falling) {
            triggers->fallingEdge.add(signal);
        }
        for (SignalHandle signal : sensitivity) {
            triggers->sensitivity.add(signal);
        }
        // The new link is built before the assignment destroys the previous one, so makeLink can
        // be called again within a test.
        link = std::make_unique<LinkInstance>(key, std::move(triggers));
        // Not in the registry, so the destructor's closeChannel leaves it alone.
        link->record = ChannelReference(record.get());
        return *link;
    }
    // Calls made so far: every transmission of this instance ends in one call record.
    size_t calls() const { return channel->transmissions().size(); }
    // A literal's position in this list is its std_logic value, so '0' sets 2 and '1' sets 3.
    // images[i][1] is the character between the quotes, and a literal not in the list leaves clk
    // unchanged.
    void setClk(char literal) {
        const std::vector<std::string> images = {"'U'", "'X'", "'0'", "'1'", "'Z'",
                                                 "'W'", "'L'", "'H'", "'-'"};
        for (size_t i = 0; i < images.size(); ++i) {
            if (images[i][1] == literal) {
                fake->setValue(clk, {static_cast<uint8_t>(i)});
            }
        }
    }
    // Runs the time-base process at each wake-up it asks for, up to limit, answering each call
    // with reply(); returns the times at which it called.
    std::vector<int64_t> runTimeBase(int64_t limit, const std::function<Bytes()>& reply) {
        std::vector<int64_t> times;
        FakeHdlApi::Process& timeBase = fake->process(link->timeBaseProcess);
        // wakeups holds the delay of every schedule request, so a growing count means the last
        // firing asked to wake again.
        size_t pending = timeBase.wakeups.size();
        int64_t t = fake->nowTicks;
        while (pending > 0 && times.size() < 8) {
            // Delays are relative, so each is added to the current time. Stopping on overflow or
            // past limit keeps the simulated time from wrapping.
            if (checked::addOverflows(t, timeBase.wakeups.back(), &t) || t > limit) {
                break;
            }
            fake->nowTicks = t;
            size_t before = calls();
            channel->script(reply());
            fake->fire(link->timeBaseProcess);
            // A firing that made no call does not count as a call time.
            if (calls() > before) {
                times.push_back(t);
            }
            if (timeBase.wakeups.size() == pending) {
                break;  // nothing more scheduled
            }
            pending = timeBase.wakeups.size();
        }
        return times;
    }

    FakeHdlApi* fake = nullptr;
    MemoryChannel* channel = nullptr;
    std::unique_ptr<ChannelRecord> record;
    std::unique_ptr<LinkInstance> link;
    uint32_t key = 0;
    SignalHandle clk = nullptr;
    SignalHandle data = nullptr;
};

TEST_F(LinkInstanceTest, MakesOneProcessPerTriggerKindAndWakesTheTimeBaseAtOnce) {
    LinkInstance& l = makeLink({clk}, {clk}, {data});
    ASSERT_NE(l.risingProcess, nullptr);
    ASSERT_NE(l.fallingProcess, nullptr);
    ASSERT_NE(l.sensitivityProcess, nullptr);
    ASSERT_NE(l.timeBaseProcess, nullptr);
    EXPECT_EQ(fake->process(l.sensitivityProcess).sensitivities, std::vector<SignalHandle>{data});
    // The time base's first wake-up has delay 0, so the first call happens at the start time.
    EXPECT_EQ(fake->process(l.timeBaseProcess).wakeups, std::vector<int64_t>{0});
    EXPECT_EQ(l.risingWatchers.size(), 1u);

    // Without edge or sensitivity signals there are no such processes, but the time base exists
    // anyway.
    LinkInstance& bare = makeLink({}, {}, {});
    EXPECT_EQ(bare.risingProcess, nullptr);
    EXPECT_EQ(bare.sensitivityProcess, nullptr);
    EXPECT_NE(bare.timeBaseProcess, nullptr);
}

TEST_F(LinkInstanceTest, DestructionStopsEveryProcess) {
    makeLink({clk}, {clk}, {data});
    std::vector<ProcessHandle> handles = {link->risingProcess, link->fallingProcess,
                                          link->sensitivityProcess};
    ProcessHandle timeBase = link->timeBaseProcess;
    link.reset();
    for (ProcessHandle handle : handles) {
        // Signal processes are stopped by desensitizing them; the time base is cancelled instead.
        EXPECT_EQ(fake->process(handle).desensitized, 1);
    }
    EXPECT_EQ(fake->process(timeBase).cancelled, 1);
}

TEST_F(LinkInstanceTest, AnEdgeSignalThatIsNotLogicLeavesNoProcessBehind) {
    // data is not a logic signal, so construction asserts.
    EXPECT_THROW(makeLink({clk, data}, {}, {}), dbg::assertionFailureC);
    ASSERT_EQ(fake->processes().size(), 1u);
    // The single process created before the assertion is stopped, so nothing is left to fire
    // later.
    EXPECT_EQ(fake->processes().front().desensitized, 1);
}

TEST_F(LinkInstanceTest, EdgesCallOnlyOnCleanLogicTransitions) {
    struct Case {
        const char* name;
        bool rising;
        const char* values;  // clk after each change
        std::vector<int> callsAfter;
    };
    const std::vector<Case> cases = {
        {"first change never calls", true, "1", {0}},
        {"rising edges only", true, "01010", {0, 1, 1, 2, 2}},
        {"falling edges only", false, "01010", {0, 0, 1, 1, 2}},
        {"X in between breaks the chain", true, "0X1", {0, 0, 0}},
        {"X to 1 is no edge", true, "X1", {0, 0}},
        {"L to H is no edge", true, "LH", {0, 0}},
        {"Z then clean edge", true, "Z01", {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the old channel is destroyed with the old record, so no stale pointer
        // survives a failure inside the loop.
        channel = nullptr;
        auto memory = std::make_unique<MemoryChannel>();
        channel = memory.get();
        // The link goes first, because its destructor still uses the old record.
        link.reset();
        record = std::make_unique<ChannelRecord>(std::move(memory));
        key = record->addCallbackInstance("fn", {}, {});
        makeLink(c.rising ? std::vector<SignalHandle>{clk} : std::vector<SignalHandle>{},
                 c.rising ? std::vector<SignalHandle>{} : std::vector<SignalHandle>{clk}, {});
        ProcessHandle process = c.rising ? link->risingProcess : link->fallingProcess;
        for (size_t i = 0; c.values[i] != '\0'; ++i) {
            // Times start at 10 because changes at time 0 never call through signal triggers.
            fake->nowTicks = 10 * static_cast<int64_t>(i + 1);
            setClk(c.values[i]);
            // A reply is scripted even when no call follows; unused done bytes are identical, so a
            // later call may read any of them.
            channel->script(kDone);
            fake->fire(process);
            EXPECT_EQ(calls(), static_cast<size_t>(c.callsAfter[i])) << "after change " << i;
        }
    }
}

TEST_F(LinkInstanceTest, ChangesAtTimeZeroNeverCallThroughSignalTriggers) {
    makeLink({clk}, {}, {data});
    setClk('0');
    // A clean 0 to 1 change at time 0 does not call.
    fake->fire(link->risingProcess);
    setClk('1');
    fake->fire(link->risingProcess);
    fake->fire(link->sensitivityProcess);
    EXPECT_EQ(calls(), 0u);
    fake->nowTicks = 5;
    channel->script(kDone);
    // The same trigger does call once time is past 0.
    fake->fire(link->sensitivityProcess);
    EXPECT_EQ(calls(), 1u);
}

TEST_F(LinkInstanceTest, OneCallPerTimeAndTheTimeBaseKeepsItsSchedule) {
    LinkInstance& l = makeLink({clk}, {}, {data});
    l.scheduleTimes = {10, 20};
    // The maximum period means no repeat: the schedule is used once.
    l.repeatPeriod = std::numeric_limits<int64_t>::max();
    channel->script(kDone);
    fake->fire(l.timeBaseProcess);  // the first call, at time 0
    // The next wake-up is a delay of 10 from time 0.
    ASSERT_EQ(fake->process(l.timeBaseProcess).wakeups.back(), 10);

    fake->nowTicks = 10;
    setClk('0');
    fake->fire(l.risingProcess);
    setClk('1');
    channel->script(kDone);
    fake->fire(l.risingProcess);
    fake->fire(l.sensitivityProcess);
    // At time 10 the edge calls first; the sensitivity process and the time base fire at the same
    // time and make no call.
    fake->fire(l.timeBaseProcess);
    EXPECT_EQ(calls(), 2u);
    // The edge already called at 10; the time base still goes on to 20.
    EXPECT_EQ(fake->process(l.timeBaseProcess).wakeups.back(), 10);
    // From time 10 a delay of 10 reaches 20, where the time base calls once and then has nothing
    // left.
    EXPECT_EQ(runTimeBase(1000, [] { return kDone; }), (std::vector<int64_t>{20}));
}

TEST_F(LinkInstanceTest, TimeBaseFollowsExplicitRepeatedCancelledAndRequestedTimes) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        int64_t start;
        std::set<int64_t> schedule;  // as the link command fills it
        int64_t period;
        int64_t cancel;
        std::vector<int64_t> requested;  // replies to the calls, in order; 0 for done
        std::vector<int64_t> expected;   // call times after the first one at start
    };
    // Example for "repeated": the times 10, 20 and 110 recur every 100, so 110 merges with 10 +
    // 100 and the list goes 110, 120, 210, 220 and so on. runTimeBase stops it at eight calls.
    const std::vector<Case> cases = {
        {"used once without -repeat", 0, {10, 20}, kMax, kMax, {}, {10, 20}},
        {"repeated", 0, {10, 20, 110}, 100, kMax, {}, {10, 20, 110, 120, 210, 220, 310, 320}},
        {"cut off after the cancel time", 0, {10, 20, 110}, 100, 150, {}, {10, 20, 110, 120}},
        {"a time exactly at the cancel time counts",
         0,
         {10, 20, 110},
         100,
         120,
         {},
         {10, 20, 110, 120}},
        {"counted from the start time", 1000, {10, 20}, kMax, kMax, {}, {1010, 1020}},
        {"server-requested times", 0, {}, kMax, kMax, {5, 7, 0}, {5, 7}},
        {"a requested time not in the future is dropped", 100, {}, kMax, kMax, {50}, {}},
        {"requested and explicit times merge",
         0,
         {10, 20},
         kMax,
         kMax,
         {15, 0, 0, 0},
         {10, 15, 20}},
        {"near the end of time nothing wraps", kMax - 5, {10}, kMax, kMax, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->nowTicks = c.start;
        LinkInstance& l = makeLink({}, {}, {});
        l.startTime = c.start;
        l.scheduleTimes = c.schedule;
        l.repeatPeriod = c.period;
        l.cancelTime = c.cancel;
        size_t replies = 0;
        // Each call takes the next requested time, and 0 or running out of times means done.
        auto reply = [&] {
            int64_t r = replies < c.requested.size() ? c.requested[replies++] : 0;
            return r > 0 ? nextTimeReply(r) : kDone;
        };
        // The first call at the start time answers with the first reply.
        channel->script(reply());
        fake->fire(l.timeBaseProcess);
        // Calls made after the start are collected up to the end of time.
        std::vector<int64_t> times = runTimeBase(std::numeric_limits<int64_t>::max(), reply);
        EXPECT_EQ(times, c.expected);
    }
}

TEST_F(LinkInstanceTest, AFailingCallDisablesTheLinkAndSaysWhyOnce) {
    const std::string prefix = "NKwarn - Link of /top/u ended: ";
    struct Case {
        const char* name;
        Bytes reply;
        std::string failSendWith;
        const char* text;  // null: whatever the failure says, on one line
    };
    const std::vector<Case> cases = {
        {"unexpected code", {3}, "", "Unexpected data from NUMEKO, check host:port"},
        {"unknown port index", {25, 9, 0, 0, 0}, "", nullptr},
        {"connection closed", {}, "", "Socket connection was closed by the other side"},
        // System texts end in a line break and may hold more than one line.
        {"send failure",
         {},
         "The pipe has been ended.\r\nTry again.\r\n",
         "The pipe has been ended. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto memory = std::make_unique<MemoryChannel>();
        channel = memory.get();
        // When set, every send throws a TextException with this text, including its line breaks.
        channel->failSendWith = c.failSendWith;
        link.reset();
        record = std::make_unique<ChannelRecord>(std::move(memory));
        key = record->addCallbackInstance("fn", {}, {});
        fake->clearPrinted();
        // The run outcome is shared by the whole process and must be emptied for each case.
        runOutcome().clear();
        LinkInstance& l = makeLink({clk}, {}, {data});
        // This name appears in the printed message and in the outcome line.
        l.instanceName = "/top/u";
        ProcessHandle timeBase = l.timeBaseProcess;
        ProcessHandle rising = l.risingProcess;
        channel->script(c.reply);
        // The failure is reported, not thrown out of the simulator callback.
        EXPECT_NO_THROW(fake->fire(timeBase));
        EXPECT_EQ(l.timeBaseProcess, nullptr);
        EXPECT_EQ(l.risingProcess, nullptr);
        EXPECT_EQ(l.sensitivityProcess, nullptr);
        EXPECT_TRUE(l.risingWatchers.empty());
        EXPECT_EQ(fake->process(timeBase).cancelled, 1);
        // All processes are stopped and their handles cleared on the first failure.
        EXPECT_EQ(fake->process(rising).desensitized, 1);
        const std::vector<std::string> printed = fake->printed();
        ASSERT_EQ(printed.size(), 1u);
        if (c.text != nullptr) {
            EXPECT_EQ(printed[0], prefix + c.text + "\n");
        } else {
            // For this case only the prefix and a single trailing line break are checked.
            EXPECT_EQ(printed[0].rfind(prefix, 0), 0u) << printed[0];
            EXPECT_EQ(printed[0].find('\n'), printed[0].size() - 1) << printed[0];
        }
        // The run keeps the end for its summary, with the time and the same reason.
        ASSERT_EQ(runOutcome().lines().size(), 1u);
        // The outcome line carries the simulation time and the reason printed above, without its
        // line break.
        EXPECT_EQ(runOutcome().lines()[0],
                  "at 0 ns: link of /top/u ended: " +
                      printed[0].substr(prefix.size(), printed[0].size() - prefix.size() - 1));
        // A callback that a simulator still runs after the disable fails again, unreported.
        fake->nowTicks = 3;
        // The cleared handle leaves this firing to fail silently: no second print or outcome line.
        EXPECT_NO_THROW(fake->fire(timeBase));
        EXPECT_EQ(fake->printed().size(), 1u);
        EXPECT_EQ(runOutcome().count(), 1u);
        fake->nowTicks = 0;
        // The destructor finds null handles and stops nothing again.
        link.reset();
        // Nothing is stopped twice.
        EXPECT_EQ(fake->process(timeBase).cancelled, 1);
        EXPECT_EQ(fake->process(rising).desensitized, 1);
    }
}

TEST_F(LinkInstanceTest, RequestedTimesFromSignalCallsWaitForTheTimeBase) {
    LinkInstance& l = makeLink({}, {}, {data});
    channel->script(kDone);
    fake->fire(l.timeBaseProcess);
    fake->nowTicks = 5;
    channel->script(nextTimeReply(50));
    // A call from the sensitivity process at time 5 asks for time 50.
    fake->fire(l.sensitivityProcess);
    // The time is stored for the time base, not scheduled by the signal call.
    EXPECT_EQ(l.requestedTimes, std::set<int64_t>{50});
    // The time base has only its first wake-up, so nothing was scheduled outside it.
    EXPECT_EQ(fake->process(l.timeBaseProcess).wakeups.size(), 1u);
}

}  // namespace

}  // namespace numeko
