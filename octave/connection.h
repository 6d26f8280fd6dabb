// One connection served for cosimsrv: handshake, the out-of-band endpoint, the opening byte,
// then declarations, values, registrations and calls, each call answered in one write. Unlike
// the peer's session it lets every exception of the n-function handler through (Octave's
// interrupt and exit must reach the interpreter) and calls a handler for any n-function name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "peer/byte_stream.h"
#include "peer/nfunction.h"

namespace cosim_octave {

class Connection {
  public:
    using Handler = std::function<void(const peer::Call&, peer::Reply&)>;
    // Receives the out-of-band endpoint of a socket connection (port, IPv4 address in network
    // order). Null for a pipe connection, which announces none.
    using EndpointHandler = std::function<void(uint16_t, uint32_t)>;

    Connection(peer::ByteStream& stream, Handler handler, EndpointHandler endpoint);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Serves until the client closes between records or stopAfterReply took effect (returns
    // an empty text), or until a record cannot be accepted or the stream breaks (returns why).
    // Exceptions of the handler and of the stream's waiting pass through. After a stop, serve()
    // goes on where it stopped.
    std::string serve();
    // Ends serve() once the current reply has gone out.
    void stopAfterReply() { stop_ = true; }
    // The last serve() ended through stopAfterReply: the connection is still open.
    bool stopped() const { return stop_; }

    uint64_t calls() const { return calls_; }
    const peer::PortTable& ports() const { return ports_; }

  private:
    bool readCode(uint8_t& code);
    void serveRecords();
    void onDeclaration(uint8_t kind);
    void onValue();
    void onRegistration();
    void onCall(bool withText);
    void encodeReply(const std::string& nfuncName);

    peer::ByteStream& stream_;
    Handler handler_;
    EndpointHandler endpoint_;
    peer::PortTable ports_;
    std::map<uint32_t, peer::InstanceEntry> instances_;
    std::vector<peer::PortValue> inputs_;  // values since the last call
    peer::Reply reply_;
    std::vector<uint8_t> out_;  // the encoded reply, reused
    uint64_t calls_ = 0;
    bool opened_ = false;  // handshake, endpoint and opening byte are through
    bool stop_ = false;
};

}  // namespace cosim_octave
