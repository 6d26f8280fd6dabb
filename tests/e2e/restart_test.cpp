// Restart-and-relink cycles against the reference server in a process of its own: minisim links
// two instances, calls, restarts, and does it again, NUMEKO_CYCLES times (100 by default). After
// the first cycle the process must keep its count of threads and of open descriptors, and in a
// sanitizer build LeakSanitizer must find nothing when minisim and the server exit.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "minisim_run.h"

namespace numeko {

namespace {

enum class Transport { Pipe, Tcp };

class RestartTest : public ::testing::TestWithParam<Transport> {};

TEST_P(RestartTest, CyclesLeakNothingAndKeepThreadsAndDescriptors) {
    const char* setting = std::getenv("NUMEKO_CYCLES");
    const int cycles = setting != nullptr ? std::max(2, std::atoi(setting)) : 100;
    const bool tcp = GetParam() == Transport::Tcp;

    ChildProcess server(tcp ? std::vector<std::string>{NUMEKO_SERVER, "-socket", "0"}
                            : std::vector<std::string>{NUMEKO_SERVER, "-pipe"});
    std::string line;
    ASSERT_TRUE(server.readUntil("\n", line, 30000)) << line;
    std::string socket;
    std::smatch port;
    if (std::regex_search(line, port, std::regex("listening on port ([0-9]+)"))) {
        socket = " -socket " + port[1].str() + "@127.0.0.1";
    }

    // Each cycle: two links sharing a connection, calls from the time base, an immediate call,
    // and the restart that ends them and closes the connection.
    const std::string script =
        std::string(
            "region /top\nregion /top/u1\nregion /top/u2\n"
            "signal /top/u1/count integer -mode in\n"
            "signal /top/u1/busy std_logic -mode out\n"
            "signal /top/u2/count integer -mode in\nload ") +
        NUMEKO_LIBRARY + " numekoclient\n" +
        "proc threads {} { llength [glob -nocomplain /proc/[pid]/task/*] }\n"
        "proc descriptors {} { llength [glob -nocomplain /proc/[pid]/fd/*] }\n"
        "proc cycle {} {\n"
        "    numekotb /top/u1,/top/u2 -nfunc counter" +
        socket +
        "\n"
        "    run 30\n"
        "    numekotbeval /top/u1 -nfunc counter\n"
        "    restart\n"
        "}\n"
        "cycle\n"
        "set threads [threads]\nset descriptors [descriptors]\n"
        "for {set i 1} {$i < " +
        std::to_string(cycles) +
        "} {incr i} { cycle }\n"
        "puts \"threads $threads [threads]\"\n"
        "puts \"descriptors $descriptors [descriptors]\"\n";
    const MinisimResult result = runMinisim(script, 1800);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("LeakSanitizer"), std::string::npos) << result.output;

    std::smatch figures;
    ASSERT_TRUE(
        std::regex_search(result.output, figures,
                          std::regex("threads ([0-9]+) ([0-9]+)\ndescriptors ([0-9]+) ([0-9]+)\n")))
        << result.output;
    EXPECT_EQ(figures[1].str(), figures[2].str()) << "threads";
    EXPECT_EQ(figures[3].str(), figures[4].str()) << "descriptors";
    std::printf("cycles %s: %d run, threads %s -> %s, descriptors %s -> %s\n", tcp ? "tcp" : "pipe",
                cycles, figures[1].str().c_str(), figures[2].str().c_str(),
                figures[3].str().c_str(), figures[4].str().c_str());

    // Every cycle's connection reached the server and was ended by the client.
    std::string served;
    EXPECT_TRUE(
        server.readUntil("connection " + std::to_string(cycles) + " ended\n", served, 30000))
        << served;
    EXPECT_EQ(served.find("ended:"), std::string::npos) << served;
    server.kill(SIGTERM);
    const int status = server.wait(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(Transports, RestartTest,
                         ::testing::Values(Transport::Pipe, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::Pipe ? "SharedPipe" : "Tcp";
                         });

}  // namespace

}  // namespace numeko
