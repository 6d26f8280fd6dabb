// NvcRun: nvc as a child process.
#include "nvc_run.h"

#include <sstream>

namespace numeko {

NvcRun::NvcRun(const std::string& name) : dir_("nvc_runs/" + name) {
    makeFreshDir(dir_);
}

SimResult NvcRun::run(const std::string& design, const std::string& script,
                      const std::string& options) const {
    writeFile(dir_ + "/design.vhd", design);
    const std::string nvc = std::string("cd '") + dir_ + "' && " + NUMEKO_NVC + " --std=2008";
    SimResult built = runShell(nvc + " -a design.vhd -e top");
    if (built.exitCode != 0) {
        built.output = "nvc could not build the design:\n" + built.output;
        return built;
    }
    // A time limit of its own: a hanging simulation fails its test instead of the whole run.
    std::string command = std::string("cd '") + dir_ + "' && " + NUMEKO_NVC_RUN_ENV + " " +
                          environment + " timeout 60 " + NUMEKO_NVC +
                          " --std=2008 -r --load=" + NUMEKO_NVC_PLUGIN + " top " + options;
    if (!script.empty()) {
        writeFile(dir_ + "/start.tcl", script);
        command += " +numeko+script=start.tcl";
    }
    SimResult result = runShell(command + " </dev/null");
    // NVC's line about loading the plugin says nothing about the link.
    std::istringstream lines(result.output);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("loading plugin") == std::string::npos) {
            kept += line + "\n";
        }
    }
    result.output = kept;
    return result;
}

}  // namespace numeko
