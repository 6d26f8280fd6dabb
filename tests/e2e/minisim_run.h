// Running a minisim script as a child process and collecting what it printed. The same scenarios
// run in three hosts: minisim on Linux, minisim.exe under Wine started from a Linux test
// (NUMEKO_E2E_WINE), and minisim.exe started from a test that itself runs under Wine.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace numeko {

struct MinisimResult {
    int status = -1;     // exit status; -1 when it did not exit normally or was killed
    std::string output;  // standard output and standard error, interleaved, lines ending in \n
};

// Writes the script to a temporary file and runs minisim on it, killing it after timeoutSeconds.
MinisimResult runMinisim(const std::string& script, int timeoutSeconds = 60);

// The server transports that a link from this host can reach.
enum class Transport { Pipe, Tcp };
std::vector<Transport> hostTransports();
// False for minisim.exe: the Windows Tcl it embeds opens no sockets under Wine.
bool hostTclHasSockets();
// Whether the simulator is a POSIX program (its script can exec kill).
bool hostIsPosix();

// The reference server program (NUMEKO_SERVER) run in the background with the given arguments
// (words separated by blanks); killed if it is still running when this object goes.
class ServerProgram {
  public:
    explicit ServerProgram(const std::string& arguments);
    ~ServerProgram();
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    // The first line it printed (without its end), waited for up to 30 s; empty if none came.
    const std::string& firstLine() const { return firstLine_; }
    // Waits up to seconds for it to exit and collects what it printed after the first line.
    // Its exit status, or -1 when it had to be killed.
    int wait(int seconds, std::string& output);

  private:
    struct Process;
    std::unique_ptr<Process> process_;
    std::string firstLine_;
};

// A temporary file that both the test and the simulator reach: its name for each of them (under
// Wine the simulator gets the Windows name of the same file). Removed when this object goes.
class SharedFile {
  public:
    explicit SharedFile(const std::string& name);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;
    const std::string& forTest() const { return forTest_; }
    const std::string& forSimulator() const { return forSimulator_; }

  private:
    std::string forTest_;
    std::string forSimulator_;
};

// Removes the carriage returns of Windows line ends.
std::string unixLineEnds(const std::string& text);

}  // namespace numeko
