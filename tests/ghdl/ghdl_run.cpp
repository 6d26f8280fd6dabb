// GhdlRun: ghdl as a child process.
#include "ghdl_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

GhdlResult runShell(const std::string& command) {
    GhdlResult result;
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
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
}  // namespace

GhdlRun::GhdlRun(const std::string& name) : dir_("ghdl_runs/" + name) {
    runShell("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'");
}

GhdlResult GhdlRun::run(const std::string& design, const std::string& script,
                        const std::string& options) const {
    writeFile(dir_ + "/design.vhd", design);
    const std::string ghdl = std::string("cd '") + dir_ + "' && " + NUMEKO_GHDL;
    GhdlResult built =
        runShell(ghdl + " -a --std=08 design.vhd && " + NUMEKO_GHDL + " -e --std=08 top");
    if (built.exitCode != 0) {
        built.output = "ghdl could not build the design:\n" + built.output;
        return built;
    }
    // A time limit of its own: a hanging simulation fails its test instead of the whole run.
    std::string command = std::string("cd '") + dir_ + "' && " + NUMEKO_GHDL_RUN_ENV +
                          " timeout 60 " + NUMEKO_GHDL +
                          " -r --std=08 top --vpi=" + NUMEKO_GHDL_VPI + " " + options;
    if (!script.empty()) {
        writeFile(dir_ + "/start.tcl", script);
        command += " +numeko+script=start.tcl";
    }
    GhdlResult result = runShell(command + " </dev/null");
    // GHDL prints its loading lines; they say nothing about the link.
    std::istringstream lines(result.output);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("loading VPI module", 0) != 0 && line != "VPI module loaded!") {
            kept += line + "\n";
        }
    }
    result.output = kept;
    return result;
}

int countLines(const std::string& text, const std::string& what) {
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        count += line.find(what) != std::string::npos ? 1 : 0;
    }
    return count;
}
