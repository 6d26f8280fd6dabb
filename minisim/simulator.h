// The simulator: the Tcl interpreter, the design, the kernel, the loaded foreign libraries and
// the callbacks they registered. One per process, reached by the FLI functions.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "design.h"
#include "hdl/fli.h"
#include "kernel.h"
#include "sim_type.h"

namespace minisim {

class Simulator {
  public:
    // The one simulator of the process; never destroyed, so that foreign code may call in while
    // the process exits.
    static Simulator& instance();

    // Creates the interpreter and the commands. Call once, on the thread that runs everything.
    void start();

    Tcl_Interp* interp() const { return interp_; }
    TypeTable& types() { return types_; }
    Design& design() { return design_; }
    Kernel& kernel() { return kernel_; }

    int resolution() const { return resolution_; }
    // Throws TextException once a region exists or for an exponent out of range.
    void setResolution(int exponent);

    // Writes text to standard output unchanged, after what the interpreter has buffered.
    void print(const char* text, size_t length);

    // Loads a foreign library and calls its entry; throws TextException when either is missing.
    void load(const std::string& library, const std::string& entry);
    bool firstInit() const { return firstInit_; }
    void keepLoaded() { keepLoaded_ = true; }
    bool keptLoaded() const { return keepLoaded_; }

    void addQuitCallback(FliCallback routine, void* parameter);
    void addRestartCallback(FliCallback routine, void* parameter);
    // A Tcl command whose handler gets the command's words joined by single blanks.
    void addForeignCommand(const char* name, FliCommandHandler handler);

    // Restart callbacks, then the old callbacks and processes forgotten, time 0, initial values,
    // and every library's entry called again.
    void restart();
    // Quit callbacks (once), then exit with the status.
    [[noreturn]] void quit(int status);

    // Runs the Tcl asynchronous handlers that another thread has marked.
    void serveAsync();

    // Enumeration of a region's signals in declaration order.
    Signal* firstSignal(Region* region);
    Signal* nextSignal();

  private:
    Simulator() = default;

    struct Library {
        std::string path;
        void* handle;
        void* entry;
    };
    void callEntry(const Library& library, bool first);
    void callQuitCallbacks();

    Tcl_Interp* interp_ = nullptr;
    std::thread::id mainThread_;
    TypeTable types_;
    Design design_;
    Kernel kernel_;
    int resolution_ = -9;
    bool firstInit_ = false;
    bool keepLoaded_ = false;
    bool restarting_ = false;
    bool quitting_ = false;
    std::vector<Library> libraries_;
    std::vector<std::pair<FliCallback, void*>> quitCallbacks_;
    std::vector<std::pair<FliCallback, void*>> restartCallbacks_;
    Region* iterationRegion_ = nullptr;
    size_t iterationIndex_ = 0;
};

}  // namespace minisim
