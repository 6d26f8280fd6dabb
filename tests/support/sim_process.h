// A simulator run as a child process for the end-to-end tests: its exit code and everything it
// printed, plus the file and text helpers the runners share.
#pragma once

#include <string>

namespace numeko {

struct SimResult {
    int exitCode = -1;
    std::string output;
};

// Runs command in a shell, its standard error joined to its output.
SimResult runShell(const std::string& command);

// Writes text to path, replacing what was there.
void writeFile(const std::string& path, const std::string& text);

// Removes dir and makes it again, empty.
void makeFreshDir(const std::string& dir);

// Counts the lines of text that contain what.
int countLines(const std::string& text, const std::string& what);

}  // namespace numeko
