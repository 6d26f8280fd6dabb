// ChannelRecord: one connection to the server with everything registered on it (ports and
// callback instances), and the exchange that performs one call of an n-function.
//
// Threads: the simulator's thread only. Created and destroyed by the channel registry, which
// shares it by reference count; links refer to it by pointer and to their instance by key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cosim/callback_instance.h"
#include "hdl/hdl_api.h"
#include "record/trace_writer.h"

namespace numeko {

class HdlChannel;
class signalBaseC;

// registerPort's answer for a signal whose type no port value class supports.
constexpr uint32_t kUnsupportedPort = 0xFFFFFFFFu;

class ChannelRecord {
  public:
    explicit ChannelRecord(std::unique_ptr<HdlChannel> channel = nullptr);
    ~ChannelRecord();
    ChannelRecord(const ChannelRecord&) = delete;
    ChannelRecord& operator=(const ChannelRecord&) = delete;

    // Index of the signal's port on this connection: the existing one for a full name already
    // registered (a second handle for it is released), else a new port value object under the
    // next index. kUnsupportedPort, after a warning, when no value kind fits the signal's type.
    uint32_t registerPort(SignalHandle signal);
    // A new instance of the n-function with copies of both port lists; returns its key. The path
    // names the instance in the trace.
    uint32_t addCallbackInstance(const std::string& nfuncName, const std::vector<uint32_t>& sent,
                                 const std::vector<uint32_t>& driven,
                                 const std::string& instancePath = std::string());
    // Sends the declarations of ports not yet declared, all in one transmission (none if none).
    void flushPortDeclarations();
    // Appends those declarations to the message being built without sending it; returns whether
    // there were any. The exchange sends them in the call's own transmission.
    bool appendPortDeclarations();
    // One call of the instance's n-function; text is empty for trigger calls and the n-function
    // name for an immediate call. Returns the requested next call time, or -1 (done, failure
    // text printed, or no such instance). Raises TextException for an unexpected reply code, a
    // reply naming an unknown port and channel failures. After either of the first two, every
    // later call raises the unexpected-data text without touching the connection.
    // Allocates nothing once the instance's first call has been made. The trigger is what the
    // trace says set the call off; a call with text is always an immediate call.
    int64_t exchange(uint32_t instanceKey, const std::string& text,
                     CallTrigger trigger = CallTrigger::Time);

    // Prints, once, how often the instance's last failure was repeated without being printed;
    // nothing when it was not. Never throws.
    void reportRepeatedFailures(uint32_t instanceKey) noexcept;

    HdlChannel* channel() const { return channel_.get(); }
    // A send or receive has failed, or a reply was out of step: the registry hands this record
    // to no new link.
    bool failed() const { return failed_; }
    void setChannel(std::unique_ptr<HdlChannel> channel);

    int32_t referenceCount = 1;  // kept by the channel registry
    std::map<uint32_t, std::shared_ptr<signalBaseC>> portTable;
    std::map<uint32_t, std::shared_ptr<CallbackInstance>> callbackInstances;
    uint32_t nextInstanceKey = 0;
    uint32_t traceConn = 0;  // the connection's number in the trace; 0 when not traced

  private:
    // The port value object under a reply's index, or null for an index not registered.
    signalBaseC* portAt(uint32_t index) const {
        return index < portsByIndex_.size() ? portsByIndex_[index] : nullptr;
    }
    // Fills the instance's sentObjects; raises before anything is appended when a sent port is
    // not registered.
    void resolveSentPorts(CallbackInstance& instance) const;
    // Prints an n-function's failure, or counts it when it has repeated too often.
    void reportFailure(CallbackInstance& instance, const std::string& failure);
    void printRepeats(CallbackInstance& instance);
    // Rebuilds portsByIndex_ when portTable was filled other than through registerPort.
    void followPortTable();
    // The trace's records of one call's values and of its answer.
    void traceCall(TraceWriter& trace, uint32_t instanceKey, const CallbackInstance& instance,
                   const std::string& text, CallTrigger trigger);

    std::unique_ptr<HdlChannel> channel_;
    bool failed_ = false;
    // portTable's objects by index (entry 0 unused), for the lookups of every call.
    std::vector<signalBaseC*> portsByIndex_;
    // Ports whose declarations went into the message being built, to declare again if it fails.
    std::vector<signalBaseC*> declaredNow_;
    // Whether any port may still wait for its declaration; spares every call a walk of the table.
    bool declarationsPending_ = false;
    // Set when a reply was left half read: what is still on its way belongs to no later call.
    bool outOfStep_ = false;
};

}  // namespace numeko
