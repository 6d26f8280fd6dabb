// signalBaseC: one port of a linked instance on one channel. It declares the port to the server,
// sends the port's current value and receives and drives a new one.
//
// Threads: the simulator's thread only. Owned through shared pointers by a channel record's port
// table; it owns its signal handle and its value buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hdl/hdl_api.h"

namespace numeko {

class HdlChannel;

// Wire codes of the value kinds.
enum PortKind : uint8_t {
    kKindEnum8 = 10,
    kKindEnum32 = 11,
    kKindReal = 12,
    kKindInteger = 13,
    kKindTime = 16,
    kKindStdLogic = 17,
    kKindCharLiteral = 18,
    kKindVerilogLogic = 19,
};

class signalBaseC {
  public:
    signalBaseC(const signalBaseC&) = delete;
    signalBaseC& operator=(const signalBaseC&) = delete;
    virtual ~signalBaseC() = default;

    // Stores the index and appends the declaration record to the channel's message buffer.
    virtual void declarePort(uint32_t index) = 0;
    // Reads the signal's current value and appends it (a large value by reference, uncopied).
    virtual void sendValue() = 0;
    // Receives one value from the channel into the buffer and drives the signal with it.
    virtual void receiveValue() = 0;

    uint8_t kind() const { return kind_; }
    uint32_t index() const { return index_; }
    const std::string& fullName() const { return fullName_; }
    const std::string& name() const { return name_; }
    HdlChannel& channel() const { return *channel_; }
    const std::vector<uint32_t>& dimensions() const { return dimensions_; }
    uint32_t elementCount() const { return uint32_t(elementCount_); }
    uint32_t elementSize() const { return elementSize_; }
    uint32_t valueBytes() const { return uint32_t(elementCount_ * elementSize_); }
    SignalHandle signalHandle() const { return signal_; }
    unsigned char* valueBuffer() { return value_.data(); }
    const unsigned char* valueBuffer() const { return value_.data(); }
    bool isVector() const { return vector_; }
    void* bindingData() const { return bindingData_; }
    void setBindingData(void* data) { bindingData_ = data; }

    bool declarationPending = true;

  protected:
    signalBaseC(uint8_t kind, SignalHandle signal, HdlChannel& channel,
                std::vector<uint32_t> dimensions);
    // Sets the element size and allocates the zero-filled value buffer.
    void allocateValue(uint32_t elementSize);
    // Throws a text exception when a value of elementSize-byte elements would not fit in one
    // receive (a signed 32-bit count); checked before anything is prepared or allocated.
    void requireValueFits(uint32_t elementSize) const;
    // Common frame of a declaration: kind code and index.
    void appendDeclarationHead(uint32_t index);

    void setVector(bool vector) { vector_ = vector; }
    uint32_t index_ = 0;

  private:
    uint8_t kind_;
    std::vector<unsigned char> value_;
    std::string fullName_;
    std::string name_;
    HdlChannel* channel_;
    std::vector<uint32_t> dimensions_;
    uint64_t elementCount_ = 1;  // 64 bits, so that no product of huge dimensions wraps
    uint32_t elementSize_ = 0;
    SignalHandle signal_;
    void* bindingData_ = nullptr;
    bool vector_ = false;
};

}  // namespace numeko
