// The reference server program serving minisim over each transport that the host reaches:
// numeko_server.exe over the Win32 named pipe and TCP for minisim.exe on Windows, the Linux
// numeko_server over TCP for minisim.exe under Wine, and the Linux pair over both.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "minisim_run.h"

namespace numeko {

namespace {

TEST(ReferenceServer, ServesOneLinkAfterAnotherAndEndsAfterItsConnections) {
    for (Transport transport : hostTransports()) {
        const bool tcp = transport == Transport::Tcp;
        SCOPED_TRACE(tcp ? "TCP" : "shared pipe");
        ServerProgram server(tcp ? "-socket 0 -connections 2" : "-pipe -connections 2");
        std::string option;
        std::smatch port;
        if (tcp) {
            const std::string& line = server.firstLine();
            ASSERT_TRUE(std::regex_match(line, port, std::regex("listening on port ([0-9]+)")))
                << line;
            option = " -socket " + port[1].str() + "@127.0.0.1";
        } else {
            ASSERT_EQ(server.firstLine(), "serving pipe C249D941-A976-95b1-A59A-FCEB72253D92");
        }
        // The second link comes right after the first one's connection closed.
        std::string script =
            "region /top\nregion /top/u2\nsignal /top/u2/a std_logic -mode in\n"
            "signal /top/u2/b std_logic -mode out\nload " NUMEKO_LIBRARY
            " numekoclient\n"
            "force /top/u2/b 1\nrun 1\nnumekotb /top/u2 -nfunc inverter";
        script += option;
        script +=
            "\nrun 1\nputs a=[examine /top/u2/a]\nnonumekotb\nforce /top/u2/b 0\n"
            "numekotb /top/u2 -nfunc inverter";
        script += option;
        script += "\nrun 2\nputs a=[examine /top/u2/a]\nquit\n";
        const MinisimResult result = runMinisim(script);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "a=0\na=1\n");
        std::string output;
        EXPECT_EQ(server.wait(20, output), 0);
        EXPECT_EQ(output, "connection 1 ended\nconnection 2 ended\n");
    }
}

}  // namespace

}  // namespace numeko
