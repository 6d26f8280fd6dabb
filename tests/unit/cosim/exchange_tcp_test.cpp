// The exchange over the library's socket channel against the peer's TCP server: the same calls
// as in memory, through real sockets, read-ahead and gather sends on both sides.
#include <gtest/gtest.h>

#include <memory>

#include "channel/socket_channel.h"
#include "cosim/channel_record.h"
#include "peer/transport_server.h"
#include "support/fake_hdl_api.h"

namespace numeko {

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ExchangeOverTcp, CallsTheReferenceNFunctionsThroughTheSocketChannel) {
    FakeHdlApiScope api;
    peer::PeerServerOptions options;
    options.functions = peer::referenceNFunctions();
    std::unique_ptr<peer::PeerServer> server = peer::PeerServer::tcp(std::move(options));
    {
        ChannelRecord record(std::make_unique<HdlSocketChannel>(
            peer::loopbackAddress(), server->port(), ClientMode::Client));
        HdlChannel& channel = *record.channel();
        channel.connect();
        channel.handshake(200);
        channel.appendUint16(0);  // an out-of-band endpoint nobody will use
        channel.appendUint32(0);
        channel.send();
        channel.appendUint8(1);
        channel.send();

        auto slv8 = api->arrayType(api->stdLogic(), 7, 0);
        const SignalHandle in = api->addSignal("/top/in", slv8, kDirOut, {2, 3, 2, 3, 3, 3, 2, 1});
        const SignalHandle out = api->addSignal("/top/out", slv8);
        const SignalHandle count = api->addSignal("/top/count", slv8);
        const uint32_t pin = record.registerPort(in);
        const uint32_t pout = record.registerPort(out);
        const uint32_t pcount = record.registerPort(count);
        const uint32_t inverter = record.addCallbackInstance("inverter", {pin}, {pout});
        const uint32_t counter = record.addCallbackInstance("counter", {}, {pcount});

        for (int i = 0; i < 3; ++i) {
            api->nowTicks = 100 * i;
            EXPECT_EQ(record.exchange(inverter, ""), -1);
            EXPECT_EQ(record.exchange(counter, ""), 100 * i + 10);
            // The count of earlier calls, '0' and '1' most significant first.
            Bytes expected(8, 2);
            expected[7] = (i & 1) ? 3 : 2;
            expected[6] = (i & 2) ? 3 : 2;
            EXPECT_EQ(api->signal(count).value, expected);
            if (i == 0) {
                // '0' '1' '0' '1' '1' '1' '0' 'X' inverted, the unknown bit stays unknown.
                EXPECT_EQ(api->signal(out).value, (Bytes{3, 2, 3, 2, 2, 2, 3, 1}));
            }
        }
        EXPECT_EQ(record.exchange(record.addCallbackInstance("fail", {}, {}), ""), -1);
        EXPECT_EQ(api->transcript(),
                  "NKwarn - N-Function failure: fail: asked to fail at time 200\n");
    }
    EXPECT_TRUE(server->waitForEndings(1, 5000));
    EXPECT_EQ(server->endings(), std::vector<std::string>{""});
}

}  // namespace

}  // namespace numeko
