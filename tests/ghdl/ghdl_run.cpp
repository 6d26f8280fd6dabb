// GhdlRun: ghdl as a child process.
#include "ghdl_run.h"

#include <sstream>

namespace numeko {

GhdlRun::GhdlRun(const std::string& name) : dir_("ghdl_runs/" + name) {
    makeFreshDir(dir_);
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
    std::string command = std::string("cd '") + dir_ + "' && " + NUMEKO_GHDL_RUN_ENV + " " +
                          environment + " timeout 60 " + NUMEKO_GHDL +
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

}  // namespace numeko
