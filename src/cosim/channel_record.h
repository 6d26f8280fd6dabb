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

#include "hdl/hdl_api.h"

class HdlChannel;
class signalBaseC;

struct CallbackInstance {
    bool registrationPending = true;
    HdlChannel* channel = nullptr;
    std::string nfuncName;
    std::vector<uint32_t> drivenPorts;  // the n-function's outputs, in enumeration order
    std::vector<uint32_t> sentPorts;    // its inputs, sent with every call
};

// registerPort's answer for a signal whose type no port value class supports.
constexpr uint32_t kUnsupportedPort = 0xFFFFFFFFu;

class ChannelRecord {
  public:
    explicit ChannelRecord(std::unique_ptr<HdlChannel> channel = nullptr);
    ~ChannelRecord();
    ChannelRecord(const ChannelRecord&) = delete;
    ChannelRecord& operator=(const ChannelRecord&) = delete;

    // Port index of the signal on this connection (existing or new), or kUnsupportedPort.
    uint32_t registerPort(SignalHandle signal);
    uint32_t addCallbackInstance(const std::string& nfuncName, const std::vector<uint32_t>& sent,
                                 const std::vector<uint32_t>& driven);
    void flushPortDeclarations();
    // One call: returns the requested next call time, or -1.
    int64_t exchange(uint32_t instanceKey, const std::string& text);

    HdlChannel* channel() const { return channel_.get(); }
    void setChannel(std::unique_ptr<HdlChannel> channel);

    int32_t referenceCount = 1;
    std::map<uint32_t, std::shared_ptr<signalBaseC>> portTable;
    std::map<uint32_t, std::shared_ptr<CallbackInstance>> callbackInstances;
    uint32_t nextInstanceKey = 0;

  private:
    std::unique_ptr<HdlChannel> channel_;
};
