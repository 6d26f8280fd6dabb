// The record loop of one served connection.
#include "connection.h"

#include <algorithm>

#include "peer/codec.h"
#include "peer/handshake.h"
#include "peer/out_of_band.h"

namespace cosim_octave {

// Holds only a reference to the stream, which must outlive this Connection.
Connection::Connection(peer::ByteStream& stream, Handler handler, EndpointHandler endpoint)
    : stream_(stream), handler_(std::move(handler)), endpoint_(std::move(endpoint)) {}

std::string Connection::serve() {
    // Cleared on every entry, so a serve() that follows a stop reads the next record instead of
    // returning at once.
    stop_ = false;
    try {
        // The opening sequence runs once per Connection; a resumed serve() goes straight to the
        // records.
        if (!opened_) {
            const peer::HandshakeResult greeting = peer::answerHandshake(stream_);
            if (!greeting.greetingValid) {
                return "the client's greeting was not the library's";
            }
            // The endpoint record follows the handshake only when a handler is given. Reading it
            // without one would consume bytes meant for the opening byte.
            if (endpoint_) {
                const peer::OutOfBandEndpoint announced = peer::readOutOfBandEndpoint(stream_);
                endpoint_(announced.port, announced.address);
            }
            uint8_t code = 0;
            // A close before the opening byte counts as a normal end, so the result is an empty
            // text.
            if (!readCode(code)) {
                return {};
            }
            if (code != peer::kOpening) {
                return "expected the opening byte 1, got " + std::to_string(code);
            }
            opened_ = true;
        }
        serveRecords();
        return {};
    } catch (const peer::ProtocolError& e) {
        return e.what();
    } catch (const peer::StreamClosed& e) {
        return std::string("connection broken: ") + e.what();
    }
}

bool Connection::readCode(uint8_t& code) {
    // A close here, between records, is the client's normal way to end.
    return stream_.readByte(code);
}

void Connection::serveRecords() {
    uint8_t code = 0;
    // stop_ is tested before reading, so a stop requested during a call takes effect after that
    // call's reply is written, with the next record left unread.
    while (!stop_ && readCode(code)) {
        if (peer::isKindCode(code)) {
            onDeclaration(code);
            continue;
        }
        switch (code) {
            case peer::kPortValue:
                onValue();
                break;
            case peer::kRegistration:
                onRegistration();
                break;
            case peer::kCall:
            case peer::kCallWithText:
                onCall(code == peer::kCallWithText);
                break;
            // Any code that is neither a kind code nor a known record ends serving with this
            // reason.
            default:
                throw peer::ProtocolError("unknown record code " + std::to_string(code));
        }
    }
}

void Connection::onDeclaration(uint8_t kind) {
    peer::PortDeclaration port = peer::readDeclaration(stream_, kind);
    if (ports_.count(port.index) != 0) {
        throw peer::ProtocolError("port " + std::to_string(port.index) + " declared twice");
    }
    // The index is saved first because port is moved into the table on the next line.
    const uint32_t index = port.index;
    ports_[index].declaration = std::move(port);
}

void Connection::onValue() {
    const uint32_t index = stream_.readU32();
    const auto found = ports_.find(index);
    if (found == ports_.end()) {
        throw peer::ProtocolError("value for undeclared port " + std::to_string(index));
    }
    peer::PortEntry& entry = found->second;
    // Reads exactly the declared number of bytes into the stored value and replaces the previous
    // one. inputs_ gets one entry per received value, so a port written twice before a call
    // appears twice.
    peer::readBlock(stream_, entry.value, entry.declaration.valueBytes());
    entry.hasValue = true;
    inputs_.push_back(peer::PortValue{entry.declaration, entry.value});
}

void Connection::onRegistration() {
    peer::Registration registration = peer::readRegistration(stream_);
    if (instances_.count(registration.key) != 0) {
        throw peer::ProtocolError("instance " + std::to_string(registration.key) +
                                  " registered twice");
    }
    // Every sent and driven port must already be declared, so declarations have to come before the
    // registration that names them.
    for (const auto* list : {&registration.sentPorts, &registration.drivenPorts}) {
        for (uint32_t index : *list) {
            if (ports_.count(index) == 0) {
                throw peer::ProtocolError("instance " + std::to_string(registration.key) +
                                          " names undeclared port " + std::to_string(index));
            }
        }
    }
    const uint32_t key = registration.key;
    instances_[key].registration = std::move(registration);
}

void Connection::onCall(bool withText) {
    const peer::CallHeader header = peer::readCall(stream_, withText);
    const auto found = instances_.find(header.key);
    if (found == instances_.end()) {
        throw peer::ProtocolError("call of unregistered instance " + std::to_string(header.key));
    }
    peer::InstanceEntry& instance = found->second;
    // Both counters rise before the handler runs, so the first call of an instance sees 1.
    ++instance.calls;
    ++calls_;
    const peer::Call call{header.key,  instance.registration, header.time, header.withText,
                          header.text, instance.calls,        inputs_,     ports_,
                          calls_};
    reply_.clear();
    handler_(call, reply_);
    // Cleared after the handler so the next call sees only the values that arrived after this one.
    inputs_.clear();
    encodeReply(instance.registration.nfuncName);
    // The whole reply goes out in a single write.
    stream_.writeAll(out_.data(), out_.size());
}

void Connection::encodeReply(const std::string& nfuncName) {
    // A value of the wrong size would put the client out of step: fail the call instead.
    for (const peer::Reply::Driven& driven : reply_.driven()) {
        const auto port = ports_.find(driven.port);
        // Every driven value is checked before any byte is encoded, and the check stops at the
        // first port that is undeclared or whose size differs.
        if (port == ports_.end() || port->second.declaration.valueBytes() != driven.size) {
            reply_.fail(nfuncName + ": internal error: a driven value does not fit port " +
                        std::to_string(driven.port));
            break;
        }
    }
    out_.clear();
    for (const peer::Reply::Driven& driven : reply_.driven()) {
        peer::putU8(out_, peer::kPortValue);
        peer::putU32(out_, driven.port);
        const uint8_t* bytes = reply_.bytes(driven);
        out_.insert(out_.end(), bytes, bytes + driven.size);
    }
    // The reply ends with exactly one terminator: the next time, a failure text, or done.
    switch (reply_.end) {
        case peer::ReplyEnd::NextTime:
            peer::putU8(out_, peer::kNextTime);
            peer::putI64(out_, reply_.nextTime);
            break;
        case peer::ReplyEnd::Failure: {
            // The length field has 16 bits; a longer text is cut rather than mis-framed.
            const size_t size = std::min<size_t>(reply_.failure.size(), 0xFFFF);
            peer::putU8(out_, peer::kFailure);
            peer::putU16(out_, uint16_t(size));
            out_.insert(out_.end(), reply_.failure.begin(), reply_.failure.begin() + size);
            break;
        }
        default:
            peer::putU8(out_, peer::kDone);
            break;
    }
}

}  // namespace cosim_octave
