// signalVerilogLogic on the Verilog binding: declaration, values out and in, and the value
// records and signal handle that live exactly as long as the object.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_vpi.h"
#include "hdl/vpi_api.h"
#include "signals/signal_verilog_logic.h"
#include "support/memory_channel.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

// Each test adds the module top.dut to the fake VPI and installs a VpiApi as the global hdlApi.
// TearDown releases it so the next test starts without one.
class VerilogLogicTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dut = fake.addModule("top.dut");
        hdlApi = std::make_unique<VpiApi>();
    }
    void TearDown() override { hdlApi.reset(); }

    // Asks the installed binding for the port object, passing the fake object as an opaque
    // SignalHandle.
    std::unique_ptr<signalBaseC> portOf(FakeVpi::Object* signal) {
        return hdlApi->createPortValue(reinterpret_cast<SignalHandle>(signal), channel);
    }

    FakeVpi fake;
    MemoryChannel channel{64};
    FakeVpi::Object* dut = nullptr;
};

TEST_F(VerilogLogicTest, EveryPortIsOneDimensionOfItsWidth) {
    struct Case {
        PLI_INT32 type;
        PLI_INT32 size;
        bool vector;
    };
    // Only the one-bit net is a scalar. Every wider reg or net is a vector of one-byte elements,
    // and a fresh value buffer is all zeros.
    const Case cases[] = {
        {vpiNet, 1, false}, {vpiReg, 8, true}, {vpiReg, 32, true}, {vpiNet, 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto port = portOf(fake.addSignal(dut, "s", c.type, c.size));
        ASSERT_TRUE(port);
        EXPECT_EQ(port->kind(), kKindVerilogLogic);
        EXPECT_EQ(port->dimensions(), std::vector<uint32_t>{uint32_t(c.size)});
        EXPECT_EQ(port->elementSize(), 1u);
        EXPECT_EQ(port->valueBytes(), uint32_t(c.size));
        EXPECT_EQ(port->isVector(), c.vector);
        EXPECT_EQ(port->fullName(), "top.dut.s");
        EXPECT_EQ(Bytes(port->valueBuffer(), port->valueBuffer() + c.size), Bytes(size_t(c.size)));
    }
}

TEST_F(VerilogLogicTest, DeclarationCarriesNameAndWidthOnly) {
    auto port = portOf(fake.addSignal(dut, "data", vpiReg, 40));
    // Declaring assigns the index, and send flushes the queued declaration so that allSent shows
    // its bytes.
    port->declarePort(3);
    channel.send();
    EXPECT_EQ(port->index(), 3u);
    Bytes expected = {19, 3, 0, 0, 0, 4, 0, 0, 0, 'd', 'a', 't', 'a', 1, 0, 40, 0, 0, 0};
    EXPECT_EQ(channel.allSent(), expected);
}

TEST_F(VerilogLogicTest, SendValueAppendsOneBytePerBit) {
    FakeVpi::Object* reg = fake.addSignal(dut, "r", vpiReg, 8);
    FakeVpi::Object* wire = fake.addSignal(dut, "w", vpiNet, 1);
    // "1010zzxx" goes out as 1,0,1,0,2,2,3,3: 0 and 1 as themselves, z as 2 and x as 3. The wire's
    // single 1 follows the reg's eight bytes.
    fake.setBits(reg, "1010zzxx");
    fake.setBits(wire, "1");
    auto r = portOf(reg);
    auto w = portOf(wire);
    r->sendValue();
    w->sendValue();
    channel.send();
    EXPECT_EQ(channel.allSent(), (Bytes{1, 0, 1, 0, 2, 2, 3, 3, 1}));
}

TEST_F(VerilogLogicTest, ReceiveValueDrivesWhatArrived) {
    FakeVpi::Object* reg = fake.addSignal(dut, "r", vpiReg, 4);
    FakeVpi::Object* bus = fake.addSignal(dut, "bus", vpiNet, 40);
    auto r = portOf(reg);
    auto b = portOf(bus);
    Bytes forty(40, 1);
    // Scripted bytes are read in order: four for r, then forty for bus. The 7 comes back as x, and
    // nothing is left unread.
    channel.script({0, 1, 2, 7});
    channel.script(forty);
    r->receiveValue();
    b->receiveValue();
    EXPECT_EQ(fake.bits(reg), "01zx");
    EXPECT_EQ(fake.bits(bus), std::string(40, '1'));
    EXPECT_EQ(channel.unread(), 0u);
}

TEST_F(VerilogLogicTest, BrokenChannelDrivesNothing) {
    FakeVpi::Object* reg = fake.addSignal(dut, "r", vpiReg, 4);
    auto r = portOf(reg);
    // A four-bit port gets only two bytes, so the read throws and no value is put to the signal.
    channel.script({1, 1});
    EXPECT_THROW(r->receiveValue(), std::exception);
    EXPECT_TRUE(fake.puts.empty());
}

TEST_F(VerilogLogicTest, DestructionGivesBackTheSignalHandle) {
    FakeVpi::Object* reg = fake.addSignal(dut, "r", vpiReg, 4);
    auto r = portOf(reg);
    // frees counts releases of the signal handle. Exactly one must happen when the port is
    // destroyed.
    EXPECT_NE(r->bindingData(), nullptr);
    EXPECT_EQ(reg->frees, 0);
    r.reset();
    EXPECT_EQ(reg->frees, 1);
}

}  // namespace

}  // namespace numeko
