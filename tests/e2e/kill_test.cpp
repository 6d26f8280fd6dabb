// Kills of the server in the middle of a cosimulation: the reference server, a process of its
// own, dies by SIGKILL at chosen points (in the handshake, halfway through a reply, between two
// calls, with an out-of-band command in flight) and at random moments, over the shared pipe and
// over TCP, while minisim runs a linked design. Each kill must end the link with its one line
// (or fail the link command with its error), the simulation must run on, and the next link, to
// a fresh server, must work. NUMEKO_KILLS sets the number of kills in all (scripts/soak).
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace numeko {

namespace {

enum class Transport { Pipe, Tcp };

const char* const kEnded = "NKwarn - Link of /top/u1 ended: ";
// How the library reports an out-of-band message that a dying server cut short. Its thread for
// those messages is not the simulator's: the line comes whenever the simulator next serves its
// events, which on a busy machine may be several commands after the link ended.
const char* const kLate = "Server error: ";
const int64_t kRunTicks = 100000000;  // far longer than any kill takes to come

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The output without the late lines, and how many there were.
std::string withoutLateLines(const std::string& output, size_t& late) {
    std::string kept;
    size_t start = 0;
    while (start < output.size()) {
        const size_t end = std::min(output.find('\n', start), output.size() - 1) + 1;
        const std::string line = output.substr(start, end - start);
        if (line.compare(0, std::string(kLate).size(), kLate) == 0) {
            ++late;
        } else {
            kept += line;
        }
        start = end;
    }
    return kept;
}

// The failure's text in the line that ended the link; empty when there is no such line.
std::string endedBecause(const std::string& output) {
    const size_t at = output.find(kEnded);
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + std::string(kEnded).size();
    return output.substr(start, output.find('\n', start) - start);
}

class KillTest : public ::testing::TestWithParam<Transport> {
  protected:
    void SetUp() override {
        minisim_ = std::make_unique<ChildProcess>(std::vector<std::string>{NUMEKO_MINISIM});
        // u1's count is driven by the reference n-function counter (the number of its earlier
        // calls), which asks to be called again 10 ticks later.
        say(std::string("region /top\nregion /top/u1\n"
                        "signal /top/u1/count integer -mode in\n"
                        "signal /top/u1/busy std_logic -mode out\nload ") +
            NUMEKO_LIBRARY + " numekoclient\n");
    }

    void TearDown() override {
        if (minisim_) {
            // Quits cleanly after all those kills; in sanitizer builds also without a leak.
            minisim_->write("quit\n");
            std::string rest;
            minisim_->readUntil("\n<<never>>", rest, 60000);
            const int status = minisim_->wait(30000);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "status " << status << "\n"
                << rest;
        }
    }

    // Runs Tcl in minisim and returns what it printed meanwhile, late lines left out.
    std::string say(const std::string& tcl) {
        const std::string mark = "<<done " + std::to_string(++marks_) + ">>";
        minisim_->write(tcl + "\nputs \"" + mark + "\"; flush stdout\n");
        std::string output;
        EXPECT_TRUE(minisim_->readUntil(mark + "\n", output, 120000)) << output;
        return withoutLateLines(output.substr(0, output.size() - mark.size() - 1), late_);
    }

    // The number that a Tcl `puts` printed last.
    int64_t sayNumber(const std::string& tcl) {
        std::string output = say(tcl);
        while (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        const size_t lineStart = output.rfind('\n');
        const std::string last =
            lineStart == std::string::npos ? output : output.substr(lineStart + 1);
        EXPECT_FALSE(last.empty()) << output;
        return last.empty() ? -1 : std::stoll(last);
    }

    // Starts a reference server that dies at killAt (nowhere when empty); false if it did not
    // come up.
    bool startServer(const std::string& killAt) {
        std::vector<std::string> args = {NUMEKO_SERVER};
        if (GetParam() == Transport::Tcp) {
            args.insert(args.end(), {"-socket", "0"});
        } else {
            args.push_back("-pipe");
        }
        if (!killAt.empty()) {
            args.insert(args.end(), {"-kill-at", killAt});
        }
        server_ = std::make_unique<ChildProcess>(args);
        std::string line;
        if (!server_->readUntil("\n", line, 30000)) {
            ADD_FAILURE() << "the server did not start: " << line;
            return false;
        }
        std::smatch port;
        socket_.clear();
        if (std::regex_search(line, port, std::regex("listening on port ([0-9]+)"))) {
            socket_ = " -socket " + port[1].str() + "@127.0.0.1";
        }
        return true;
    }

    // Links u1 to the server, runs kRunTicks while the server dies, and checks that the
    // simulation ran to the end and that exactly one failure was reported: the link's line, or
    // the link command's error when the server died before it was linked. Returns the output.
    std::string linkAndRun(const std::function<void()>& whileRunning = nullptr) {
        const int64_t before = sayNumber("puts [now]");
        minisim_->write("numekotb /top/u1 -nfunc counter" + socket_ + "\nrun " +
                        std::to_string(kRunTicks) + "\n");
        if (whileRunning) {
            whileRunning();
        }
        std::string output = say("puts \"now [now]\"");
        EXPECT_NE(output.find("now " + std::to_string(before + kRunTicks) + "\n"),
                  std::string::npos)
            << output;
        const size_t ended = count(output, kEnded);
        const size_t refused = count(output, "NKerr - ");
        EXPECT_EQ(ended + refused, 1u) << output;
        if (ended == 1) {
            EXPECT_FALSE(endedBecause(output).empty()) << output;
        }
        const int status = server_->wait(30000);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        return output;
    }

    int64_t examineCount() { return sayNumber("puts [examine /top/u1/count]"); }

    // A server that lives: the link calls and drives, and ends cleanly with nonumekotb.
    void checkAFreshServerWorks() {
        ASSERT_TRUE(startServer(""));
        say("force /top/u1/count 0\nrun 1");
        const std::string output =
            say("numekotb /top/u1 -nfunc counter" + socket_ + "\nrun 1000\nnonumekotb");
        EXPECT_EQ(output, "");
        // A call every 10 ticks, each driving the number of calls before it.
        EXPECT_GE(examineCount(), 99);
        server_->kill(SIGTERM);
        const int status = server_->wait(30000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    std::unique_ptr<ChildProcess> minisim_;
    std::unique_ptr<ChildProcess> server_;
    std::string socket_;
    int marks_ = 0;
    size_t late_ = 0;  // late lines seen so far
};

TEST_P(KillTest, AtChosenPointsTheLinkEndsWithItsLineAndTheSimulationRunsOn) {
    struct Case {
        std::string killAt;
        bool linked;         // whether the link command succeeds
        int64_t countAfter;  // count driven by the calls before the kill; -1: not looked at
    };
    // counter drives the number of earlier calls: call n drives n - 1. The reply to call 3 is
    // cut in its closing record, after the value it drives.
    const std::vector<Case> cases = {
        {"handshake", false, -1}, {"reply:3", true, 2},       {"between:3", true, 2},
        {"command:3", true, 1},   {"command-cut:3", true, 1},
    };
    int survived = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killAt);
        ASSERT_TRUE(startServer(c.killAt));
        const std::string output = linkAndRun();
        if (c.linked) {
            EXPECT_EQ(count(output, kEnded), 1u) << output;
        } else {
            EXPECT_NE(output.find("NKerr - Handshaking with the server failed"), std::string::npos)
                << output;
        }
        if (c.countAfter >= 0) {
            EXPECT_EQ(examineCount(), c.countAfter);
        }
        survived += HasFailure() ? 0 : 1;
    }
    checkAFreshServerWorks();
    // Only the message cut short has a late line, and one at most: the channel may be gone
    // before its thread reads the message.
    EXPECT_LE(late_, 1u);
    std::printf("kills %s at chosen points: %d of %zu survived\n",
                GetParam() == Transport::Tcp ? "tcp" : "pipe", survived, cases.size());
}

TEST_P(KillTest, AtRandomMomentsTheLinkEndsWithItsLineAndTheSimulationRunsOn) {
    // NUMEKO_KILLS counts every kill of both transports, the chosen ones (five each) included.
    const char* setting = std::getenv("NUMEKO_KILLS");
    const int kills = setting != nullptr ? std::max(0, std::atoi(setting) - 10) / 2 : 5;
    std::mt19937 random(std::random_device{}());
    // Half of the kills within 2 ms of the link command, where the connection is being made,
    // the others up to 20 ms after it, among the calls.
    std::uniform_int_distribution<int> early(0, 2000);
    std::uniform_int_distribution<int> late(0, 20000);
    int survived = 0;
    int inHandshake = 0;
    for (int i = 0; i < kills; ++i) {
        ASSERT_TRUE(startServer(""));
        const int us = i % 2 == 0 ? early(random) : late(random);
        SCOPED_TRACE("killed " + std::to_string(us) + " us after the link command");
        const std::string output = linkAndRun([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(us));
            server_->kill(SIGKILL);
        });
        inHandshake += count(output, kEnded) == 0 ? 1 : 0;
        if (!HasFailure()) {
            ++survived;
        }
    }
    checkAFreshServerWorks();
    // These servers send no out-of-band messages.
    EXPECT_EQ(late_, 0u);
    std::printf("kills %s at random moments: %d of %d survived (%d before the link was made)\n",
                GetParam() == Transport::Tcp ? "tcp" : "pipe", survived, kills, inHandshake);
}

INSTANTIATE_TEST_SUITE_P(Transports, KillTest, ::testing::Values(Transport::Pipe, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::Pipe ? "SharedPipe" : "Tcp";
                         });

}  // namespace

}  // namespace numeko
