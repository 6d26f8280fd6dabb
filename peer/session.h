// One connection served by the peer: handshake, endpoint announcement, opening byte, then
// declarations, values, registrations and calls, each call answered by an n-function in one
// write. Whatever it cannot decode ends the connection with a readable reason.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "peer/byte_stream.h"
#include "peer/handshake.h"
#include "peer/nfunction.h"

namespace peer {

struct SessionOptions {
    HandshakeAnswer handshake = HandshakeAnswer::Accept;
    // Runs after an accepted handshake: on sockets it reads the client's out-of-band endpoint.
    std::function<void(ByteStream&)> afterHandshake;
    // Tests: called at "handshake" (the client connected, its greeting not yet answered),
    // "reply-cut" (a reply cut short by Reply::closeAfter is out, the close not yet done) and
    // "replied" (a whole reply is out), for example to kill the server right there.
    std::function<void(const char* point)> onPoint;
};

class Session {
  public:
    Session(ByteStream& stream, NFunctionTable functions, SessionOptions options = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Serves the connection until the client closes it between records (returns an empty
    // text) or until it must end it: a record it cannot accept, a truncated record, a refused
    // handshake or a test's request to close (returns why; the stream is then closed).
    // Standard exceptions, from the stream or the session, end it the same way ("peer failure:
    // ..."); an n-function's standard exception only fails that call. Anything else (an
    // interrupt of the host environment) closes the stream and passes through.
    std::string run();

    const PortTable& ports() const { return ports_; }
    const std::map<uint32_t, InstanceEntry>& instances() const { return instances_; }
    uint64_t calls() const { return calls_; }

  private:
    std::string serve();
    void closeQuietly();
    bool readCode(uint8_t& code);
    void onDeclaration(uint8_t kind);
    void onValue();
    void onRegistration();
    // False when the reply asked to close the connection.
    bool onCall(bool withText);
    void encodeReply(const std::string& nfuncName);

    ByteStream& stream_;
    NFunctionTable functions_;
    SessionOptions options_;
    PortTable ports_;
    std::map<uint32_t, InstanceEntry> instances_;
    uint64_t calls_ = 0;
    uint8_t record_ = 0;             // code of the record being read, for error texts
    std::vector<PortValue> inputs_;  // values since the last call
    Reply reply_;
    std::vector<uint8_t> out_;  // the encoded reply, reused
};

}  // namespace peer
