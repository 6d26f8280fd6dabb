// The peer's side of one connection.
#include "peer/session.h"

#include <algorithm>
#include <exception>

namespace peer {

namespace {

std::string hex(uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[byte >> 4] + digits[byte & 15];
}

std::string recordName(uint8_t code) {
    if (isKindCode(code)) {
        return std::string(kindName(code)) + " port declaration";
    }
    switch (code) {
        case kOpening:
            return "opening byte";
        case kRegistration:
            return "instance registration";
        case kCall:
            return "call";
        case kCallWithText:
            return "call with text";
        case kPortValue:
            return "port value";
        default:
            return "record " + std::to_string(code);
    }
}

}  // namespace

Session::Session(ByteStream& stream, NFunctionTable functions, SessionOptions options)
    : stream_(stream), functions_(std::move(functions)), options_(std::move(options)) {}

std::string Session::run() {
    std::string reason;
    try {
        reason = serve();
        if (reason.empty()) {
            return reason;
        }
    } catch (const ProtocolError& e) {
        reason = e.what();
    } catch (const StreamClosed& e) {
        reason = "truncated " + recordName(record_) + ": " + e.what();
    } catch (const std::exception& e) {
        reason = std::string("peer failure: ") + e.what();
    } catch (...) {
        // Not ours (an interrupt of the host environment, say): close, and let it go on.
        closeQuietly();
        throw;
    }
    closeQuietly();
    return reason;
}

void Session::closeQuietly() {
    try {
        stream_.close();
    } catch (...) {
    }
}

bool Session::readCode(uint8_t& code) {
    // A close here, between records, is the client's normal way to end.
    return stream_.readByte(code);
}

std::string Session::serve() {
    if (options_.onPoint) {
        options_.onPoint("handshake");
    }
    const HandshakeResult greeting = answerHandshake(stream_, options_.handshake);
    if (!greeting.greetingValid) {
        return "the greeting was not the library's";
    }
    if (options_.handshake != HandshakeAnswer::Accept) {
        return "handshake refused on request";
    }
    if (options_.afterHandshake) {
        options_.afterHandshake(stream_);
    }
    uint8_t code = 0;
    record_ = kOpening;
    if (!readCode(code)) {
        return {};
    }
    if (code != kOpening) {
        throw ProtocolError("expected the opening byte 0x01, got " + hex(code));
    }
    while (readCode(code)) {
        record_ = code;
        if (isKindCode(code)) {
            onDeclaration(code);
            continue;
        }
        switch (code) {
            case kPortValue:
                onValue();
                break;
            case kRegistration:
                onRegistration();
                break;
            case kCall:
            case kCallWithText:
                if (!onCall(code == kCallWithText)) {
                    return "closed on request during the reply";
                }
                break;
            default:
                throw ProtocolError("unknown record code " + std::to_string(code) + " (" +
                                    hex(code) + ")");
        }
    }
    return {};
}

void Session::onDeclaration(uint8_t kind) {
    PortDeclaration port = readDeclaration(stream_, kind);
    if (ports_.count(port.index) != 0) {
        throw ProtocolError("port " + std::to_string(port.index) + " declared twice");
    }
    const uint32_t index = port.index;
    PortEntry& entry = ports_[index];
    entry.declaration = std::move(port);
}

void Session::onValue() {
    const uint32_t index = stream_.readU32();
    const auto found = ports_.find(index);
    if (found == ports_.end()) {
        throw ProtocolError("value for undeclared port " + std::to_string(index));
    }
    PortEntry& entry = found->second;
    readBlock(stream_, entry.value, entry.declaration.valueBytes());
    entry.hasValue = true;
    // A port sent twice before one call is one input, with the later value.
    if (entry.inputCall != calls_ + 1) {
        entry.inputCall = calls_ + 1;
        entry.inputSlot = inputs_.size();
        inputs_.push_back(PortValue{entry.declaration, entry.value});
    }
}

void Session::onRegistration() {
    Registration registration = readRegistration(stream_);
    if (instances_.count(registration.key) != 0) {
        throw ProtocolError("instance " + std::to_string(registration.key) + " registered twice");
    }
    for (const auto* list : {&registration.sentPorts, &registration.drivenPorts}) {
        for (uint32_t index : *list) {
            if (ports_.count(index) == 0) {
                throw ProtocolError("instance " + std::to_string(registration.key) +
                                    " names undeclared port " + std::to_string(index));
            }
        }
    }
    const uint32_t key = registration.key;
    instances_[key].registration = std::move(registration);
}

bool Session::onCall(bool withText) {
    const CallHeader header = readCall(stream_, withText);
    const auto found = instances_.find(header.key);
    if (found == instances_.end()) {
        throw ProtocolError("call of unregistered instance " + std::to_string(header.key));
    }
    InstanceEntry& instance = found->second;
    ++instance.calls;
    ++calls_;
    const Call call{header.key,  instance.registration, header.time, header.withText,
                    header.text, instance.calls,        inputs_,     ports_,
                    calls_};
    reply_.clear();
    const auto function = functions_.find(instance.registration.nfuncName);
    if (function == functions_.end()) {
        reply_.fail("no n-function named '" + instance.registration.nfuncName + "' on this server");
    } else {
        try {
            function->second(call, reply_);
        } catch (const std::exception& e) {
            reply_.fail(instance.registration.nfuncName + ": " + e.what());
        }
    }
    inputs_.clear();
    encodeReply(instance.registration.nfuncName);

    const size_t length = std::min(out_.size(), reply_.closeAfter);
    try {
        if (length != 0) {
            stream_.writeAll(out_.data(), length);
        }
    } catch (const StreamClosed& e) {
        throw ProtocolError(std::string("the client closed before the reply: ") + e.what());
    }
    if (options_.onPoint) {
        options_.onPoint(length == out_.size() ? "replied" : "reply-cut");
    }
    return length == out_.size();
}

void Session::encodeReply(const std::string& nfuncName) {
    if (!reply_.unchecked) {
        // A value of the wrong size would put the client out of step: fail the call instead.
        for (const Reply::Driven& driven : reply_.driven()) {
            const auto port = ports_.find(driven.port);
            std::string problem;
            if (port == ports_.end()) {
                problem = "drove undeclared port " + std::to_string(driven.port);
            } else if (port->second.declaration.valueBytes() != driven.size) {
                problem = "drove port " + std::to_string(driven.port) + " with " +
                          std::to_string(driven.size) + " bytes instead of " +
                          std::to_string(port->second.declaration.valueBytes());
            }
            if (!problem.empty()) {
                reply_.fail(nfuncName + " " + problem);
                break;
            }
        }
    }
    out_.clear();
    for (const Reply::Driven& driven : reply_.driven()) {
        putU8(out_, kPortValue);
        putU32(out_, driven.port);
        const uint8_t* bytes = reply_.bytes(driven);
        out_.insert(out_.end(), bytes, bytes + driven.size);
    }
    switch (reply_.end) {
        case ReplyEnd::NextTime:
            putU8(out_, kNextTime);
            putI64(out_, reply_.nextTime);
            break;
        case ReplyEnd::Done:
            putU8(out_, kDone);
            break;
        case ReplyEnd::DoneAlt:
            putU8(out_, kDoneAlt);
            break;
        case ReplyEnd::Failure: {
            // The length field has 16 bits; a longer text is cut rather than mis-framed.
            const size_t size = std::min<size_t>(reply_.failure.size(), 0xFFFF);
            putU8(out_, kFailure);
            putU16(out_, uint16_t(size));
            out_.insert(out_.end(), reply_.failure.begin(), reply_.failure.begin() + size);
            break;
        }
        case ReplyEnd::Raw:
            out_.insert(out_.end(), reply_.raw.begin(), reply_.raw.end());
            break;
    }
}

}  // namespace peer
