// Running a minisim script as a child process and collecting what it printed. The same scenarios
// run in three hosts: minisim on Linux, minisim.exe under Wine started from a Linux test
// (NUMEKO_E2E_WINE), and minisim.exe started from a test that itself runs under Wine.
#pragma once

#include <string>
#include <vector>

struct MinisimResult {
    int status = -1;     // exit status; -1 when it did not exit normally or was killed
    std::string output;  // standard output and standard error, interleaved, lines ending in \n
};

// Writes the script to a temporary file and runs minisim on it, killing it after timeoutSeconds.
MinisimResult runMinisim(const std::string& script, int timeoutSeconds = 60);

// The server transports that a link from this host can reach.
enum class Transport { Pipe, Tcp };
std::vector<Transport> hostTransports();

// Removes the carriage returns of Windows line ends.
std::string unixLineEnds(const std::string& text);
