// The seven port value kinds of VHDL ports: enumerations (8- and 32-bit positions, standard logic,
// character literals), integers, reals and times, each in the simulator's memory layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signals/signal_base.h"

// Every VHDL kind is constructed with the port's signal, its channel and its dimensions,
// outermost first. arrayType says the port's type is an array even when it has a single element
// ([1]), so that it is driven as an array and never as a scalar.
class signalEnum8C : public signalBaseC {
  public:
    signalEnum8C(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                 bool arrayType = false);
    ~signalEnum8C() override;
    void declarePort(uint32_t index) override;
    void sendValue() override;
    void receiveValue() override;
};

class signalEnum32C : public signalBaseC {
  public:
    signalEnum32C(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                  bool arrayType = false);
    void declarePort(uint32_t index) override;
    void sendValue() override;
    void receiveValue() override;
};

class signalRealC : public signalBaseC {
  public:
    signalRealC(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                bool arrayType = false);
    void declarePort(uint32_t index) override;
    void sendValue() override;
    void receiveValue() override;
};

class signalIntegerC : public signalBaseC {
  public:
    signalIntegerC(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                   bool arrayType = false);
    void declarePort(uint32_t index) override;
    void sendValue() override;
    void receiveValue() override;
};

class signalTimeC : public signalBaseC {
  public:
    signalTimeC(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                bool arrayType = false);
    ~signalTimeC() override;
    void declarePort(uint32_t index) override;
    void sendValue() override;
    void receiveValue() override;
};

class signalStdLogic : public signalBaseC {
  public:
    signalStdLogic(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                   bool arrayType = false);
    void declarePort(uint32_t index) override;
    void sendValue() override;
    void receiveValue() override;
};

class signalCharLiteral : public signalBaseC {
  public:
    signalCharLiteral(SignalHandle signal, HdlChannel& channel, std::vector<uint32_t> dimensions,
                      bool arrayType = false);
    void declarePort(uint32_t index) override;
    void sendValue() override;
    void receiveValue() override;

    // The character of each literal of the element type, in position order.
    const std::vector<uint8_t>& literalCharacters() const { return literals_; }

  private:
    std::vector<uint8_t> literals_;
};
