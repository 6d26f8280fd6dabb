// runShell and its helpers: the shell through popen.
#include "sim_process.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace numeko {

// The " 2>&1" suffix sends the command's standard error into the same pipe, and the loop reads
// until end of file, so output holds both streams interleaved as the shell wrote them.
SimResult runShell(const std::string& command) {
    SimResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        // If popen fails, the result keeps exitCode -1 and empty output.
        return result;
    }
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, count);
    }
    int status = pclose(pipe);
    // A child that did not exit normally (for example, one killed by a signal) is reported as -1,
    // the same as a failed popen.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

void makeFreshDir(const std::string& dir) {
    runShell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
}

int countLines(const std::string& text, const std::string& what) {
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // A line counts once, however many times what occurs in it.
        count += line.find(what) != std::string::npos ? 1 : 0;
    }
    return count;
}

}  // namespace numeko
