// HdlSharedChannel: the channel over a local named pipe; the client opens the server's pipe, a
// server-mode channel creates the pipe's single instance and waits for its client.
#pragma once

#include <string>
#include <vector>

#include "channel/hdl_channel.h"
#include "platform/handles.h"
#include "platform/spin_wait.h"

namespace numeko {

class HdlSharedChannel : public HdlChannel {
  public:
    static constexpr uint32_t kReadAheadSize = 2048;

    // A server-mode channel has created its pipe when the constructor returns.
    HdlSharedChannel(const std::string& name, ClientMode mode);
    ~HdlSharedChannel() override;

    void accept() override;
    void connect() override;
    void disconnect() override;
    void close() override;
    void receive(void* buffer, int32_t count) override;
    void send() override;
    void resetReceive() override;
    void interrupt() override;

    bool hasName(const std::string& identifier) const { return name_ == identifier; }
    const std::string& name() const { return name_; }
    const std::string& pipePath() const { return pipePath_; }
    // Unread bytes in the read-ahead buffer, and where they start (tests).
    int32_t readAheadCount() const { return aheadCount_; }
    int32_t readAheadPosition() const { return aheadPos_; }

  private:
    void dropConnection();
    // Reads at least one and up to length bytes, polled for a short while before it blocks;
    // raises the system's text when the pipe fails or the other side has closed.
    uint32_t readSome(char* destination, uint32_t length);
    // Writes all bytes, however many writes the system needs.
    void writeAll(const char* bytes, uint32_t length);

    std::string name_;
    std::string pipePath_;
    platform::Pipe pipe_;
    char readAhead_[kReadAheadSize];
    // A message of several segments is gathered here to leave in one write; it keeps its size.
    std::vector<char> outgoing_;
    platform::SpinWait spin_;
};

}  // namespace numeko
