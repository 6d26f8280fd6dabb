// The commands on a Verilog design (VpiApi over the fake VPI) against a server on a loopback port:
// instance paths as Verilog writes them.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "fake_vpi.h"
#include "hdl/vpi_api.h"
#include "host/link_table.h"
#include "peer/transport_server.h"

namespace numeko {

namespace {

class VerilogCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake.addModule("top");
        FakeVpi::Object* dut = fake.addModule("top.dut");
        fake.addSignal(dut, "clk", vpiNet, 1);
        fake.addSignal(dut, "q", vpiReg, 8);
        fake.addPort(dut, "clk", vpiInput);
        fake.addPort(dut, "q", vpiOutput);
        hdlApi = std::make_unique<VpiApi>();
        simulationActive = true;

        peer::PeerServerOptions options;
        for (const char* name : {"f", "top", "dut"}) {
            std::string nfunc = name;
            options.functions[nfunc] = [this, nfunc](const peer::Call&, peer::Reply& reply) {
                std::lock_guard<std::mutex> lock(mutex);
                called += nfunc + " ";
                reply.done();
            };
        }
        server = peer::PeerServer::tcp(std::move(options));
        socket = " -socket " + std::to_string(server->port()) + "@127.0.0.1";
    }
    void TearDown() override {
        linkTable.clear();
        simulationActive = false;
        hdlApi.reset();
        server.reset();
    }

    FakeVpi fake;
    std::unique_ptr<peer::PeerServer> server;
    std::string socket;
    std::string calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return called;
    }
    std::mutex mutex;
    std::string called;  // n-functions the server ran, in order
};

// A dotted path reaches the instance and the options after it count; before, the name ended at
// the first ".", and the call went to top's n-function over the shared pipe.
TEST_F(VerilogCommandsTest, ImmediateCallTakesADottedInstancePath) {
    struct Case {
        std::string line;
        std::string called;
    };
    const Case cases[] = {
        {"numekotbeval top.dut -nfunc f" + socket, "f "},
        {"numekotbeval top.dut" + socket, "dut "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string before = calls();
        fake.transcript.clear();
        immediateCallCommand(c.line.c_str());
        EXPECT_EQ(fake.transcript, "");
        EXPECT_EQ(calls(), before + c.called);
    }
}

TEST_F(VerilogCommandsTest, ImmediateCallNamesAWrongDottedPathWhole) {
    immediateCallCommand(("numekotbeval top.nothing -nfunc f" + socket).c_str());
    EXPECT_EQ(fake.transcript, "NKerr - Entity 'top.nothing' was not found in the loaded model\n");
    EXPECT_EQ(calls(), "");
}

}  // namespace

}  // namespace numeko
