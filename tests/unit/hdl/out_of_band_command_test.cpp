// The simulator command that an out-of-band message runs: a command that fails is named with the
// interpreter's error in one warning line; one that succeeds prints nothing.
#include <gtest/gtest.h>

#include <string>

#include "hdl/fli_api.h"
#include "hdl/host_services.h"
#include "support/fake_hdl_api.h"

namespace numeko {

namespace {

// The interpreter: fails every command that starts with "bad" with the error set by the test.
struct FakeInterpreter {
    static std::string& error() {
        static std::string text;
        return text;
    }
    static int eval(const char* command) { return std::string(command).rfind("bad", 0) == 0; }
    static const char* result(void*) { return error().c_str(); }
    static void* interp() { return &error(); }
};

// Puts the fake interpreter into the host services for the scope's lifetime.
class InterpreterScope {
  public:
    InterpreterScope() : saved_(hostServices()) {
        HostServices& host = hostServices();
        host.mti_Cmd = &FakeInterpreter::eval;
        host.mti_Interp = &FakeInterpreter::interp;
        host.Tcl_GetStringResult = &FakeInterpreter::result;
        host.Tcl_ResetResult = nullptr;
    }
    ~InterpreterScope() { hostServices() = saved_; }

  private:
    HostServices saved_;
};

}  // namespace

TEST(OutOfBandCommand, AFailedCommandIsOneWarningLine) {
    const std::string longCommand = "bad " + std::string(200, 'x');
    const struct {
        const char* what;
        std::string command;
        std::string error;
        std::string transcript;
    } cases[] = {
        {"success", "run 10", "", ""},
        {"failure", "bad 1", "invalid command name \"bad\"",
         "NKwarn - Server command failed: bad 1: invalid command name \"bad\"\n"},
        {"lines in both", "bad\nrun 1", "first\nsecond",
         "NKwarn - Server command failed: bad run 1: first second\n"},
        {"empty error", "bad", "", "NKwarn - Server command failed: bad: \n"},
        {"long command", longCommand, "too long",
         "NKwarn - Server command failed: " + longCommand.substr(0, 97) + "...: too long\n"},
    };
    InterpreterScope interpreter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHdlApiScope api;
        FakeInterpreter::error() = c.error;
        // The bindings' implementation, not the fake's recording one.
        fliExecuteCommand(api.api(), c.command.c_str());
        EXPECT_EQ(api->transcript(), c.transcript);
    }
}

}  // namespace numeko
