// Runs minisim (or minisim.exe under Wine) through the shell's timeout so that a hung simulation
// fails the test instead of hanging it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "minisim_run.h"

#ifdef NUMEKO_E2E_WINE
// A Linux server's shared pipe is a Unix-domain socket, which a Windows program cannot open:
// minisim.exe reaches a server of this process over TCP only (Wine's sockets are the host's).
std::vector<Transport> hostTransports() {
    return {Transport::Tcp};
}
static const std::string kLauncher = "wine ";
#else
std::vector<Transport> hostTransports() {
    return {Transport::Pipe, Transport::Tcp};
}
static const std::string kLauncher;
#endif

MinisimResult runMinisim(const std::string& script, int timeoutSeconds) {
    char path[] = "/tmp/numeko-e2e-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        throw std::runtime_error("cannot create a script file");
    }
    ::close(fd);
    const std::string outputPath = std::string(path) + ".out";
    {
        std::ofstream file(path);
        file << script;
    }
    // Output goes to a file, not through a pipe: a wineserver that the run starts outlives it and
    // would hold a pipe open for seconds.
    const std::string command = "timeout -k 5 " + std::to_string(timeoutSeconds) + " " + kLauncher +
                                NUMEKO_MINISIM + " " + path + " >" + outputPath +
                                " 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    MinisimResult result;
    {
        std::ifstream output(outputPath, std::ios::binary);
        result.output.assign(std::istreambuf_iterator<char>(output),
                             std::istreambuf_iterator<char>());
    }
    std::remove(path);
    std::remove(outputPath.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // timeout's own status for a command it killed.
    if (result.status == 124 || result.status == 137) {
        result.status = -1;
    }
    if (!kLauncher.empty()) {
        result.output = unixLineEnds(result.output);
    }
    return result;
}
