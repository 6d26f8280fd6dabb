// IcarusRun: iverilog and vvp as child processes.
#include "icarus_run.h"

namespace numeko {

// Each run object gets its own directory under vpihost_runs, prepared by makeFreshDir before any
// run writes into it.
IcarusRun::IcarusRun(const std::string& name) : dir_("vpihost_runs/" + name) {
    makeFreshDir(dir_);
}

IcarusResult IcarusRun::run(const std::string& design, const std::string& script,
                            const std::string& environment) const {
    writeFile(dir_ + "/design.v", design);
    // The paths are single-quoted for the shell, so the directory may hold spaces but no single
    // quote.
    IcarusResult compiled = runShell(std::string(NUMEKO_IVERILOG) + " -o '" + dir_ +
                                     "/design.vvp' '" + dir_ + "/design.v'");
    if (compiled.exitCode != 0) {
        compiled.output = "iverilog failed:\n" + compiled.output;
        compiled.exitCode = compiled.exitCode == 0 ? -1 : compiled.exitCode;
        return compiled;
    }
    // vvp starts inside dir_, so design.vvp, the script name and any file the run writes by a
    // relative name resolve there; the environment words apply to vvp alone. -M adds the VPI
    // module directory and -m loads numeko from it.
    std::string command = std::string("cd '") + dir_ + "' && " + environment + " " + NUMEKO_VVP +
                          " -n -M '" + NUMEKO_VPI_DIR + "' -m numeko design.vvp";
    if (!script.empty()) {
        writeFile(dir_ + "/" + scriptName, script);
        command += " '+numeko+script=" + scriptName + "'";
    }
    // Input comes from /dev/null, so vvp never waits on a terminal for interactive input.
    return runShell(command + " " + arguments + " </dev/null");
}

}  // namespace numeko
