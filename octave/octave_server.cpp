// Serving connections on Octave's main thread and running n-functions as Octave functions.
#include "octave_server.h"

#include <arpa/inet.h>
#include <octave/interpreter.h>
#include <octave/parse.h>
#include <octave/quit.h>
#include <octave/symtab.h>

#include <cctype>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "connection.h"
#include "port_values.h"
#include "server_wait.h"
#include "spin_wait.h"

namespace cosim_octave {

namespace {

// Both the listener's accept and the server stream wait this long at most, so octave_quit sees
// Ctrl-C within about a tenth of a second.
constexpr int kSliceMs = 100;

// run pushes itself here and keeps the old value in previous_, and the destructor pops it, so
// servers started inside one another form a stack.
OctaveServer* runningServer = nullptr;

}  // namespace

// A valid name is made of dot-separated parts, each starting with a letter and then letters,
// digits or underscores. "a.b_2" passes, while "", "a.", "a..b" and "_x" fail.
bool isFunctionName(const std::string& name) {
    bool start = true;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (start) {
            if (!std::isalpha(u)) {
                return false;
            }
            start = false;
        } else if (c == '.') {
            start = true;
        } else if (!std::isalnum(u) && c != '_') {
            return false;
        }
    }
    return !start;
}

namespace {

// 10^exponent as exactly as a double allows (exact for the usual exponents).
double tenTo(int exponent) {
    // The sign of the exponent is ignored here, and callers choose to multiply or divide by the
    // result.
    double value = 1;
    for (int i = 0; i < std::abs(exponent); ++i) {
        value *= 10;
    }
    return value;
}

// Resolution is a power-of-ten exponent. At -9, 1500 ticks become 1500 / 1e9 = 1.5e-6 s; a
// positive resolution multiplies instead.
double ticksToSeconds(int64_t ticks, int resolution) {
    return resolution <= 0 ? double(ticks) / tenTo(resolution) : double(ticks) * tenTo(resolution);
}

// An immediate call names the function to run in its text, whatever the instance was linked to.
const std::string& functionOf(const peer::Call& call) {
    return call.withText && !call.text.empty() ? call.text : call.nfuncName();
}

int64_t nextTicks(const octave_value& value, int resolution, const std::string& name) {
    if (!(value.isnumeric() || value.islogical()) || value.iscomplex() || value.numel() != 1) {
        throw std::runtime_error(name + ": tnext must be empty (done) or one real time in " +
                                 "seconds (or int64 ticks), got a " + value.dims().str() + " " +
                                 value.class_name());
    }
    // A value of an integer class is taken as ticks as it stands, with no scaling by resolution.
    if (value.isinteger()) {
        return value.int64_value();
    }
    const double seconds = value.double_value();
    // At resolution -9, 2.5e-6 s becomes 2500 ticks. The nearbyint call rounds a fractional tick
    // to the nearest whole one.
    const double ticks =
        resolution <= 0 ? seconds * tenTo(resolution) : seconds / tenTo(resolution);
    const double rounded = std::nearbyint(ticks);
    // The bounds are -2^63 and 2^63, the range of int64_t. A larger value, or NaN or Inf, would
    // overflow the conversion below.
    if (!std::isfinite(ticks) || rounded < -9.2233720368547758e18 ||
        rounded >= 9.2233720368547758e18) {
        throw std::runtime_error(name + ": tnext " + std::to_string(seconds) +
                                 " s is not a time the simulator can reach");
    }
    return int64_t(rounded);
}

std::string peerAddress(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // The listener makes only IPv4 or Unix-domain sockets, so anything that is not IPv4 is the
    // pipe.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.ss_family != AF_INET) {
        return "the local pipe";
    }
    char text[INET_ADDRSTRLEN] = "";
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
}

}  // namespace

// Serving holds the state that can outlive one run: when run returns with the connection still
// open, the whole object moves to paused_ for a later cosimsrv.
struct OctaveServer::Serving {
    explicit Serving(Listener opened, std::string key)
        : listener(std::move(opened)), endpointKey(std::move(key)) {}

    Listener listener;
    std::string endpointKey;  // the endpoint as asked for, to match a later cosimsrv
    // Each run sets this to itself, and the connection's callbacks find the answering server
    // through it.
    OctaveServer* owner = nullptr;
    CommandSender commands;
    std::unique_ptr<peer::SocketStream> stream;  // before the connection, which reads through it
    std::unique_ptr<Connection> connection;
    std::map<uint32_t, InstanceState> instances;
    std::map<std::string, ResolvedFunction> functions;  // by n-function name
    RepeatedFailures failures;                          // of the connection's links
};

// Because this is static, a paused connection survives the OctaveServer that served it, until a
// run on another endpoint or closePaused drops it.
std::unique_ptr<OctaveServer::Serving> OctaveServer::paused_;

OctaveServer::OctaveServer(octave::interpreter& interp, ServeOptions options)
    : interp_(interp), options_(std::move(options)) {}

OctaveServer::~OctaveServer() {
    if (runningServer == this) {
        runningServer = previous_;
    }
}

OctaveServer* OctaveServer::current() {
    return runningServer;
}

bool OctaveServer::closePaused() {
    const bool had = paused_ != nullptr;
    paused_.reset();
    return had;
}

void OctaveServer::queueCommand(std::string text) {
    // The connection is null between connections, so there is nothing to send commands to.
    if (!serving_ || !serving_->connection) {
        throw std::runtime_error("no connection is being served");
    }
    serving_->commands.enqueue(std::move(text));
    // Goes at once when nothing is in flight; otherwise when the library has taken the last one.
    pumpCommands();
}

void OctaveServer::pumpCommands() {
    // A failed send becomes a warning, so it never escapes into an n-function's call or the serve
    // loop.
    try {
        serving_->commands.pump();
    } catch (const std::runtime_error& e) {
        warn(std::string("cosimcmd: ") + e.what());
    }
}

void OctaveServer::say(int level, const std::string& text) {
    if (options_.verbosity >= level) {
        octave_stdout << "cosimsrv: " << text << std::endl;
    }
}

void OctaveServer::warn(const std::string& text, const char* id) {
    if (options_.verbosity > 0) {
        // Where the user's script called cosimsrv says nothing about a call that failed.
        octave::error_system& errors = interp_.get_error_system();
        // backtrace_on_warning returns the old setting, which is put back below even if the
        // warning was turned into an error.
        const bool backtrace = errors.backtrace_on_warning(false);
        try {
            warning_with_id(id, "cosimsrv: %s", text.c_str());
        } catch (const octave::execution_exception&) {
            // The user made this warning an error; serving goes on all the same.
            interp_.recover_from_exception();
            std::cerr << "error: cosimsrv: " << text << std::endl;
        }
        errors.backtrace_on_warning(backtrace);
    }
}

ServeStats OctaveServer::run() {
    previous_ = runningServer;
    runningServer = this;
    // Because this is static, the spin-setting problem is warned about once per Octave process,
    // not once per run.
    static bool spinWarned = false;
    if (!spinSetting().problem.empty() && !spinWarned) {
        spinWarned = true;
        warn(spinSetting().problem, "cosimsrv:environment");
    }
    // With an empty host the key is "socket :4449", which matches only a later call with the same
    // empty host.
    const std::string key = options_.usePipe
                                ? "pipe " + options_.pipeName
                                : "socket " + options_.host + ":" + std::to_string(options_.port);
    if (paused_ && paused_->endpointKey != key) {
        say(1, "closing the connection left open on " + paused_->listener.describe());
        for (const std::string& line : paused_->failures.close()) {
            warn(line);
        }
        paused_.reset();
    }
    if (paused_) {
        // The listener is kept, so the same port or pipe file goes on being used.
        serving_ = std::move(paused_);
        say(1, "going on with the open connection on " + serving_->listener.describe());
    } else {
        serving_ = std::make_unique<Serving>(options_.usePipe
                                                 ? Listener::pipe(options_.pipeName)
                                                 : Listener::tcp(options_.host, options_.port),
                                             key);
        say(1, "listening on " + serving_->listener.describe());
        const Listener& listener = serving_->listener;
        if (!listener.isPipe() && !listener.loopback()) {
            std::string who = "any Octave function on the path";
            if (!options_.nfunctions.empty()) {
                who = "the n-functions";
                const char* separator = " ";
                for (const std::string& name : options_.nfunctions) {
                    who += separator + name;
                    separator = ", ";
                }
            }
            warn("listening on " + listener.address() +
                     ": any machine that reaches this port can call " + who,
                 "cosimsrv:network");
        }
    }
    serving_->owner = this;
    // A pipe listener has port 0, so onready gets 0 in that case.
    if (!serving_->connection && options_.onReady.is_defined()) {
        const double port = serving_->listener.port();
        octave::feval(options_.onReady, octave_value_list(octave_value(port)), 0);
    }
    // Going on with a connection, onready is not called again: what it starts is already there.
    if (serving_->connection && !continueConnection()) {
        return stats_;
    }
    // A limit of 0 means no limit. Failed calls count toward the call limit too, since answer
    // counts every call.
    while ((options_.connections == 0 || stats_.connections < options_.connections) &&
           (options_.calls == 0 || stats_.calls < options_.calls)) {
        // This raises Octave's interrupt if Ctrl-C is pending, which leaves run by exception.
        octave_quit();
        platform::Socket client = serving_->listener.accept(kSliceMs);
        if (!client.valid()) {
            continue;
        }
        say(1, "connection from " + peerAddress(fdOf(client)));
        openConnection(std::move(client));
        // False means the connection was paused when the call limit was reached, so serving stops
        // here.
        if (!continueConnection()) {
            break;
        }
    }
    return stats_;
}

void OctaveServer::openConnection(platform::Socket client) {
    // The lambdas capture this raw pointer. The Serving object keeps its address when its
    // unique_ptr moves to paused_, so the pointer stays valid for a resumed connection.
    Serving* serving = serving_.get();
    // Instances, resolved functions and failure records start fresh for each new connection.
    serving->instances.clear();
    serving->functions.clear();
    serving->failures = RepeatedFailures();
    Connection::EndpointHandler endpoint;
    if (serving->listener.isPipe()) {
        serving->commands.usePipe(serving->listener.pipeName());
    } else {
        // Over TCP, the connection hands over the port and address for commands through this
        // handler.
        endpoint = [serving](uint16_t port, uint32_t address) {
            serving->commands.useSocket(port, address);
        };
    }
    // The callbacks reach the server through the serving state, whose owner changes when a
    // later cosimsrv goes on with this connection.
    serving->stream = serverStream(
        std::move(client), kSliceMs, [serving] { serving->owner->idle(); },
        [serving] { return serving->commands.inFlightFd(); });
    serving->connection = std::make_unique<Connection>(
        *serving->stream,
        [serving](const peer::Call& call, peer::Reply& reply) {
            OctaveServer& server = *serving->owner;
            server.answer(call, reply);
            // Once the call limit is reached, the connection stops after sending this reply, and
            // serve returns with stopped() set.
            if (server.options_.calls != 0 && server.stats_.calls >= server.options_.calls) {
                serving->connection->stopAfterReply();
            }
        },
        endpoint);
}

bool OctaveServer::continueConnection() {
    Serving& serving = *serving_;
    std::string reason;
    try {
        // An empty reason means a normal close or a stop; any other text says why the connection
        // ended.
        reason = serving.connection->serve();
    } catch (...) {
        // Ctrl-C or exit ends the connection on their way out: what it owes is said first.
        try {
            // Errors from reporting are swallowed, so the original Ctrl-C or exit exception is the
            // one rethrown.
            closeFailures();
        } catch (...) {
        }
        throw;
    }
    // Stopping at the call limit pauses the connection instead of closing it.
    if (reason.empty() && serving.connection->stopped()) {
        say(1, "returning after " + std::to_string(stats_.calls) + " call" +
                   (stats_.calls == 1 ? "" : "s") +
                   "; the connection stays open for the next cosimsrv on this endpoint");
        // No Octave values in what outlives this call: they may outlive the interpreter.
        serving.instances.clear();
        serving.functions.clear();
        paused_ = std::move(serving_);
        return false;
    }
    // The call count is read before the connection is destroyed.
    const uint64_t calls = serving.connection->calls();
    // The connection goes before the stream it reads through.
    serving.connection.reset();
    serving.stream.reset();
    closeFailures();
    const size_t dropped = serving.commands.forget();
    if (dropped != 0) {
        warn(std::to_string(dropped) + " simulator command(s) not sent: the connection has ended");
    }
    if (!reason.empty()) {
        warn("connection ended: " + reason);
    } else {
        say(1,
            "connection closed after " + std::to_string(calls) + " call" + (calls == 1 ? "" : "s"));
    }
    // Only connections that have ended are counted, never a paused one.
    ++stats_.connections;
    return true;
}

void OctaveServer::closeFailures() {
    for (const std::string& line : serving_->failures.close()) {
        warn(line);
    }
}

void OctaveServer::idle() {
    // Raises Octave's interrupt on Ctrl-C; it ends the connection on its way to the prompt.
    octave_quit();
    pumpCommands();
}

void OctaveServer::answer(const peer::Call& call, peer::Reply& reply) {
    // Every call is counted, including ones that fail.
    ++stats_.calls;
    if (options_.verbosity >= 2) {
        say(2, "call " + std::to_string(call.callNumber) + " of " + functionOf(call) +
                   " (instance " + std::to_string(call.instanceKey) + ") at " +
                   std::to_string(call.time) + " ticks");
    }
    std::string failure;
    try {
        callNFunction(call, reply);
    } catch (const std::runtime_error& e) {
        failure = e.what();
    } catch (const std::bad_alloc&) {
        failure = functionOf(call) + ": out of memory";
    }
    if (!failure.empty()) {
        // Looked up again on the next call: the user may have fixed or defined it meanwhile.
        serving_->functions.erase(functionOf(call));
        ++stats_.failures;
        reply.fail(failure);
        // failed returns the lines to warn for this failure, which may be none.
        for (const std::string& line : serving_->failures.failed(call.instanceKey, failure)) {
            warn(line);
        }
    }
    // Commands the n-function asked for may go now: the simulator runs them after the reply.
    pumpCommands();
}

const OctaveServer::ResolvedFunction& OctaveServer::resolve(const std::string& name) {
    auto& functions = serving_->functions;
    const auto found = functions.find(name);
    if (found != functions.end()) {
        return found->second;
    }
    if (!isFunctionName(name)) {
        throw std::runtime_error("'" + name + "' is not the name of an Octave function");
    }
    ResolvedFunction resolved;
    try {
        // nargout reports the function's declared output count. An unknown name raises an Octave
        // error, which is recovered from here and reported by the check below.
        const octave_value_list result = octave::feval("nargout", octave_value(name), 1);
        resolved.outputs = result.length() > 0 ? result(0).int_value() : 0;
        resolved.function = interp_.get_symbol_table().find_function(name);
    } catch (const octave::execution_exception& e) {
        interp_.recover_from_exception();
        (void)e;
    }
    if (!resolved.function.is_defined()) {
        throw std::runtime_error("no Octave function named " + name);
    }
    // Functions with varargout report a negative count; they get both outputs asked for.
    resolved.outputs = resolved.outputs < 0 ? 2 : std::min(resolved.outputs, 2);
    // References into the map stay valid as other names are added.
    return functions[name] = std::move(resolved);
}

OctaveServer::InstanceState& OctaveServer::instanceState(const peer::Call& call) {
    auto& instances = serving_->instances;
    const auto found = instances.find(call.instanceKey);
    if (found != instances.end()) {
        return found->second;
    }
    // The ports struct and the driven-port lookup are built once per instance key. A port that is
    // both sent and driven is described as "inout".
    InstanceState state;
    octave_scalar_map ports;
    const auto describe = [&](uint32_t index, bool sent, bool driven) {
        const peer::PortDeclaration* port = call.port(index);
        if (port != nullptr) {
            ports.assign(fieldName(port->name), portDescription(*port, sent && driven ? "inout"
                                                                       : sent         ? "in"
                                                                                      : "out"));
        }
    };
    const auto& sent = call.instance.sentPorts;
    const auto& driven = call.instance.drivenPorts;
    for (uint32_t index : sent) {
        describe(index, true, std::find(driven.begin(), driven.end(), index) != driven.end());
    }
    // This loop adds ports that are only driven. It also records the field name of every driven
    // port, for lookup and for error texts such as "a, b".
    for (uint32_t index : driven) {
        if (std::find(sent.begin(), sent.end(), index) == sent.end()) {
            describe(index, false, true);
        }
        if (const peer::PortDeclaration* port = call.port(index)) {
            const std::string field = fieldName(port->name);
            state.drivenNames += (state.drivenNames.empty() ? "" : ", ") + field;
            state.drivenByField[field] = index;
        }
    }
    octave_scalar_map info;
    // These are placeholders; callNFunction sets nfunction, text, ticks and call on each call.
    info.assign("instance", double(call.instanceKey));
    info.assign("nfunction", call.nfuncName());
    info.assign("text", "");
    info.assign("ticks", octave_int64(0));
    info.assign("resolution", double(call.instance.resolution));
    info.assign("call", 0.0);
    info.assign("ports", ports);
    state.info = info;
    return instances[call.instanceKey] = std::move(state);
}

void OctaveServer::callNFunction(const peer::Call& call, peer::Reply& reply) {
    const std::string& name = functionOf(call);
    // An empty list allows any function.
    if (!options_.nfunctions.empty() && options_.nfunctions.count(name) == 0) {
        throw std::runtime_error("n-function '" + name +
                                 "' is not in the server's list of allowed n-functions");
    }
    const ResolvedFunction& function = resolve(name);

    octave_scalar_map in;
    for (const peer::PortValue& value : call.inputs) {
        in.assign(fieldName(value.port.name), portToOctave(value.port, value.bytes.data()));
    }
    // A signed exponent (-9 for nanoseconds): the sign must carry over.
    const int resolution = call.instance.resolution;  // NOLINT(bugprone-signed-char-misuse)
    InstanceState& state = instanceState(call);
    octave_scalar_map& info = state.info;
    info.assign("nfunction", name);
    info.assign("text", call.text);
    info.assign("ticks", octave_int64(call.time));
    info.assign("call", double(call.callNumber));

    // The function is called as f(in, time in seconds, info).
    octave_value_list args;
    args(0) = in;
    args(1) = ticksToSeconds(call.time, resolution);
    args(2) = info;
    octave_value_list result;
    try {
        result = octave::feval(function.function, args, function.outputs);
    } catch (const octave::execution_exception& e) {
        // Recovering here leaves the interpreter usable for the next call.
        interp_.recover_from_exception();
        throw std::runtime_error(name + ": " + e.message());
    }

    // A missing or empty out drives no port.
    const octave_value out = result.length() > 0 ? result(0) : octave_value();
    if (out.is_defined() && !out.isempty()) {
        if (!out.isstruct() || out.numel() != 1) {
            throw std::runtime_error(name + ": out must be a struct with one field per driven " +
                                     "port, got a " + out.dims().str() + " " + out.class_name());
        }
        const octave_scalar_map fields = out.scalar_map_value();
        for (auto field = fields.begin(); field != fields.end(); ++field) {
            const std::string& key = fields.key(field);
            const auto driven = state.drivenByField.find(key);
            const peer::PortDeclaration* target =
                driven == state.drivenByField.end() ? nullptr : call.port(driven->second);
            std::string where = name;
            where += ": out.";
            where += key;
            if (target == nullptr) {
                where += " names no driven port of this instance (driven: ";
                where += state.drivenNames.empty() ? "none" : state.drivenNames;
                where += ")";
                throw std::runtime_error(where);
            }
            // drive returns a buffer of the port's value size in the reply, which octaveToPort
            // fills, using `where` in its error texts.
            uint8_t* bytes = reply.drive(target->index, target->valueBytes());
            octaveToPort(*target, fields.contents(field), where, bytes);
        }
    }
    const octave_value tnext = result.length() > 1 ? result(1) : octave_value();
    // An empty or missing tnext tells the simulator the instance is done; otherwise the next call
    // time goes back in ticks.
    if (tnext.is_defined() && !tnext.isempty()) {
        reply.next(nextTicks(tnext, resolution, name));
    } else {
        reply.done();
    }
}

}  // namespace cosim_octave
