// Serving connections on Octave's main thread and running n-functions as Octave functions.
#include "octave_server.h"

#include <arpa/inet.h>
#include <octave/interpreter.h>
#include <octave/parse.h>
#include <octave/quit.h>

#include <cctype>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "connection.h"
#include "port_values.h"
#include "socket_stream.h"

namespace cosim_octave {

namespace {

constexpr int kSliceMs = 100;

OctaveServer* runningServer = nullptr;

// Package-qualified names are allowed ('pkg.fn'); anything else is refused before Octave sees
// it, so that a client cannot have an expression evaluated.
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

// 10^exponent as exactly as a double allows (exact for the usual exponents).
double tenTo(int exponent) {
    double value = 1;
    for (int i = 0; i < std::abs(exponent); ++i) {
        value *= 10;
    }
    return value;
}

double ticksToSeconds(int64_t ticks, int resolution) {
    return resolution <= 0 ? double(ticks) / tenTo(resolution) : double(ticks) * tenTo(resolution);
}

int64_t nextTicks(const octave_value& value, int resolution, const std::string& name) {
    if (!(value.isnumeric() || value.islogical()) || value.iscomplex() || value.numel() != 1) {
        throw std::runtime_error(name + ": tnext must be empty (done) or one real time in " +
                                 "seconds (or int64 ticks), got a " + value.dims().str() + " " +
                                 value.class_name());
    }
    if (value.isinteger()) {
        return value.int64_value();
    }
    const double seconds = value.double_value();
    const double ticks =
        resolution <= 0 ? seconds * tenTo(resolution) : seconds / tenTo(resolution);
    const double rounded = std::nearbyint(ticks);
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

void OctaveServer::queueCommand(std::string text) {
    commands_.enqueue(std::move(text));
    // Goes at once when nothing is in flight; otherwise when the library has taken the last one.
    commands_.pump();
}

void OctaveServer::say(int level, const std::string& text) {
    if (options_.verbosity >= level) {
        octave_stdout << "cosimsrv: " << text << std::endl;
    }
}

void OctaveServer::warn(const std::string& text) {
    if (options_.verbosity > 0) {
        // Where the user's script called cosimsrv says nothing about a call that failed.
        octave::error_system& errors = interp_.get_error_system();
        const bool backtrace = errors.backtrace_on_warning(false);
        try {
            warning_with_id("cosimsrv:nfunction", "cosimsrv: %s", text.c_str());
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
    Listener listener = options_.usePipe ? Listener::pipe(options_.pipeName)
                                         : Listener::tcp(options_.host, options_.port);
    say(1, "listening on " + listener.describe());
    if (options_.onReady.is_defined()) {
        octave::feval(options_.onReady, octave_value_list(octave_value(double(listener.port()))),
                      0);
    }
    while ((options_.connections == 0 || stats_.connections < options_.connections) &&
           (options_.calls == 0 || stats_.calls < options_.calls)) {
        octave_quit();
        Descriptor client = listener.accept(kSliceMs);
        if (!client.valid()) {
            continue;
        }
        say(1, "connection from " + peerAddress(client.get()));
        serveOne(std::move(client), listener.isPipe());
        ++stats_.connections;
        listener.clientGone();
    }
    return stats_;
}

void OctaveServer::serveOne(Descriptor client, bool pipe) {
    instances_.clear();
    outputCounts_.clear();
    if (pipe) {
        commands_.usePipe(options_.pipeName);
    }
    // Whatever way the connection ends, its commands go with it.
    struct Forget {
        CommandSender& sender;
        OctaveServer& server;
        ~Forget() {
            const size_t dropped = sender.forget();
            if (dropped != 0) {
                try {
                    server.warn(std::to_string(dropped) +
                                " simulator command(s) not sent: the connection has ended");
                } catch (...) {
                    // Also runs while an interrupt unwinds; nothing may leave a destructor.
                }
            }
        }
    } forget{commands_, *this};
    SocketStream stream(
        std::move(client), kSliceMs, [this] { idle(); }, [this] { return commands_.inFlightFd(); });
    Connection::EndpointHandler endpoint;
    if (!pipe) {
        endpoint = [this](uint16_t port, uint32_t address) { commands_.useSocket(port, address); };
    }
    Connection* self = nullptr;
    Connection connection(
        stream,
        [this, &self](const peer::Call& call, peer::Reply& reply) {
            answer(call, reply);
            if (options_.calls != 0 && stats_.calls >= options_.calls) {
                self->stopAfterReply();
            }
        },
        endpoint);
    self = &connection;
    const std::string reason = connection.serve();
    stream.close();
    if (!reason.empty()) {
        warn("connection ended: " + reason);
    } else {
        say(1, "connection closed after " + std::to_string(connection.calls()) + " call" +
                   (connection.calls() == 1 ? "" : "s"));
    }
}

void OctaveServer::idle() {
    // Raises Octave's interrupt on Ctrl-C; it ends the connection on its way to the prompt.
    octave_quit();
    try {
        commands_.pump();
    } catch (const std::runtime_error& e) {
        warn(std::string("cosimcmd: ") + e.what());
    }
}

void OctaveServer::answer(const peer::Call& call, peer::Reply& reply) {
    ++stats_.calls;
    say(2, "call " + std::to_string(call.callNumber) + " of " + call.nfuncName() + " (instance " +
               std::to_string(call.instanceKey) + ") at " + std::to_string(call.time) + " ticks");
    std::string failure;
    try {
        callNFunction(call, reply);
    } catch (const std::runtime_error& e) {
        failure = e.what();
    } catch (const std::bad_alloc&) {
        failure = call.nfuncName() + ": out of memory";
    }
    if (!failure.empty()) {
        ++stats_.failures;
        reply.fail(failure);
        warn(failure);
    }
    // Commands the n-function asked for may go now: the simulator runs them after the reply.
    try {
        commands_.pump();
    } catch (const std::runtime_error& e) {
        warn(std::string("cosimcmd: ") + e.what());
    }
}

int OctaveServer::outputCount(const std::string& name) {
    const auto found = outputCounts_.find(name);
    if (found != outputCounts_.end()) {
        return found->second;
    }
    if (!isFunctionName(name)) {
        throw std::runtime_error("'" + name + "' is not the name of an Octave function");
    }
    int count;
    try {
        const octave_value_list result = octave::feval("nargout", octave_value(name), 1);
        count = result.length() > 0 ? result(0).int_value() : 0;
    } catch (const octave::execution_exception& e) {
        interp_.recover_from_exception();
        (void)e;
        throw std::runtime_error("no Octave function named " + name);
    }
    // Functions with varargout report a negative count; they get both outputs asked for.
    count = count < 0 ? 2 : std::min(count, 2);
    outputCounts_[name] = count;
    return count;
}

octave_scalar_map& OctaveServer::instanceInfo(const peer::Call& call) {
    const auto found = instances_.find(call.instanceKey);
    if (found != instances_.end()) {
        return found->second.info;
    }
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
    for (uint32_t index : driven) {
        if (std::find(sent.begin(), sent.end(), index) == sent.end()) {
            describe(index, false, true);
        }
    }
    octave_scalar_map info;
    info.assign("instance", double(call.instanceKey));
    info.assign("nfunction", call.nfuncName());
    info.assign("text", "");
    info.assign("ticks", octave_int64(0));
    info.assign("resolution", double(call.instance.resolution));
    info.assign("call", 0.0);
    info.assign("ports", ports);
    return instances_[call.instanceKey].info = info;
}

void OctaveServer::callNFunction(const peer::Call& call, peer::Reply& reply) {
    const std::string& name = call.nfuncName();
    const int outputs = outputCount(name);

    octave_scalar_map in;
    for (const peer::PortValue& value : call.inputs) {
        in.assign(fieldName(value.port.name), portToOctave(value.port, value.bytes.data()));
    }
    const int resolution = call.instance.resolution;
    octave_scalar_map& info = instanceInfo(call);
    info.assign("text", call.text);
    info.assign("ticks", octave_int64(call.time));
    info.assign("call", double(call.callNumber));

    octave_value_list args;
    args(0) = in;
    args(1) = ticksToSeconds(call.time, resolution);
    args(2) = info;
    octave_value_list result;
    try {
        result = octave::feval(name, args, outputs);
    } catch (const octave::execution_exception& e) {
        interp_.recover_from_exception();
        throw std::runtime_error(name + ": " + e.message());
    }

    const octave_value out = result.length() > 0 ? result(0) : octave_value();
    if (out.is_defined() && !out.isempty()) {
        if (!out.isstruct() || out.numel() != 1) {
            throw std::runtime_error(name + ": out must be a struct with one field per driven " +
                                     "port, got a " + out.dims().str() + " " + out.class_name());
        }
        const octave_scalar_map fields = out.scalar_map_value();
        for (auto field = fields.begin(); field != fields.end(); ++field) {
            const std::string key = fields.key(field);
            const peer::PortDeclaration* target = nullptr;
            std::string names;
            for (uint32_t index : call.instance.drivenPorts) {
                const peer::PortDeclaration* port = call.port(index);
                if (port == nullptr) {
                    continue;
                }
                const std::string field_name = fieldName(port->name);
                names += (names.empty() ? "" : ", ") + field_name;
                if (field_name == key) {
                    target = port;
                }
            }
            if (target == nullptr) {
                throw std::runtime_error(name + ": out." + key +
                                         " names no driven port of this instance (driven: " +
                                         (names.empty() ? "none" : names) + ")");
            }
            uint8_t* bytes = reply.drive(target->index, target->valueBytes());
            octaveToPort(*target, fields.contents(field), name + ": out." + key, bytes);
        }
    }
    const octave_value tnext = result.length() > 1 ? result(1) : octave_value();
    if (tnext.is_defined() && !tnext.isempty()) {
        reply.next(nextTicks(tnext, resolution, name));
    } else {
        reply.done();
    }
}

}  // namespace cosim_octave
