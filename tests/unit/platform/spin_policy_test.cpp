// When a reader polls and for how long, over scripted reply times: a small model of the wait
// (poll up to the bound, else block) feeds the policy what a real one would measure.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/spin_wait.h"

namespace numeko {

namespace {

using platform::SpinPolicy;
using Reason = SpinPolicy::Reason;
using std::chrono::microseconds;

// count calls whose reply comes replyUs after the first try; stolenUs > 0: another thread had
// the processor that long while the first stolenOf4 of every 4 polls polled.
struct Step {
    int64_t replyUs;
    int64_t stolenUs;
    int count;
    int stolenOf4 = 4;
};

struct Outcome {
    int polls = 0;
};

// One call: what the wait measures, given the bound that the policy chose.
Outcome play(SpinPolicy& policy, const Step& step) {
    Outcome out;
    for (int i = 0; i < step.count; ++i) {
        const SpinPolicy::Duration bound = policy.bound();
        const microseconds reply(step.replyUs);
        SpinPolicy::Wait wait;
        wait.took = reply;
        if (bound.count() != 0) {
            ++out.polls;
            wait.polled = true;
            wait.retried = true;
            const bool stolen = step.stolenUs > 0 && (out.polls - 1) % 4 < step.stolenOf4;
            wait.longestTry = stolen ? microseconds(step.stolenUs) : microseconds(1);
            wait.answered = reply <= bound || stolen;
        }
        policy.record(wait);
    }
    return out;
}

struct Case {
    const char* what;
    std::optional<uint32_t> setting;
    unsigned processors;
    std::vector<Step> steps;
    // After the last step:
    int lastStepPolls;
    Reason reason;
    uint32_t callsToSkip;
    int64_t nextBoundUs;  // -1: do not check
};

}  // namespace

TEST(SpinPolicy, DecidesFromRecordedReplies) {
    const std::optional<uint32_t> adaptive;
    const uint32_t most = SpinPolicy::kMaxPause;
    const Case cases[] = {
        {"zero turns polling off", 0u, 2, {{10, 0, 40}}, 0, Reason::Off, 0, 0},
        {"one processor: a blocked read hands over at once",
         adaptive,
         1,
         {{10, 0, 40}},
         0,
         Reason::OneProcessor,
         0,
         0},
        {"the user's bound polls even on one processor",
         100u,
         1,
         {{10, 0, 40}},
         40,
         Reason::Polling,
         0,
         100},
        {"quick replies: the least bound", adaptive, 2, {{10, 0, 40}}, 40, Reason::Polling, 0, 50},
        {"replies slowed by a blocked peer's wake-up are still covered",
         adaptive,
         2,
         {{100, 0, 40}},
         40,
         Reason::Polling,
         0,
         400},
        {"the bound follows the replies down once the pair polls",
         adaptive,
         2,
         {{100, 0, 40}, {8, 0, 40}},
         40,
         Reason::Polling,
         0,
         50},
        // Past the first bound: misses until the median covers them, but never more than the most.
        {"replies past the first bound", adaptive, 2, {{240, 0, 40}}, 25, Reason::Polling, 0, 960},
        {"a fixed bound is not adapted", 1000u, 2, {{10, 0, 40}}, 40, Reason::Polling, 0, 1000},
        // Misses, then the median (600 us) is past what polling saves: short probes, rarely. The
        // pauses 1, 2 ... 128 take 263 calls, then one poll in 257.
        {"a slow peer is probed with short polls ever more rarely",
         adaptive,
         2,
         {{600, 0, 2000}},
         15,
         Reason::Missed,
         62,
         0},
        {"misses double the pause",
         50u,
         2,
         {{80, 0, 1 + 1 + 1 + 2 + 1 + 4 + 1}},
         4,
         Reason::Missed,
         8,
         -1},
        {"the pause stops growing", 50u, 2, {{80, 0, 5000}}, 27, Reason::Missed, 146, -1},
        {"a noisy moment costs a few calls",
         adaptive,
         2,
         {{10, 0, 40}, {10, 300, 1}},
         1,
         Reason::Busy,
         SpinPolicy::kBusyFirstPause,
         -1},
        {"and polling comes back right after it",
         adaptive,
         2,
         {{10, 0, 40}, {10, 300, 1}, {10, 0, 40}},
         40 - int(SpinPolicy::kBusyFirstPause),
         Reason::Polling,
         0,
         50},
        // Pauses of 8, 16 ... 256 calls: 20 polls in 4000 calls.
        {"a busy machine is probed rarely",
         adaptive,
         2,
         {{10, 2000, 4000}},
         20,
         Reason::Busy,
         108,
         -1},
        // The kernel's own work (loopback packets, timers) takes the processor for microseconds.
        {"a brief interruption does not stop polling",
         adaptive,
         2,
         {{10, 0, 40}, {10, 30, 40}},
         40,
         Reason::Polling,
         0,
         50},
        // Clean polls only halve the pause the next failure starts from, so where most polls are
        // interrupted the pauses still grow to the longest: 3 of 4 polls, 4000 calls.
        {"a machine where most polls are interrupted is probed rarely",
         adaptive,
         2,
         {{10, 2000, 4000, 3}},
         27,
         Reason::Busy,
         19,
         -1},
        // Pauses of 8 and 16 calls after each pair taken over, none after the clean ones.
        {"where half of them are, the pauses stay short",
         adaptive,
         2,
         {{10, 2000, 400, 2}},
         57,
         Reason::Busy,
         1,
         -1},
        {"a quiet machine again is found within the longest pause",
         adaptive,
         2,
         {{10, 2000, 4000}, {10, 0, int(most) + 40}},
         int(most) + 40 - 108,
         Reason::Polling,
         0,
         50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpinPolicy policy(c.setting, c.processors);
        Outcome last;
        for (const Step& step : c.steps) {
            last = play(policy, step);
        }
        EXPECT_EQ(last.polls, c.lastStepPolls);
        EXPECT_EQ(policy.reason(), c.reason);
        EXPECT_EQ(policy.callsToSkip(), c.callsToSkip);
        if (c.nextBoundUs >= 0) {
            EXPECT_EQ(policy.bound(), microseconds(c.nextBoundUs));
        }
    }
}

// The window's median, not its mean: one long reply among quick ones leaves the bound alone, a
// run of them moves it.
TEST(SpinPolicy, OneSlowReplyDoesNotMoveTheBound) {
    SpinPolicy policy(std::nullopt, 2);
    play(policy, {10, 0, 40});
    play(policy, {900, 0, 1});
    play(policy, {10, 0, 15});
    EXPECT_EQ(policy.typicalReply(), microseconds(10));
    play(policy, {200, 0, 16});
    EXPECT_EQ(policy.typicalReply(), microseconds(200));
}

// A wait that did not poll and found its data at once says nothing about the peer's replies.
TEST(SpinPolicy, WaitsThatFoundTheirDataAreNoReplies) {
    SpinPolicy policy(std::nullopt, 2);
    SpinPolicy::Wait instant;
    instant.took = microseconds(1);
    for (int i = 0; i < 64; ++i) {
        policy.record(instant);
    }
    EXPECT_EQ(policy.typicalReply(), microseconds(0));
    EXPECT_EQ(policy.bound(), SpinPolicy::kStartBound);
}

// The wait itself: a try that finds data at once teaches nothing; a blocked wait is measured.
TEST(SpinWait, LearnsOnlyFromWaitsThatWaited) {
    platform::SpinWait spin(std::nullopt, 2);
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(spin.poll([] { return true; }));
    }
    EXPECT_EQ(spin.policy().typicalReply(), microseconds(0));
    spin.blockEnded();  // nothing pending: nothing recorded
    EXPECT_EQ(spin.policy().typicalReply(), microseconds(0));
}

}  // namespace numeko
