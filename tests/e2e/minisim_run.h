// Running a minisim script as a child process and collecting what it printed.
#pragma once

#include <string>

struct MinisimResult {
    int status = -1;     // exit status; -1 when it did not exit normally
    std::string output;  // standard output and standard error, interleaved
};

// Writes the script to a temporary file and runs minisim on it, killing it after timeoutSeconds.
MinisimResult runMinisim(const std::string& script, int timeoutSeconds = 60);
