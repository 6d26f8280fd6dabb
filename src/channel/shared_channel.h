// HdlSharedChannel: the channel over a local named pipe; the client opens the server's pipe, a
// server-mode channel creates the pipe's single instance and waits for its client.
#pragma once

#include <string>

#include "channel/hdl_channel.h"
#include "platform/pipe.h"

class HdlSharedChannel : public HdlChannel {
  public:
    // A server-mode channel has created its pipe when the constructor returns.
    HdlSharedChannel(const std::string& name, int32_t clientMode);
    ~HdlSharedChannel() override;

    void accept() override;
    void connect() override;
    void disconnect() override;
    void close() override;
    void receive(void* buffer, int32_t count) override;
    void send() override;
    void interrupt() override;

    bool hasName(const std::string& identifier) const { return name_ == identifier; }
    const std::string& name() const { return name_; }
    const std::string& pipePath() const { return pipePath_; }

  private:
    void dropConnection();

    std::string name_;
    std::string pipePath_;
    platform::PipeHandle pipe_ = nullptr;
};
