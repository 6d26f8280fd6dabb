// The seven port value kinds of VHDL ports: enumerations (8- and 32-bit positions, standard logic,
// character literals), integers, reals and times, each in the simulator's memory layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signals/signal_base.h"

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

  private:
    Drive drive_;
    ValueAccess access_;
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
