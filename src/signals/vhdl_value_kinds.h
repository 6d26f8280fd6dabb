// The seven port value kinds of VHDL ports: enumerations (8- and 32-bit positions, standard logic,
// character literals), integers, reals and times, each in the simulator's memory layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signals/signal_base.h"

namespace numeko {

// What the seven kinds share: a value buffer in the simulator's layout, sent as it is and driven
// back whole, so that the kinds differ only in their declaration records.
class signalVhdlValueC : public signalBaseC {
  public:
    ~signalVhdlValueC() override;
    void sendValue() override;
    void receiveValue() override;

  protected:
    // How a received value is driven: reals and times always go through writeVector, the kinds
    // of 1- or 4-byte elements write a scalar port with its one element.
    enum class Drive { kScalarOrVector, kVector };
    // Whether the binding is asked to prepare (before the buffer exists) and release value access.
    enum class ValueAccess { kNone, kPrepared };

    signalVhdlValueC(uint8_t kind, SignalHandle signal, HdlChannel& channel,
                     std::vector<uint32_t> dimensions, bool arrayType, uint32_t elementSize,
                     Drive drive, ValueAccess access = ValueAccess::kNone);
    // Declaration head followed by the port's name, how most kinds start their record.
    void appendNamedHead(uint32_t index);
    // Received values are driven only when every element lies in low..high (literal positions or
    // integer bounds of the element type); kinds that never call it drive every value.
    void checkElements(int64_t low, int64_t high);
    // Bounds of the element type as the simulator reports them.
    void checkElementsAgainstType();

  private:
    // The first element outside the checked range, or false when all are inside.
    bool findOutOfRange(uint32_t& element, int64_t& value) const;
    // Says once per port that a value was not driven; later ones are refused silently.
    void warnOutOfRange(uint32_t element, int64_t value);

    Drive drive_;
    ValueAccess access_;
    bool checked_ = false;
    int64_t low_ = 0;
    int64_t high_ = 0;
    bool warned_ = false;
};

// Every VHDL kind is constructed with the port's signal, its channel and its dimensions,
// outermost first. arrayType says the port's type is an array even when it has a single element
// ([1]), so that it is driven as an array and never as a scalar.
class signalEnum8C : public signalVhdlValueC {
  public:
    signalEnum8C(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                 bool arrayType = false);
    void declarePort(uint32_t index) override;
};

class signalEnum32C : public signalVhdlValueC {
  public:
    signalEnum32C(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                  bool arrayType = false);
    void declarePort(uint32_t index) override;
};

class signalRealC : public signalVhdlValueC {
  public:
    signalRealC(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                bool arrayType = false);
    void declarePort(uint32_t index) override;
};

class signalIntegerC : public signalVhdlValueC {
  public:
    signalIntegerC(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                   bool arrayType = false);
    void declarePort(uint32_t index) override;
};

class signalTimeC : public signalVhdlValueC {
  public:
    signalTimeC(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                bool arrayType = false);
    void declarePort(uint32_t index) override;
};

class signalStdLogic : public signalVhdlValueC {
  public:
    signalStdLogic(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                   bool arrayType = false);
    void declarePort(uint32_t index) override;
};

class signalCharLiteral : public signalVhdlValueC {
  public:
    signalCharLiteral(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                      bool arrayType = false);
    void declarePort(uint32_t index) override;

    // The character of each literal of the element type, in position order.
    const std::vector<uint8_t>& literalCharacters() const { return literals_; }

  private:
    std::vector<uint8_t> literals_;
};

}  // namespace numeko
