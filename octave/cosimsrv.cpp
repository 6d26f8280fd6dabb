// The Octave entry points: cosimsrv (serve n-functions to the simulator's library) and the
// command form behind cosimcmd.
#include <octave/interpreter.h>
#include <octave/oct.h>

#include <cctype>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include "octave_server.h"
#include "platform/shared_pipe_name.h"

namespace {

// Converts through unsigned char because tolower on a negative char value is undefined.
std::string lower(std::string text) {
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Accepts a real scalar or a one-element integer. Octave's error() raises and does not return.
double wholeNumber(const octave_value& value, const std::string& option, double low, double high) {
    if (!value.is_real_scalar() && !(value.isinteger() && value.numel() == 1)) {
        error("cosimsrv: '%s' takes a number", option.c_str());
    }
    const double number = value.double_value();
    // Range first: casting NaN, an infinity or a huge number to an integer is undefined.
    if (!(number >= low && number <= high) || number != std::floor(number)) {
        error("cosimsrv: '%s' takes a whole number from %.0f to %.0f", option.c_str(), low, high);
    }
    return number;
}

// The names of 'nfunctions': a cell array of them, or one name.
std::set<std::string> functionNames(const octave_value& value) {
    const char* usage =
        "cosimsrv: 'nfunctions' takes a cell array of function names, such as "
        "{'tb_fn', 'v_fn'}";
    // A set sorts the names and drops duplicates. An empty cell array leaves it empty and gets the
    // usage error below.
    std::set<std::string> names;
    // A single-row char array is taken as one name.
    if (value.is_string() && value.rows() == 1) {
        names.insert(value.string_value());
    } else if (value.iscellstr()) {
        const Array<std::string> list = value.cellstr_value();
        for (octave_idx_type k = 0; k < list.numel(); ++k) {
            names.insert(list(k));
        }
    } else {
        error("%s", usage);
    }
    if (names.empty()) {
        error("%s", usage);
    }
    for (const std::string& name : names) {
        if (!cosim_octave::isFunctionName(name)) {
            error("cosimsrv: 'nfunctions': '%s' is not the name of an Octave function",
                  name.c_str());
        }
    }
    return names;
}

// The pipe name defaults to the shared name even when a socket is chosen later.
cosim_octave::ServeOptions parseOptions(const octave_value_list& args) {
    cosim_octave::ServeOptions options;
    options.pipeName = numeko::platform::sharedPipeName();
    for (int i = 0; i < args.length(); ++i) {
        if (!args(i).is_string()) {
            error("cosimsrv: option %d must be a name such as 'socket', 'host', 'connections'",
                  i + 1);
        }
        const std::string name = lower(args(i).string_value());
        // Each option that takes a value consumes it with ++i, so the loop resumes at the next
        // option name.
        const bool hasValue = i + 1 < args.length();
        if (name == "quiet") {
            options.verbosity = 0;
        } else if (name == "verbose") {
            options.verbosity = 2;
        } else if (name == "pipe") {
            options.usePipe = true;
            // The value is optional and is taken whenever the next argument is a string. For
            // example, ('pipe', 'quiet') names the pipe "quiet".
            if (hasValue && args(i + 1).is_string()) {
                options.pipeName = args(++i).string_value();
            }
        } else if (name != "socket" && name != "host" && name != "connections" && name != "calls" &&
                   name != "onready" && name != "nfunctions") {
            error("cosimsrv: unknown option '%s'", name.c_str());
        } else if (!hasValue) {
            error("cosimsrv: option '%s' needs a value", name.c_str());
        } else if (name == "socket") {
            // 'pipe' and 'socket' set the same flag, so whichever comes last decides the
            // transport.
            options.usePipe = false;
            options.port = uint16_t(wholeNumber(args(++i), name, 0, 65535));
        } else if (name == "host") {
            if (!args(i + 1).is_string()) {
                error("cosimsrv: 'host' takes a host name or dotted address");
            }
            options.host = args(++i).string_value();
        } else if (name == "connections" || name == "calls") {
            // The upper limit is 2^53, up to which a double holds every whole number exactly, so
            // the cast below does not overflow or round.
            const double limit = wholeNumber(args(++i), name, 1, 9007199254740992.0);
            (name == "calls" ? options.calls : options.connections) = uint64_t(limit);
        } else if (name == "onready") {
            options.onReady = args(++i);
            if (!options.onReady.is_function_handle()) {
                error("cosimsrv: 'onready' takes a function handle");
            }
        } else if (name == "nfunctions") {
            options.nfunctions = functionNames(args(++i));
        }
    }
    // Checked after all arguments, so the order of 'host' and 'pipe' does not matter.
    if (options.usePipe && !options.host.empty()) {
        error("cosimsrv: 'host' applies to 'socket' only");
    }
    return options;
}

}  // namespace

DEFMETHOD_DLD(cosimsrv, interp, args, nargout,
              "-*- texinfo -*-\n"
              "@deftypefn  {} {} cosimsrv ()\n"
              "@deftypefnx {} {} cosimsrv ('socket', @var{port})\n"
              "@deftypefnx {} {@var{stats} =} cosimsrv (@dots{}, @var{option}, @var{value})\n"
              "Serve n-functions to an HDL simulator over the local shared pipe or TCP.\n\n"
              "Each call runs the Octave function named by the link's n-function as\n"
              "@code{[out, tnext] = fn (in, t, info)}.  Options: 'pipe' NAME (default: the\n"
              "environment variable NUMEKO_PIPE, else the fixed name), 'host' (address to bind),\n"
              "'connections' N, 'calls' N (return after so many), 'quiet', 'verbose',\n"
              "'onready' (a function handle called once listening), 'nfunctions' (a cell\n"
              "array of the only function names that calls may run).  TCP binds 127.0.0.1\n"
              "unless 'host' names another address.  Ctrl-C returns.\n"
              "After 'calls' the connection stays open: cosimsrv of the same endpoint goes on\n"
              "with it, cosimsrv ('close') closes it.\n"
              "@seealso{cosimcmd, logic2num, num2logic}\n"
              "@end deftypefn") {
    // The command form needs exactly two arguments and an exact, case-sensitive first name.
    if (args.length() == 2 && args(0).is_string() && args(0).string_value() == "__command__") {
        // A char matrix with several rows is refused; an empty string passes on to the sender.
        if (!args(1).is_string() || args(1).rows() > 1) {
            error("cosimcmd: the command must be one line of text");
        }
        // Non-null only while a server is running, that is, during an n-function call.
        cosim_octave::OctaveServer* server = cosim_octave::OctaveServer::current();
        if (server == nullptr) {
            error(
                "cosimcmd: no connection is being served; call it from an n-function while "
                "cosimsrv runs");
        }
        try {
            server->queueCommand(args(1).string_value());
        } catch (const std::runtime_error& e) {
            error("cosimcmd: %s", e.what());
        }
        return octave_value_list();
    }
    // Refused here so that an n-function cannot start a second server inside the running one.
    if (cosim_octave::OctaveServer::current() != nullptr) {
        error("cosimsrv: already serving; cosimsrv cannot be called from an n-function");
    }
    // 'close' is matched case-insensitively and returns whether a paused connection was closed.
    if (args.length() == 1 && args(0).is_string() && lower(args(0).string_value()) == "close") {
        const bool closed = cosim_octave::OctaveServer::closePaused();
        return octave_value(closed);
    }
    cosim_octave::ServeOptions options = parseOptions(args);
    cosim_octave::ServeStats stats;
    try {
        // The server lives inside the try block, so it is destroyed before a failure becomes an
        // Octave error.
        cosim_octave::OctaveServer server(interp, std::move(options));
        stats = server.run();
    } catch (const std::runtime_error& e) {
        // Octave's own errors derive from runtime_error too and must keep their identity.
        if (dynamic_cast<const octave::execution_exception*>(&e) != nullptr) {
            throw;
        }
        error("cosimsrv: %s", e.what());
    }
    // The statistics struct is built only when an output is requested, with each count converted
    // to a double.
    if (nargout == 0) {
        return octave_value_list();
    }
    octave_scalar_map result;
    result.assign("connections", double(stats.connections));
    result.assign("calls", double(stats.calls));
    result.assign("failures", double(stats.failures));
    return octave_value(result);
}
