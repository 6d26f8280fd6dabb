// NvcRun: analyses and elaborates a VHDL design with NVC in a fresh directory and runs it with
// numeko_nvc.so and a Tcl start script, collecting everything the run printed.
#pragma once

#include <string>

#include "sim_process.h"

namespace numeko {

class NvcRun {
  public:
    // name: a directory of its own under the test's working directory.
    explicit NvcRun(const std::string& name);

    // Analyses the design, elaborates its entity top and runs it; script goes to
    // +numeko+script= unless empty; options go to the run.
    SimResult run(const std::string& design, const std::string& script,
                  const std::string& options = "") const;

    const std::string& dir() const { return dir_; }
    // Set for the run alone ("NAME=value ...").
    std::string environment;

  private:
    std::string dir_;
};

}  // namespace numeko
