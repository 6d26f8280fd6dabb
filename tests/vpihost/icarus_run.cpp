// IcarusRun: iverilog and vvp as child processes.
#include "icarus_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {
// Replaces the file's contents; failures to open or write go unreported.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// Runs the command through the shell with stderr merged into stdout, collecting all output until
// the pipe closes.
IcarusResult runShell(const std::string& command) {
    IcarusResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return result;
    }
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, count);
    }
    int status = pclose(pipe);
    // A child that did not exit normally, such as one killed by a signal, reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
}  // namespace

// Each run name gets its own directory under vpihost_runs, emptied here so files from an earlier
// run do not remain.
IcarusRun::IcarusRun(const std::string& name) : dir_("vpihost_runs/" + name) {
    runShell("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'");
}

IcarusResult IcarusRun::run(const std::string& design, const std::string& script,
                            const std::string& environment) const {
    // Compiles first; a failed compile returns its labelled output without starting vvp.
    writeFile(dir_ + "/design.v", design);
    IcarusResult compiled = runShell(std::string(NUMEKO_IVERILOG) + " -o '" + dir_ +
                                     "/design.vvp' '" + dir_ + "/design.v'");
    if (compiled.exitCode != 0) {
        compiled.output = "iverilog failed:\n" + compiled.output;
        compiled.exitCode = compiled.exitCode == 0 ? -1 : compiled.exitCode;
        return compiled;
    }
    // vvp runs inside the run directory and loads the numeko module from NUMEKO_VPI_DIR;
    // environment is placed before the command.
    std::string command = std::string("cd '") + dir_ + "' && " + environment + " " + NUMEKO_VVP +
                          " -n -M '" + NUMEKO_VPI_DIR + "' -m numeko design.vvp";
    if (!script.empty()) {
        writeFile(dir_ + "/" + scriptName, script);
        command += " '+numeko+script=" + scriptName + "'";
    }
    // Standard input comes from /dev/null, so vvp never waits on a terminal.
    return runShell(command + " </dev/null");
}

// Counts the lines containing what; a line with several matches counts once.
int countLines(const std::string& text, const std::string& what) {
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        count += line.find(what) != std::string::npos ? 1 : 0;
    }
    return count;
}
