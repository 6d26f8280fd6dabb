// The duplex channels against the peer over real sockets and pipes with real threads: the
// endpoint announcement, out-of-band commands run on the test's ("simulator's") thread through
// the fake Tcl asynchronous events, malformed messages, and prompt, silent stops.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "channel/duplex_channels.h"
#include "channel_test_util.h"
#include "peer/handshake.h"
#include "peer/transport_server.h"
#include "platform/syserror.h"
#include "support/fake_hdl_api.h"

#ifdef _WIN32
#include <winsock2.h>

#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace numeko {

using namespace channel_test;
using peer::OutOfBandMessage;
using peer::OutOfBandSend;

namespace {

const uint32_t kLoopback = platform::makeAddress(127, 0, 0, 1);

enum class Kind { Socket, Pipe };

const char* kindName(Kind kind) {
    return kind == Kind::Socket ? "socket" : "pipe";
}

// A duplex channel of either kind, connected, greeted and opened against a peer server.
struct Link {
    std::unique_ptr<peer::PeerServer> server;
    std::unique_ptr<HdlChannel> channel;
    DuplexChannel* duplex = nullptr;
    std::string pipeName;

    explicit Link(Kind kind) {
        if (kind == Kind::Socket) {
            server = peer::PeerServer::tcp();
            auto socket = std::make_unique<HdlDuplexSocketChannel>(kLoopback, server->port());
            duplex = socket.get();
            channel = std::move(socket);
        } else {
            pipeName = uniquePipeName("duplex");
            server = peer::PeerServer::pipe(pipeName);
            auto shared = std::make_unique<HdlDuplexSharedChannel>(pipeName);
            duplex = shared.get();
            channel = std::move(shared);
        }
        channel->connect();
        channel->handshake(200);
        channel->appendUint8(1);
        channel->send();
        EXPECT_TRUE(server->waitForClient(5000));
    }
    ~Link() { channel.reset(); }

    // A connection to the out-of-band endpoint, as the server opens it.
    std::unique_ptr<peer::ByteStream> connectOutOfBand() const {
        return pipeName.empty() ? peer::connectOutOfBand(server->endpoint())
                                : peer::connectOutOfBandPipe(pipeName);
    }
    // A connection that sends these bytes and closes without waiting for the channel. The
    // pause lets the channel see who holds the connection first: Windows no longer names the
    // owner of a connection that its owner has closed.
    void sendThenClose(const std::string& bytes) const {
        std::unique_ptr<peer::ByteStream> stream = connectOutOfBand();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!bytes.empty()) {
            stream->writeAll(bytes.data(), bytes.size());
        }
    }
};

// Sends one out-of-band message from a thread of its own, as a server would.
class Sender {
  public:
    Sender(const peer::PeerServer& server, const OutOfBandSend& send)
        : thread_([this, &server, send] {
              try {
                  server.sendOutOfBand(send);
              } catch (const std::exception& e) {
                  failure_ = e.what();
              }
              done_ = true;
          }) {}
    ~Sender() { join(); }
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool done() const { return done_; }
    const std::string& failure() const { return failure_; }

  private:
    std::atomic<bool> done_{false};
    std::string failure_;
    std::thread thread_;
};

std::string closedText(Kind kind) {
    return kind == Kind::Socket ? "Socket connection was closed by the other side"
                                : platform::systemErrorText(platform::kErrorBrokenPipe);
}

// The line the server thread has printed for a failed connection.
std::string serverErrorLine(const std::string& text) {
    std::string line = "Server error: " + text;
    return line.back() == '\n' ? line : line + "\n";
}

class DuplexChannelTest : public ::testing::TestWithParam<Kind> {
  protected:
    ~DuplexChannelTest() override {
        EXPECT_EQ(api->printsOffThread(), 0u) << "printed from the server thread";
    }
    FakeHdlApiScope api;
};

}  // namespace

TEST(DuplexSocketChannel, HandshakeAnnouncesTheOutOfBandEndpoint) {
    FakeHdlApiScope api;
    peer::TcpListener listener;
    Bytes announced(6);
    std::thread server([&] {
        auto stream = listener.accept();
        peer::answerHandshake(*stream);
        stream->readExact(announced.data(), announced.size());
    });
    HdlDuplexSocketChannel channel(kLoopback, listener.port());
    channel.connect();
    channel.handshake(200);
    server.join();
    const auto& endpoint = static_cast<const HdlSocketChannel&>(*channel.outOfBandChannel());
    uint32_t address = endpoint.address();
    uint8_t addressBytes[4];
    std::memcpy(addressBytes, &address, 4);
    EXPECT_EQ(announced,
              (Bytes{uint8_t(endpoint.port()), uint8_t(endpoint.port() >> 8), addressBytes[0],
                     addressBytes[1], addressBytes[2], addressBytes[3]}));
    EXPECT_NE(endpoint.port(), 0);
}

TEST(DuplexSocketChannel, OutOfBandSourcesThatMayBeServed) {
    const uint32_t server = platform::makeAddress(192, 0, 2, 10);
    const uint32_t stranger = platform::makeAddress(192, 0, 2, 99);
    const uint32_t loopback = kLoopback;
    const uint32_t otherLoopback = platform::makeAddress(127, 0, 0, 2);
    struct Case {
        const char* name;
        uint32_t source, server;
        bool serverIsLocal, allowed;
    };
    const Case cases[] = {
        {"the remote server itself", server, server, false, true},
        {"a stranger next to a remote server", stranger, server, false, false},
        {"this machine, server remote", loopback, server, false, false},
        {"local server from another local address", otherLoopback, loopback, true, true},
        {"local server, stranger", stranger, loopback, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outOfBandSourceAllowed(c.source, c.server, c.serverIsLocal), c.allowed) << c.name;
    }
}

TEST_P(DuplexChannelTest, CommandRunsOnTheSimulatorThread) {
    Link link(GetParam());
    std::thread::id ranOn;
    api->onCommand = [&](const std::string&) { ranOn = std::this_thread::get_id(); };
    Sender sender(*link.server, OutOfBandSend{OutOfBandMessage::Command, "run", 0});
    EXPECT_TRUE(
        api->serveAsyncUntil([&] { return !api->commands.empty(); }, std::chrono::seconds(5)));
    sender.join();
    EXPECT_EQ(sender.failure(), "");
    EXPECT_EQ(api->commands, std::vector<std::string>{"run"});
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // The service goes on: a second command is served as well.
    Sender next(*link.server, OutOfBandSend{OutOfBandMessage::Command, "second", 0});
    EXPECT_TRUE(
        api->serveAsyncUntil([&] { return api->commands.size() == 2; }, std::chrono::seconds(5)));
    next.join();
    EXPECT_EQ(api->transcript(), "");
}

TEST_P(DuplexChannelTest, MessagesThatRunNothing) {
    Link link(GetParam());
    const OutOfBandSend cases[] = {
        {OutOfBandMessage::OtherKind, "", 0x71},
        {OutOfBandMessage::Empty, "", 0},
        {OutOfBandMessage::Raw, std::string("\x71\x65\x03\0\0\0abc", 9), 0},
    };
    for (const OutOfBandSend& send : cases) {
        Sender sender(*link.server, send);
        sender.join();
        EXPECT_EQ(sender.failure(), "");
    }
    api->serveAsync();
    EXPECT_EQ(FakeAsyncHost::instance().marks(), 0u);
    EXPECT_TRUE(api->commands.empty());
    EXPECT_EQ(api->transcript(), "");
    Sender command(*link.server, OutOfBandSend{OutOfBandMessage::Command, "after", 0});
    EXPECT_TRUE(
        api->serveAsyncUntil([&] { return !api->commands.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(api->commands, std::vector<std::string>{"after"});
}

TEST_P(DuplexChannelTest, AFailedConnectionIsReportedAndTheServiceGoesOn) {
    // Each ends its own connection only: the next command still runs.
    Link link(GetParam());
    const std::string closed = serverErrorLine(closedText(GetParam()));
    const struct {
        const char* what;
        std::string sent;  // then the server closes
        std::string line;
    } cases[] = {
        {"closed without a message", "", closed},
        {"closed inside the length", std::string("\x65\x05\0", 3), closed},
        {"closed inside the text", std::string("\x65\x05\0\0\0ab", 7), closed},
        // 0x65 and a length of 2 MiB, but no text.
        {"oversize", std::string("\x65\0\0\x20\0", 5),
         "Server error: out-of-band command of 2097152 bytes refused, the limit is 1048576\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link.sendThenClose(c.sent);
        EXPECT_TRUE(
            api->serveAsyncUntil([&] { return !api->printed().empty(); }, std::chrono::seconds(5)));
        EXPECT_EQ(api->transcript(), c.line);
        api->clearPrinted();
        Sender command(*link.server, OutOfBandSend{OutOfBandMessage::Command, c.what, 0});
        const bool ran =
            api->serveAsyncUntil([&] { return !api->commands.empty(); }, std::chrono::seconds(5));
        if (!ran) {
            // The service has ended: only closing the endpoint lets the sender go.
            link.channel.reset();
        }
        command.join();
        ASSERT_TRUE(ran);
        EXPECT_EQ(api->commands, std::vector<std::string>{c.what});
        api->commands.clear();
    }
    EXPECT_EQ(api->transcript(), "");
}

TEST_P(DuplexChannelTest, ServerThreadLinesWaitForTheSimulatorThreadAndKeepTheirOrder) {
    Link link(GetParam());
    link.duplex->setGateWait(50);
    api->onCommand = [&](const std::string& command) {
        api->printText(("ran " + command).c_str());
    };
    // The simulator is busy meanwhile: nothing may be printed until it serves the events.
    link.sendThenClose("");
    Sender(*link.server, OutOfBandSend{OutOfBandMessage::Command, "cmd", 0}).join();
    link.sendThenClose("");
    // Let the server thread meet the last close before looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(api->printed().empty());
    EXPECT_TRUE(
        api->serveAsyncUntil([&] { return api->printed().size() >= 3; }, std::chrono::seconds(5)));
    const std::string closed = serverErrorLine(closedText(GetParam()));
    EXPECT_EQ(api->printed(), (std::vector<std::string>{closed, "ran cmd", closed}));
}

TEST_P(DuplexChannelTest, LinesStillQueuedAtTheStopArePrintedByIt) {
    Link link(GetParam());
    link.sendThenClose("");
    ASSERT_TRUE(api->waitForMark(std::chrono::seconds(5)));
    link.channel.reset();
    EXPECT_EQ(api->transcript(), serverErrorLine(closedText(GetParam())));
}

TEST_P(DuplexChannelTest, CommandsThatTimedOutAtTheGateAllRunInOrder) {
    Link link(GetParam());
    link.duplex->setGateWait(50);
    // The simulator is busy: each message times out at the gate before the next one comes.
    for (const char* command : {"first", "second", "third"}) {
        Sender sender(*link.server, OutOfBandSend{OutOfBandMessage::Command, command, 0});
        sender.join();
        EXPECT_EQ(sender.failure(), "");
    }
    EXPECT_TRUE(
        api->serveAsyncUntil([&] { return api->commands.size() >= 3; }, std::chrono::seconds(1)));
    EXPECT_EQ(api->commands, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(api->transcript(), "");
}

TEST_P(DuplexChannelTest, DestroyingWhileTheThreadWaitsInAcceptIsPromptAndSilent) {
    Link link(GetParam());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = std::chrono::steady_clock::now();
    link.channel.reset();
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(api->transcript(), "");
}

TEST_P(DuplexChannelTest, DestroyingWhileTheThreadWaitsForTheRestOfAMessageIsPromptAndSilent) {
    // The server has connected and stays connected without finishing its message.
    const std::string partial[] = {"", "\x65", std::string("\x65\x05\0", 3),
                                   std::string("\x65\x05\0\0\0ab", 7)};
    for (const std::string& sent : partial) {
        Link link(GetParam());
        std::unique_ptr<peer::ByteStream> stream = link.connectOutOfBand();
        if (!sent.empty()) {
            stream->writeAll(sent.data(), sent.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = std::chrono::steady_clock::now();
        link.channel.reset();
        EXPECT_LT(secondsSince(start), 1.0) << sent.size() << " bytes sent";
        EXPECT_EQ(api->transcript(), "") << sent.size() << " bytes sent";
        EXPECT_TRUE(api->commands.empty());
    }
}

TEST_P(DuplexChannelTest, DestroyingWhileTheThreadWaitsAtTheGateIsPrompt) {
    Link link(GetParam());
    Sender sender(*link.server, OutOfBandSend{OutOfBandMessage::Command, "never", 0});
    ASSERT_TRUE(api->waitForMark(std::chrono::seconds(5)));
    const auto start = std::chrono::steady_clock::now();
    link.channel.reset();
    EXPECT_LT(secondsSince(start), 1.0);
    sender.join();
    api->serveAsync();
    EXPECT_TRUE(api->commands.empty());
    EXPECT_EQ(api->transcript(), "");
}

TEST_P(DuplexChannelTest, AServerThreadAfterAFailedConnectionIsJoinedByTheDestructor) {
    Link link(GetParam());
    Sender sender(*link.server, OutOfBandSend{OutOfBandMessage::Nothing, "", 0});
    sender.join();
    EXPECT_TRUE(
        api->serveAsyncUntil([&] { return !api->printed().empty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(link.duplex->serverThreadRunning());
    link.channel.reset();
    EXPECT_EQ(FakeAsyncHost::instance().liveHandlers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DuplexChannelTest, ::testing::Values(Kind::Socket, Kind::Pipe),
                         [](const auto& info) { return std::string(kindName(info.param)); });

namespace {

// Keeps the raw command pointer it is given and looks at it again once the next command has
// reached the channel.
class HoldingHdlApi : public FakeHdlApi {
  public:
    void executeCommand(const char* command) override {
        FakeHdlApi::executeCommand(command);
        if (commands.size() == 1) {
            // The server thread is free: let the next message arrive while this one runs.
            FakeAsyncHost::instance().waitForMark(std::chrono::seconds(5));
            firstSeenLater = command;
        }
    }
    std::string firstSeenLater;
};

}  // namespace

TEST(DuplexChannel, RunningCommandTextStaysIntactWhileTheNextArrives) {
    auto* api = new HoldingHdlApi;
    hdlApi.reset(api);
    {
        Link link(Kind::Socket);
        std::thread sender([&] {
            link.server->sendCommand("first");
            link.server->sendCommand("second, longer than the first");
        });
        EXPECT_TRUE(api->serveAsyncUntil([&] { return api->commands.size() == 2; },
                                         std::chrono::seconds(10)));
        sender.join();
        EXPECT_EQ(api->firstSeenLater, "first");
        EXPECT_EQ(api->commands[1], "second, longer than the first");
    }
    hdlApi.reset();
}

TEST(DuplexSocketChannel, DestroyingWithConnectionsQueuedBehindTheGateIsPrompt) {
    // The simulator never takes the command and the server keeps connecting: the endpoint's
    // queue is full when the channel is destroyed, so nothing new can get through to it.
    FakeHdlApiScope api;
    Link link(Kind::Socket);
    Sender sender(*link.server, OutOfBandSend{OutOfBandMessage::Command, "never", 0});
    ASSERT_TRUE(api->waitForMark(std::chrono::seconds(5)));
    std::vector<std::unique_ptr<peer::ByteStream>> queued;
    queued.reserve(2);
    for (int i = 0; i < 2; ++i) {
        queued.push_back(link.connectOutOfBand());
    }
    const auto start = std::chrono::steady_clock::now();
    link.channel.reset();
    EXPECT_LT(secondsSince(start), 1.0);
    sender.join();
    EXPECT_EQ(api->transcript(), "");
}

#ifndef _WIN32
namespace {

// Connects to the endpoint from a child process, optionally as another user (nobody) and
// through an IPv4-mapped IPv6 socket, sends one command and waits until the endpoint drops the
// connection. Only calls that are safe after fork are used in the child.
pid_t commandFromChild(const peer::OutOfBandEndpoint& endpoint, bool otherUser, bool mapped,
                       const std::string& message) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (otherUser && ::setuid(65534) != 0) {
            ::_exit(2);
        }
        int fd = -1;
        int connected = -1;
        if (mapped) {
            fd = ::socket(AF_INET6, SOCK_STREAM, 0);
            sockaddr_in6 in{};
            in.sin6_family = AF_INET6;
            in.sin6_port = htons(endpoint.port);
            in.sin6_addr.s6_addr[10] = 0xFF;
            in.sin6_addr.s6_addr[11] = 0xFF;
            std::memcpy(&in.sin6_addr.s6_addr[12], &endpoint.address, 4);
            connected = ::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
        } else {
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = htons(endpoint.port);
            in.sin_addr.s_addr = endpoint.address;
            connected = ::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
        }
        if (connected != 0 ||
            ::write(fd, message.data(), message.size()) != ssize_t(message.size())) {
            ::_exit(3);
        }
        // Wait for the endpoint to drop the connection.
        char byte;
        while (::read(fd, &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    return child;
}

void expectChildSucceeded(pid_t child) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

TEST(DuplexSocketChannel, OnlyThisUsersProcessesMayRunCommandsFromThisMachine) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    FakeHdlApiScope api;
    Link link(Kind::Socket);
    const std::string command("\x65\x03\0\0\0run", 8);
    const struct {
        const char* what;
        bool otherUser, mapped;
        const char* line;  // printed instead of running the command
    } cases[] = {
        {"another user", true, false,
         "Server error: out-of-band connection from 127.0.0.1 refused: another user's\n"},
        {"another user, mapped address", true, true,
         "Server error: out-of-band connection from 127.0.0.1 refused: another user's\n"},
        {"this user, mapped address", false, true, nullptr},
        {"this user", false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t child =
            commandFromChild(link.server->endpoint(), c.otherUser, c.mapped, command);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(
            api->serveAsyncUntil([&] { return !api->printed().empty() || !api->commands.empty(); },
                                 std::chrono::seconds(5)));
        expectChildSucceeded(child);
        if (c.line != nullptr) {
            EXPECT_EQ(api->transcript(), c.line);
            EXPECT_TRUE(api->commands.empty());
        } else {
            EXPECT_EQ(api->transcript(), "");
            EXPECT_EQ(api->commands, std::vector<std::string>{"run"});
        }
        api->clearPrinted();
        api->commands.clear();
    }
}

TEST(DuplexSocketChannel, AHostWhoseNameDoesNotResolveLinksToALoopbackServer) {
    // The endpoint is on the address through which this machine reaches the server, which does
    // not depend on the host's name. Only this thread gets the unresolvable name.
    if (::unshare(CLONE_NEWUTS) != 0) {
        GTEST_SKIP() << "no private host name without the right to make a namespace";
    }
    char original[256] = {};
    ASSERT_EQ(::gethostname(original, sizeof original - 1), 0);
    const std::string name = "numeko-no-such-host.invalid";
    ASSERT_EQ(::sethostname(name.data(), name.size()), 0);
    // Later tests in this process run on this thread.
    const std::shared_ptr<void> restore(
        nullptr, [&](void*) { EXPECT_EQ(::sethostname(original, std::strlen(original)), 0); });
    FakeHdlApiScope api;
    Link link(Kind::Socket);
    EXPECT_EQ(link.server->endpoint().address, kLoopback);
    EXPECT_EQ(static_cast<const HdlSocketChannel&>(*link.duplex->outOfBandChannel()).address(),
              kLoopback);
    Sender sender(*link.server, OutOfBandSend{OutOfBandMessage::Command, "run", 0});
    EXPECT_TRUE(
        api->serveAsyncUntil([&] { return !api->commands.empty(); }, std::chrono::seconds(5)));
}
#endif

#ifdef _WIN32
TEST(DuplexSocketChannel, ACommandFromAnotherProcessOfThisUserRuns) {
    // Under Wine the system names no owner for another process's connection; the channel must
    // still learn that it is this user's.
    FakeHdlApiScope api;
    Link link(Kind::Socket);
    const peer::OutOfBandEndpoint endpoint = link.server->endpoint();
    char self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    std::string client(self);
    client = client.substr(0, client.find_last_of("\\/") + 1) + "out_of_band_client.exe";
    std::string commandLine = "\"" + client + "\" " + platform::dottedAddress(endpoint.address) +
                              " " + std::to_string(endpoint.port);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessA(client.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &started))
        << client;
    const std::shared_ptr<void> process(started.hProcess, CloseHandle);
    CloseHandle(started.hThread);
    EXPECT_TRUE(
        api->serveAsyncUntil([&] { return !api->printed().empty() || !api->commands.empty(); },
                             std::chrono::seconds(20)));
    ASSERT_EQ(WaitForSingleObject(started.hProcess, 20000), WAIT_OBJECT_0);
    DWORD status = 1;
    ASSERT_TRUE(GetExitCodeProcess(started.hProcess, &status));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(api->transcript(), "");
    EXPECT_EQ(api->commands, std::vector<std::string>{"run"});
}
#endif

}  // namespace numeko
