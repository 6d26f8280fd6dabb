// The shared pipe's name from NUMEKO_PIPE: what the variable gives, and a link without -socket
// reaching the server of the pipe it names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "channel/registry.h"
#include "channel_test_util.h"
#include "cosim/channel_record.h"
#include "peer/transport_server.h"
#include "platform/shared_pipe_name.h"
#include "support/fake_hdl_api.h"

namespace numeko {

using namespace channel_test;

namespace {

// Sets NUMEKO_PIPE for one test and empties it afterwards (empty counts as unset). putenv keeps
// the string, so it lives as long as the process; "NAME=" also clears the variable on Windows.
class PipeVariable {
  public:
    explicit PipeVariable(const std::string& value) { put(value); }
    ~PipeVariable() { put(""); }
    PipeVariable(const PipeVariable&) = delete;
    PipeVariable& operator=(const PipeVariable&) = delete;

  private:
    static void put(const std::string& value) {
        static std::string entries[8];
        static unsigned next = 0;
        std::string& entry = entries[next++ % 8];
        entry = std::string(platform::kSharedPipeVariable) + "=" + value;
        putenv(&entry[0]);
    }
};

TEST(SharedPipeName, FollowsTheVariable) {
    const struct {
        const char* value;
        const char* name;
    } cases[] = {
        {"", platform::kFixedSharedPipeName},
        {"run_a", "run_a"},
        {"C249D941-A976-95b1-A59A-FCEB72253D92_2", "C249D941-A976-95b1-A59A-FCEB72253D92_2"},
    };
    for (const auto& c : cases) {
        PipeVariable variable(c.value);
        EXPECT_EQ(platform::sharedPipeName(), c.name) << "NUMEKO_PIPE='" << c.value << "'";
    }
    EXPECT_EQ(platform::sharedPipeName(), platform::kFixedSharedPipeName);
}

TEST(SharedPipeName, LinksWithoutSocketReachTheNamedPipesServer) {
    FakeHdlApiScope api;
    const std::string name = uniquePipeName("chosen");
    auto server = peer::PeerServer::pipe(name);
    PipeVariable variable(name);
    ChannelRecord* record = openshared(std::string());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(server->waitForClient(5000));
    EXPECT_EQ(server->connections(), 1u);
    closeChannel(record);
    closeAllChannels();
}

TEST(SharedPipeName, AnAbsentChosenPipeFailsWithTheSharedHint) {
    FakeHdlApiScope api;
    PipeVariable variable(uniquePipeName("absent"));
    const std::string failure = failureOf([] { openshared(std::string()); });
    EXPECT_EQ(failure.rfind("Error connecting to shared pipe: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("NUMEKO server may not be available, use cosimsrv"), std::string::npos);
    closeAllChannels();
}

}  // namespace

}  // namespace numeko
