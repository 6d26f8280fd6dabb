// IcarusRun: compiles a Verilog design with iverilog in a fresh directory and runs it in vvp with
// numeko.vpi and a Tcl start script, collecting everything the run printed.
#pragma once

#include <string>

#include "sim_process.h"

namespace numeko {

using IcarusResult = SimResult;

class IcarusRun {
  public:
    // name: a directory of its own under the test's working directory.
    explicit IcarusRun(const std::string& name);

    // Compiles design and runs it; script goes to +numeko+script= unless empty; environment
    // ("NAME=value ...") is set for vvp alone.
    IcarusResult run(const std::string& design, const std::string& script,
                     const std::string& environment = "") const;

    const std::string& dir() const { return dir_; }
    // The name the script is written under in dir() (no single quote).
    std::string scriptName = "start.tcl";
    // More arguments for vvp, after the design (shell words).
    std::string arguments;

  private:
    std::string dir_;
};

}  // namespace numeko
