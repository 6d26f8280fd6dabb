// The four commands up to the point where they need a server: inactive library, option and name
// errors with their exact texts, handles given back, earlier links removed by a failing command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cosim/link_instance.h"
#include "host/link_table.h"
#include "support/fake_hdl_api.h"

namespace {

class CommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto api = std::make_unique<FakeHdlApi>();
        fake = api.get();
        hdlApi = std::move(api);
        simulationActive = true;
        u1 = fake->addRegion("/top/u1");
        fake->addSignal("/top/u1/a", fake->stdLogic(), kDirIn);
        fake->addSignal("/top/clk", fake->stdLogic(), kDirNone);
        fake->addSignal("/top/bus", fake->arrayType(fake->stdLogic(), 7, 0), kDirNone);
    }
    void TearDown() override {
        linkTable.clear();
        simulationActive = false;
        hdlApi.reset();
    }
    // An existing link of /top/u1 without a channel.
    void linkU1() {
        linkTable["/top/u1"] = std::make_shared<LinkInstance>(0, std::vector<SignalHandle>{},
                                                              std::vector<SignalHandle>{},
                                                              std::vector<SignalHandle>{});
    }

    FakeHdlApi* fake = nullptr;
    RegionHandle u1 = nullptr;
};

TEST_F(CommandsTest, CommandsRefuseToWorkWhileInactive) {
    simulationActive = false;
    linkU1();
    linkCommand("numekotb /top/u1", false);
    linkCommand("numekocp /top/u1", true);
    immediateCallCommand("numekotbeval /top/u1");
    unlinkAllCommand();
    EXPECT_EQ(fake->printed(),
              (std::vector<std::string>{"Command NUMEKOTB is only available during simulation",
                                        "Command NUMEKOTB is only available during simulation",
                                        "Command NUMEKOTBEVAL is only available during simulation",
                                        "Command NONUMEKOTB is only available during simulation"}));
    EXPECT_EQ(linkTable.size(), 1u);
}

TEST_F(CommandsTest, LinkCommandNameErrorsPrintOneLineAndLinkNothing) {
    struct Case {
        const char* line;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"numekotb /top/u1,/top/none", "Entity '/top/none' was not found in the loaded model\n"},
        {"numekotb /top/u1 -rising /top/none",
         "Rising-edge signal '/top/none' was not found in the loaded model\n"},
        {"numekotb /top/u1 -rising /top/bus",
         "Rising-edge signals are limited to scalar logic signals: /top/bus\n"},
        {"numekocp /top/u1 -falling /top/none",
         "Falling-edge signal '/top/none' was not found in the loaded model\n"},
        {"numekocp /top/u1 -falling /top/clk,/top/bus",
         "Falling-edge signals are limited to scalar logic signals: /top/bus\n"},
        {"numekotb /top/u1 -sensitivity /top/clk,/top/none",
         "Sensitivity signal '/top/none' was not found in the loaded model\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fake->clearPrinted();
        fake->releasedHandles.clear();
        linkU1();
        linkCommand(c.line, false);
        EXPECT_EQ(fake->transcript(), std::string("\n NKerr - ") + c.message + "\n");
        // The earlier link of an instance the command named is gone too.
        EXPECT_TRUE(linkTable.empty());
        EXPECT_NE(std::find(fake->releasedHandles.begin(), fake->releasedHandles.end(), u1),
                  fake->releasedHandles.end());
    }
}

TEST_F(CommandsTest, LinkCommandParseErrorLeavesLinksAlone) {
    linkU1();
    linkCommand("numekotb", false);
    EXPECT_EQ(fake->transcript().rfind("\n NKerr - ", 0), 0u) << fake->transcript();
    EXPECT_EQ(linkTable.size(), 1u);
}

TEST_F(CommandsTest, ImmediateCallSyntaxErrorsHaveTheirOwnTexts) {
    struct Case {
        const char* line;
        const char* output;
    };
    const std::vector<Case> cases = {
        {"   ", ""},
        {"numekotbeval", "NKErr - Syntax error, 'numekotbeval ' requires at least one entity\n"},
        {"numekotbeval   ", "NKErr - Syntax error, 'numekotbeval ' requires at least one entity\n"},
        {"numekotbeval .x", "NKErr - Syntax error, 'numekotbeval ' requires a valid entity\n"},
        {"numekotbeval /top/none",
         "NKerr - Entity '/top/none' was not found in the loaded model\n"},
        {"numekotbeval /top/none.u1",
         "NKerr - Entity '/top/none' was not found in the loaded model\n"},
        {"numekotbeval /top/u1 -", "\n NKerr - Empty parameter list was found, i.e. lone (-)\n"},
        {"numekotbeval /top/u1 -x", "NKerr - Unknown option: 'x'\n"},
        {"numekotbeval /top/u1 -sockets 4449", "NKerr - Unknown option: 'sockets'\n"},
        {"numekotbeval /top/u1 - x", "NKerr - Unknown option: ''\n"},
        {"numekotbeval /top/u1 -nfunc", "NKerr - nfunc option requires a n-function name\n"},
        {"numekotbeval /top/u1 -nfunc   ", "NKerr - nfunc option requires a n-function name\n"},
        {"numekotbeval /top/u1 -nf 9abc",
         "NKerr - nfunc option requires a VALID n-function name\n"},
        {"numekotbeval /top/u1 -n f1 -q", "NKerr - Unknown option: 'q'\n"},
    };
    fake->addRegion("/top");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fake->clearPrinted();
        fake->releasedHandles.clear();
        immediateCallCommand(c.line);
        EXPECT_EQ(fake->transcript(), c.output);
        if (std::string(c.line).find("/top/u1 ") != std::string::npos) {
            EXPECT_EQ(fake->releasedHandles, std::vector<void*>{u1});
        }
    }
}

TEST_F(CommandsTest, UnlinkAllEndsEveryLinkSilently) {
    linkU1();
    linkTable["/top/u2"] = linkTable["/top/u1"];
    ProcessHandle timeBase = linkTable["/top/u1"]->timeBaseProcess;
    unlinkAllCommand();
    EXPECT_TRUE(linkTable.empty());
    EXPECT_EQ(fake->process(timeBase).cancelled, 1);
    EXPECT_EQ(fake->transcript(), "");
    unlinkAllCommand();
    EXPECT_EQ(fake->transcript(), "");
}

TEST_F(CommandsTest, ShutdownEndsLinksAndMakesCommandsInactive) {
    linkU1();
    shutdownLinks(nullptr);
    EXPECT_TRUE(linkTable.empty());
    EXPECT_FALSE(simulationActive);
    EXPECT_EQ(fake->transcript(), "");
    // A second shutdown (quit after restart) only prints the inactive text.
    shutdownLinks(nullptr);
    EXPECT_EQ(fake->transcript(), "Command NONUMEKOTB is only available during simulation");
}

}  // namespace
