// ChannelRecord: the ports and callback instances registered on one connection, and the exchange
// that carries one call of an n-function over it.
#include "cosim/channel_record.h"

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "channel/hdl_channel.h"
#include "common/assertion.h"
#include "common/text_exception.h"
#include "common/trace.h"
#include "signals/signal_base.h"

namespace numeko {

namespace {

// Record codes of the call protocol.
enum : uint8_t {
    kPortValue = 25,
    kRegistration = 2,
    kCall = 4,
    kCallWithText = 5,
    kNextTime = 6,
    kDone = 7,
    kDoneAlt = 8,
    kFailure = 9,
};

const char* const kUnexpectedData = "Unexpected data from NUMEKO, check host:port";

// Sets the flag when its scope is left by an exception: from the first byte sent to the last
// one read, any failure leaves the connection out of step with the server.
class FailureMark {
  public:
    explicit FailureMark(bool& failed) : failed_(failed), pending_(std::uncaught_exceptions()) {}
    ~FailureMark() {
        if (std::uncaught_exceptions() > pending_) {
            failed_ = true;
        }
    }
    FailureMark(const FailureMark&) = delete;
    FailureMark& operator=(const FailureMark&) = delete;

  private:
    bool& failed_;
    int pending_;
};

}  // namespace

ChannelRecord::ChannelRecord(std::unique_ptr<HdlChannel> channel) : channel_(std::move(channel)) {}

ChannelRecord::~ChannelRecord() {
    for (const auto& entry : callbackInstances) {
        reportRepeatedFailures(entry.first);
    }
    // The connection goes first, so that nothing can reach the server while the ports are torn
    // down; the ports only refer to the channel and never use it from their destructors.
    channel_.reset();
    if (TraceWriter* trace = traceWriter) {
        if (traceConn != 0) {
            trace->connectionClosed(traceConn);
        }
    }
    callbackInstances.clear();
    portTable.clear();
}

void ChannelRecord::setChannel(std::unique_ptr<HdlChannel> channel) {
    channel_ = std::move(channel);
}

uint32_t ChannelRecord::registerPort(SignalHandle signal) {
    if (!channel_) {
        throw dbg::assertionFailureC("registerPort on a record without a channel");
    }
    const std::string fullName = hdlApi->signalFullName(signal);
    for (const auto& entry : portTable) {
        if (entry.second->fullName() == fullName) {
            if (entry.second->signalHandle() != signal) {
                // The object keeps its first handle; this one would otherwise leak.
                hdlApi->releaseHandle(signal);
            }
            return entry.first;
        }
    }
    std::unique_ptr<signalBaseC> port = hdlApi->createPortValue(signal, *channel_);
    if (!port) {
        hdlApi->print("NKwarn - type of %s is not supported. Port ignored\n",
                      hdlApi->signalName(signal).c_str());
        return kUnsupportedPort;
    }
    const uint32_t index = static_cast<uint32_t>(portTable.size()) + 1;
    signalBaseC* object = port.get();
    portTable.emplace(index, std::shared_ptr<signalBaseC>(std::move(port)));
    if (portsByIndex_.size() <= index) {
        portsByIndex_.resize(size_t(index) + 1, nullptr);
    }
    portsByIndex_[index] = object;
    declarationsPending_ = true;
    dbg::trace("registerPort %s -> %u", fullName.c_str(), index);
    return index;
}

uint32_t ChannelRecord::addCallbackInstance(const std::string& nfuncName,
                                            const std::vector<uint32_t>& sent,
                                            const std::vector<uint32_t>& driven,
                                            const std::string& instancePath) {
    const uint32_t key = nextInstanceKey++;
    if (TraceWriter* trace = traceWriter) {
        if (traceConn != 0) {
            trace->registration(traceConn, key, instancePath, nfuncName,
                                static_cast<int8_t>(hdlApi->resolutionLimit()), sent, driven);
        }
    }
    auto instance = std::make_shared<CallbackInstance>();
    instance->registrationPending = true;
    instance->channel = channel_.get();
    instance->nfuncName = nfuncName;
    instance->drivenPorts = driven;
    instance->sentPorts = sent;
    callbackInstances.emplace(key, std::move(instance));
    return key;
}

bool ChannelRecord::appendPortDeclarations() {
    declaredNow_.clear();
    if (!declarationsPending_) {
        return false;
    }
    declarationsPending_ = false;
    TraceWriter* const trace = traceConn != 0 ? traceWriter : nullptr;
    std::vector<uint64_t> ends;
    const uint64_t start = trace != nullptr && channel_ ? channel_->messageLength() : 0;
    for (const auto& entry : portTable) {
        signalBaseC& port = *entry.second;
        if (port.declarationPending) {
            if (!channel_) {
                throw dbg::assertionFailureC("port declarations without a channel");
            }
            port.declarePort(entry.first);
            port.declarationPending = false;
            declaredNow_.push_back(&port);
            if (trace != nullptr) {
                ends.push_back(channel_->messageLength());
            }
        }
    }
    if (trace != nullptr && !ends.empty()) {
        // Each declaration as it went into the message, cut out of it.
        std::vector<unsigned char> bytes;
        channel_->copyMessage(start, bytes);
        uint64_t from = start;
        for (size_t i = 0; i < ends.size(); ++i) {
            trace->port(traceConn, declaredNow_[i]->fullName(), bytes.data() + (from - start),
                        size_t(ends[i] - from));
            from = ends[i];
        }
    }
    return !declaredNow_.empty();
}

void ChannelRecord::followPortTable() {
    // The table is a public field; the index is only a cache of it and must not go stale.
    if (portsByIndex_.size() == portTable.size() + 1) {
        return;
    }
    portsByIndex_.assign(portTable.size() + 1, nullptr);
    for (const auto& entry : portTable) {
        if (entry.first >= portsByIndex_.size()) {
            portsByIndex_.resize(size_t(entry.first) + 1, nullptr);
        }
        portsByIndex_[entry.first] = entry.second.get();
        declarationsPending_ = declarationsPending_ || entry.second->declarationPending;
    }
}

void ChannelRecord::flushPortDeclarations() {
    if (appendPortDeclarations()) {
        const FailureMark mark(failed_);
        channel_->send();
    }
}

void ChannelRecord::resolveSentPorts(CallbackInstance& instance) const {
    std::vector<signalBaseC*> objects;
    objects.reserve(instance.sentPorts.size());
    for (uint32_t index : instance.sentPorts) {
        signalBaseC* port = portAt(index);
        if (port == nullptr) {
            // A port list that names no registered port is a caller's fault; nothing of this
            // call may reach the wire.
            throw dbg::assertionFailureC("sent port is not registered on the channel");
        }
        objects.push_back(port);
    }
    instance.sentObjects = std::move(objects);
}

void ChannelRecord::traceCall(TraceWriter& trace, uint32_t instanceKey,
                              const CallbackInstance& instance, const std::string& text,
                              CallTrigger trigger) {
    trace.begin(TraceKind::Call);
    trace.putU32(traceConn);
    trace.putU32(instanceKey);
    trace.putI64(hdlApi->now());
    if (!text.empty()) {
        trace.putU8(static_cast<uint8_t>(CallTrigger::Immediate));
        trace.putString16(text);
    } else {
        trace.putU8(static_cast<uint8_t>(trigger));
    }
    // The values sendValue() has just read; large ones are still in place for the send.
    for (const signalBaseC* port : instance.sentObjects) {
        trace.putBytes(port->valueBuffer(), port->valueBytes());
    }
    trace.commitCall();
}

int64_t ChannelRecord::exchange(uint32_t instanceKey, const std::string& text,
                                CallTrigger trigger) {
    const auto found = callbackInstances.find(instanceKey);
    if (found == callbackInstances.end()) {
        return -1;
    }
    if (!channel_) {
        throw dbg::assertionFailureC("exchange on a record without a channel");
    }
    if (outOfStep_) {
        throw TextException(kUnexpectedData);
    }
    CallbackInstance& instance = *found->second;
    HdlChannel& channel = *channel_;
    followPortTable();
    if (instance.sentObjects.size() != instance.sentPorts.size()) {
        resolveSentPorts(instance);
    }

    try {
        // New ports' declarations go out in the call's transmission, so that the call never
        // waits behind a write of their own.
        appendPortDeclarations();
        const size_t sentCount = instance.sentPorts.size();
        for (size_t i = 0; i < sentCount; ++i) {
            const uint32_t index = instance.sentPorts[i];
            const unsigned char head[5] = {kPortValue, static_cast<unsigned char>(index),
                                           static_cast<unsigned char>(index >> 8),
                                           static_cast<unsigned char>(index >> 16),
                                           static_cast<unsigned char>(index >> 24)};
            channel.appendBytes(head, sizeof head);
            instance.sentObjects[i]->sendValue();
        }
        if (instance.registrationPending) {
            channel.appendUint8(kRegistration);
            channel.appendUint32(instanceKey);
            channel.appendString32Ref(instance.nfuncName);
            channel.appendUint8(static_cast<uint32_t>(hdlApi->resolutionLimit()));
            channel.appendUint32List(instance.sentPorts);
            channel.appendUint32List(instance.drivenPorts);
            instance.registrationPending = false;
        }
        if (!text.empty()) {
            channel.appendUint8(kCallWithText);
            channel.appendUint32(instanceKey);
            channel.appendInt64(hdlApi->now());
            channel.appendString32Ref(text);
        } else {
            channel.appendUint8(kCall);
            channel.appendUint32(instanceKey);
            channel.appendInt64(hdlApi->now());
        }
    } catch (...) {
        // A half-built message must not go out with the next one; the declarations it held go
        // with the next call instead.
        channel.resetSendBuffer();
        for (signalBaseC* port : declaredNow_) {
            port->declarationPending = true;
            declarationsPending_ = true;
        }
        throw;
    }
    TraceWriter* const trace = traceConn != 0 ? traceWriter : nullptr;
    if (trace != nullptr) {
        traceCall(*trace, instanceKey, instance, text, trigger);
    }
    const FailureMark mark(failed_);
    instance.lastCallFailed = false;
    channel.send();
    // Let the server run before we wait for its answer.
    std::this_thread::yield();

    if (trace != nullptr) {
        // Dropped unless the whole reply arrives.
        trace->begin(TraceKind::Answer);
        trace->putU32(traceConn);
        trace->putU32(instanceKey);
    }
    uint8_t code = channel.readUint8();
    while (code == kPortValue) {
        const uint32_t index = channel.readUint32();
        signalBaseC* port = portAt(index);
        if (port == nullptr) {
            outOfStep_ = true;
            throw TextException(kUnexpectedData);
        }
        port->receiveValue();
        if (trace != nullptr) {
            trace->putU8(kPortValue);
            trace->putU32(index);
            trace->putBytes(port->valueBuffer(), port->valueBytes());
        }
        code = channel.readUint8();
    }
    switch (code) {
        case kNextTime: {
            const int64_t next = channel.readInt64();
            if (trace != nullptr) {
                trace->putU8(kNextTime);
                trace->putI64(next);
                trace->commitCall();
            }
            return next;
        }
        case kDone:
        case kDoneAlt:
            if (trace != nullptr) {
                trace->putU8(code);
                trace->commitCall();
            }
            return -1;
        case kFailure: {
            std::string message;
            channel.readString16(message);
            if (trace != nullptr) {
                trace->putU8(kFailure);
                trace->putString16(message);
                trace->commitCall();
            }
            instance.lastCallFailed = true;
            reportFailure(instance, message);
            instance.lastFailure = std::move(message);
            return -1;
        }
        default:
            outOfStep_ = true;
            throw TextException(kUnexpectedData);
    }
}

void ChannelRecord::reportFailure(CallbackInstance& instance, const std::string& failure) {
    if (instance.failures.endsRun(failure)) {
        printRepeats(instance);
    }
    if (instance.failures.note(failure)) {
        hdlApi->print("NKwarn - N-Function failure: %s\n", failure.c_str());
    }
}

void ChannelRecord::printRepeats(CallbackInstance& instance) {
    const uint64_t hidden = instance.failures.takeHidden();
    if (hidden > 0) {
        // The count as text: the C library's 64-bit conversions differ between systems.
        hdlApi->print("NKwarn - N-Function failure repeated %s more time%s: %s\n",
                      std::to_string(hidden).c_str(), hidden == 1 ? "" : "s",
                      instance.failures.text().c_str());
    }
}

void ChannelRecord::reportRepeatedFailures(uint32_t instanceKey) noexcept {
    try {
        const auto found = callbackInstances.find(instanceKey);
        if (found != callbackInstances.end() && hdlApi) {
            printRepeats(*found->second);
        }
    } catch (...) {
    }
}

}  // namespace numeko
