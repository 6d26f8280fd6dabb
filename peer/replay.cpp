// Replay: the trace read into steps per instance, the answer of each call from its step, the
// checks of what the call sent, and the summary.
#include "peer/replay.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "peer/out_of_band.h"

namespace peer {

namespace {
// The reply as the recording answered.
void giveAnswer(const TraceEvent& answer, Reply& reply) {
    // The recorded parts go onto the reply in a fixed order: the failure text, then every driven
    // port value, then the end code for the next-time and done kinds.
    if (answer.code == kFailure) {
        reply.fail(answer.text);
    }
    for (const auto& driven : answer.driven) {
        reply.drive(driven.first, driven.second.data(), driven.second.size());
    }
    if (answer.code == kNextTime) {
        reply.next(answer.time);
    } else if (answer.code == kDone) {
        reply.done();
    } else if (answer.code == kDoneAlt) {
        reply.end = ReplyEnd::DoneAlt;
    }
}
}  // namespace

CommandSender::~CommandSender() {
    // Each wait thread is joined before the counters it changes go away.
    for (std::thread& wait : waits_) {
        if (wait.joinable()) {
            wait.join();
        }
    }
}

void CommandSender::send(const std::string& command) {
    // Connecting and writing happen on the caller's thread, so a failure there throws before
    // anything is counted.
    std::unique_ptr<ByteStream> stream = connect_();
    writeOutOfBand(*stream, OutOfBandSend{OutOfBandMessage::Command, command, 0});
    // The stream moves into a shared pointer that the wait thread's lambda copies, which keeps it
    // open until that thread is done with it.
    std::shared_ptr<ByteStream> shared(std::move(stream));
    // Raised before the thread exists, so outstanding() already reports the command when send
    // returns, and the thread's decrement always follows this increment.
    ++outstanding_;
    try {
        waits_.emplace_back([this, shared] {
            try {
                waitForClose(*shared);
            } catch (...) {
                // A connection that broke is as done as one the library closed.
            }
            // Reached after a close and after a broken connection alike, so every started thread
            // moves one command from outstanding to completed.
            ++completed_;
            --outstanding_;
        });
    } catch (...) {
        // The thread could not be started: the count is taken back so outstanding() does not stay
        // true for good.
        --outstanding_;
        throw;
    }
}

// Events are read in order into connections, instances and steps: each call becomes a step, each
// answer goes to a call, and each command is tied to the step whose answer came last, so answer()
// sends it again after replying to that step.
Replay::Replay(const std::string& path) {
    TraceReader reader = TraceReader::open(path);
    std::map<uint32_t, size_t> byId;  // trace connection number -> place in connections_
    struct Place {
        size_t connection;
        uint32_t key;
        size_t step;
    };
    // lastAnswered holds the newest answered step per connection and last the newest across all;
    // early keeps commands that came before any answer they could follow.
    std::map<size_t, Place> lastAnswered;  // per connection
    bool haveLast = false;
    Place last{0, 0, 0};
    std::map<size_t, std::vector<std::string>> early;  // commands before any answer
    TraceEvent event;
    const auto placeOf = [&](uint32_t conn) -> Connection* {
        const auto found = byId.find(conn);
        return found == byId.end() ? nullptr : &connections_[found->second];
    };
    while (reader.next(event)) {
        switch (event.kind) {
            case kTraceConnectionOpened:
                // A trace number opened again points to the newer connection from then on.
                byId[event.conn] = connections_.size();
                connections_.emplace_back();
                connections_.back().resolution = event.resolution;
                break;
            case kTracePort: {
                Connection& connection = *placeOf(event.conn);
                connection.ports[event.port.index] = event.port;
                connection.portPaths[event.port.index] = event.path;
                break;
            }
            case kTraceRegistration: {
                InstanceSteps& instance = placeOf(event.conn)->instances[event.key];
                instance.path = event.path;
                instance.nfuncName = event.registration.nfuncName;
                names_.push_back(event.registration.nfuncName);
                break;
            }
            case kTraceCall: {
                const size_t at = byId[event.conn];
                InstanceSteps& instance = connections_[at].instances[event.key];
                instance.steps.emplace_back();
                instance.steps.back().call = event;
                // Commands waiting from before any answer go to this call's step; early[0] also
                // holds commands with no connection, so the first recorded connection's next call
                // takes those too.
                auto waiting = early.find(at);
                if (waiting != early.end()) {
                    instance.steps.back().commands = std::move(waiting->second);
                    early.erase(waiting);
                }
                break;
            }
            case kTraceAnswer: {
                const size_t at = byId[event.conn];
                InstanceSteps& instance = connections_[at].instances[event.key];
                // The answer belongs to the instance's latest call still without one.
                for (size_t i = instance.steps.size(); i-- > 0;) {
                    // Searching back from the newest step: steps answered true, false, false give
                    // the answer to step 2; when every step is answered the answer is dropped.
                    if (!instance.steps[i].answered) {
                        instance.steps[i].answered = true;
                        instance.steps[i].answer = event;
                        last = Place{at, event.key, i};
                        lastAnswered[at] = last;
                        haveLast = true;
                        break;
                    }
                }
                break;
            }
            case kTraceCommand: {
                const Place* place = nullptr;
                // Connection number 0 marks a command tied to no connection, which follows the
                // last answer on any connection.
                if (event.conn != 0) {
                    const auto found = lastAnswered.find(byId[event.conn]);
                    place = found == lastAnswered.end() ? nullptr : &found->second;
                } else if (haveLast) {
                    place = &last;
                }
                if (place != nullptr) {
                    Step& step =
                        connections_[place->connection].instances[place->key].steps[place->step];
                    step.commands.push_back(event.text);
                    // With several commands on one step, the time of the latest one is kept.
                    step.commandTime = event.time;
                } else {
                    early[event.conn != 0 ? byId[event.conn] : 0].push_back(event.text);
                }
                break;
            }
            default:
                break;
        }
    }
    notice_ = reader.stopMessage();
}

NFunctionTable Replay::functions() {
    NFunctionTable table;
    for (const std::string& name : names_) {
        // Every name maps to the same lambda, which captures this, so the table must not outlive
        // the Replay; a name seen twice only rewrites its entry.
        table[name] = [this](const Call& call, Reply& reply) { answer(call, reply); };
    }
    return table;
}

void Replay::beginConnection() {
    std::lock_guard<std::mutex> lock(lock_);
    // current_ is 1 for the first client, so 0 in answer() means no connection was begun.
    ++current_;
}

bool Replay::differed() const {
    std::lock_guard<std::mutex> lock(lock_);
    return differences_ != 0;
}

std::string Replay::portName(const Connection& connection, uint32_t index) const {
    const auto found = connection.portPaths.find(index);
    return found == connection.portPaths.end() ? "port " + std::to_string(index) : found->second;
}

void Replay::differ(const std::string& text, Reply& reply) {
    // Called from answer() with lock_ held; only the first text is kept for the summary.
    ++differences_;
    if (firstDifference_.empty()) {
        firstDifference_ = text;
    }
    const std::string line = "replay: " + text;
    if (print_) {
        print_(line);
    } else {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    reply.fail(text);
}

void Replay::answer(const Call& call, Reply& reply) {
    std::lock_guard<std::mutex> lock(lock_);
    ++calls_;
    // With three recorded connections, a fourth client has current_ 4 and each of its calls is a
    // difference.
    if (current_ == 0 || current_ > connections_.size()) {
        ++extraCalls_;
        differ("difference: a call on connection " + std::to_string(current_) +
                   ", the recording had " + std::to_string(connections_.size()),
               reply);
        return;
    }
    Connection& connection = connections_[current_ - 1];
    const auto found = connection.instances.find(call.instanceKey);
    const std::string timeText = traceTimeText(call.time, connection.resolution);
    // Whether a command is on its way, or ran since this instance's previous call (the time
    // step goes on after a command that ends the run).
    bool commandPending = false;
    // commandsSeen is brought up to date on each call, so a command completed since this
    // instance's previous call counts as pending for this call only, while one still out counts
    // for every call.
    if (found != connection.instances.end() && sender_ != nullptr) {
        const uint64_t completed = sender_->completed();
        commandPending = sender_->outstanding() || completed != found->second.commandsSeen;
        found->second.commandsSeen = completed;
    }
    if (found != connection.instances.end() && found->second.next >= found->second.steps.size() &&
        !found->second.steps.empty() && found->second.steps.back().answered && commandPending) {
        // The library runs a command at its next service point after it arrives: a recorded
        // command that ended the run may take effect a few calls later here. Those calls are
        // answered as the last one was, and are no difference.
        ++lateCalls_;
        giveAnswer(found->second.steps.back().answer, reply);
        return;
    }
    // An instance the recording lacks, or one whose steps are used up, makes an extra call; an
    // unknown instance is named by its n-function.
    if (found == connection.instances.end() || found->second.next >= found->second.steps.size()) {
        ++extraCalls_;
        const std::string path =
            found == connection.instances.end() ? call.nfuncName() : found->second.path;
        differ("difference at " + timeText + " in " + path + ": a call the recording does not have",
               reply);
        return;
    }
    InstanceSteps& instance = found->second;
    // next moves on even when this call differs, so later calls are compared with later steps.
    const Step& step = instance.steps[instance.next++];
    const TraceEvent& recorded = step.call;
    const std::string where = "difference at " + timeText + " in " + instance.path;
    std::string problem;
    // The checks run in order and only the first mismatch is reported: n-function name, time,
    // immediate or triggered with its text, number of ports sent, then each value.
    if (call.nfuncName() != instance.nfuncName) {
        problem = ": n-function " + call.nfuncName() + ", recorded " + instance.nfuncName;
    } else if (call.time != recorded.time) {
        problem = ": the call came at " + timeText + ", recorded at " +
                  traceTimeText(recorded.time, connection.resolution);
    } else if (call.withText != (recorded.code == kTraceImmediate) ||
               (call.withText && call.text != recorded.text)) {
        problem = call.withText ? ": an immediate call, recorded a triggered one"
                                : ": a triggered call, recorded an immediate one";
    } else if (call.instance.sentPorts.size() != recorded.values.size()) {
        problem = ": " + std::to_string(call.instance.sentPorts.size()) + " ports sent, recorded " +
                  std::to_string(recorded.values.size());
    } else {
        // Values are matched by position against the instance's sentPorts; a port with no input in
        // this call shows as received nothing.
        for (size_t i = 0; i < recorded.values.size(); ++i) {
            const uint32_t index = call.instance.sentPorts[i];
            const PortValue* in = call.input(index);
            const std::vector<uint8_t>& want = recorded.values[i];
            if (in != nullptr && in->bytes == want) {
                continue;
            }
            const auto declared = connection.ports.find(index);
            // Without the port's declaration in the trace, the recorded value is shown only by its
            // byte count.
            const std::string was = declared == connection.ports.end()
                                        ? "(" + std::to_string(want.size()) + " bytes)"
                                        : valueText(declared->second, want.data(), want.size());
            const std::string got =
                in == nullptr ? "nothing" : valueText(in->port, in->bytes.data(), in->bytes.size());
            problem = ", port " + portName(connection, index);
            problem += ": recorded " + was;
            problem += ", received " + got;
            break;
        }
    }
    // Only a call that passes every check and has a recorded answer counts as matched and gets
    // that answer.
    if (!problem.empty()) {
        differ(where + problem, reply);
    } else if (!step.answered) {
        differ(where + ": the recording has no answer to this call (its link ended there)", reply);
    } else {
        ++matched_;
        giveAnswer(step.answer, reply);
    }
    // The step's commands go out even after a difference, once the reply is set and with lock_
    // still held; a send that throws counts as a difference but leaves the reply as it is.
    for (const std::string& command : step.commands) {
        try {
            if (sender_ != nullptr) {
                sender_->send(command);
            }
        } catch (const std::exception& e) {
            ++differences_;
            if (firstDifference_.empty()) {
                firstDifference_ = "command '" + command + "' could not be sent: " + e.what();
            }
            std::printf("replay: command '%s' could not be sent: %s\n", command.c_str(), e.what());
            std::fflush(stdout);
        }
    }
}

bool Replay::finish(std::string& summary) {
    std::lock_guard<std::mutex> lock(lock_);
    uint64_t missing = 0;
    uint64_t earlyEnded = 0;  // recorded calls not made because a command ran sooner
    std::string firstMissing;
    for (const Connection& connection : connections_) {
        for (const auto& entry : connection.instances) {
            const InstanceSteps& instance = entry.second;
            // A command sent here ran at the library's next service point, which may come
            // before calls that the recorded run made up to the time its command ran: those
            // are not missed.
            int64_t commandsRanBy = 0;
            bool sentCommand = false;
            // Only steps already reached count; commandsRanBy is the latest commandTime among
            // those that carried commands.
            for (size_t i = 0; i < instance.next && i < instance.steps.size(); ++i) {
                if (!instance.steps[i].commands.empty()) {
                    sentCommand = true;
                    commandsRanBy = std::max(commandsRanBy, instance.steps[i].commandTime);
                }
            }
            // With next 3, a command on step 1 that ran at 50, and unmade steps at times 40 and
            // 60, the call at 40 is early-ended and the one at 60 is missing.
            for (size_t i = instance.next; i < instance.steps.size(); ++i) {
                const TraceEvent& call = instance.steps[i].call;
                if (sentCommand && call.time <= commandsRanBy) {
                    ++earlyEnded;
                    continue;
                }
                ++missing;
                if (firstMissing.empty()) {
                    firstMissing =
                        traceTimeText(call.time, connection.resolution) + " in " + instance.path;
                }
            }
        }
    }
    // Late calls and early-ended calls leave the result as it is; they only add notes to the
    // summary.
    const bool ok = differences_ == 0 && extraCalls_ == 0 && missing == 0;
    if (ok) {
        summary = "replay: all " + std::to_string(calls_ - lateCalls_) + " calls matched the trace";
        if (lateCalls_ != 0) {
            summary += " (and " + std::to_string(lateCalls_) + " more came while the last " +
                       "recorded command was on its way, answered as the call before them)";
        }
        if (earlyEnded != 0) {
            summary += " (" + std::to_string(earlyEnded) + " recorded before its command ran " +
                       "were not made: the command ran sooner here)";
        }
        return true;
    }
    // The counts are of differences and of every call made, late ones included.
    summary = "replay: " + std::to_string(differences_) + " difference" +
              (differences_ == 1 ? "" : "s") + " in " + std::to_string(calls_) + " calls";
    if (!firstDifference_.empty()) {
        summary += ", the first " + firstDifference_;
    }
    if (missing != 0) {
        summary += "; the run ended before the trace did: " + std::to_string(missing) +
                   " recorded call" + (missing == 1 ? "" : "s") + " not made, from " + firstMissing;
    }
    return false;
}

void serveReplay(Replay& replay, PeerServerOptions& options, bool stopOnDifference) {
    // The earlier onPoint is copied and called from inside the new one, so both see every point.
    std::function<void(const char*)> inner = options.onPoint;
    // The replay is captured by pointer, so it must outlive the server's use of these options.
    Replay* const replaying = &replay;
    options.onPoint = [inner, replaying, stopOnDifference](const char* point) {
        const std::string at = point;
        if (at == "handshake") {
            replaying->beginConnection();
        }
        if (inner) {
            inner(point);
        }
        // The failing reply is out; the connection ends here.
        if (stopOnDifference && at == "replied" && replaying->differed()) {
            // differed() counts every difference so far, so after one connection differs, each
            // later connection also stops after its first reply.
            throw std::runtime_error("replay stopped at the first difference");
        }
    };
}

}  // namespace peer
