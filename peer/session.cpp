// The peer's side of one connection.
#include "peer/session.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace peer {

namespace {

// Writes the low bytes of value, least significant first; returns the end.
uint8_t* storeLittleEndian(uint8_t* at, uint64_t value, int bytes) {
    // Value 0x1234 with 2 bytes stores 0x34 then 0x12; bits above the given byte count are
    // dropped.
    for (int i = 0; i < bytes; ++i) {
        at[i] = uint8_t(value >> (8 * i));
    }
    return at + bytes;
}

std::string hex(uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    // hex(0x65) gives "0x65": the high nibble picks the first digit, the low nibble the second.
    return std::string("0x") + digits[byte >> 4] + digits[byte & 15];
}

std::string recordName(uint8_t code) {
    // Kind codes are checked first; any code with no name is shown in decimal.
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

// A normal end (serve returns an empty reason) leaves the stream open; every other reason is
// returned after closing it, and an exception that is not a std::exception closes and passes on.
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
        // record_ names what was being read, so a stream that ends mid-call reads as "truncated
        // call: ...".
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
    // Order: the handshake point, the handshake, the refusal check, the afterHandshake hook, the
    // opening byte, then records until the client closes.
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
    // A close before even the opening byte is still a normal end.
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
                // false means the reply was cut short by closeAfter, which ends the session.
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
    // Declaring an index twice is an error; the entry is made only after that check.
    if (ports_.entry(port.index) != nullptr) {
        throw ProtocolError("port " + std::to_string(port.index) + " declared twice");
    }
    const uint32_t index = port.index;
    ports_[index].declaration = std::move(port);
}

void Session::onValue() {
    // The value is read at the size its declaration gives; a value for a port not yet declared is
    // an error.
    const uint32_t index = stream_.readU32();
    PortEntry* const found = ports_.entry(index);
    if (found == nullptr) {
        throw ProtocolError("value for undeclared port " + std::to_string(index));
    }
    PortEntry& entry = *found;
    readBlock(stream_, entry.value, entry.declaration.valueBytes());
    // calls_ + 1 is the number the next call will take; inputCall marks the port as already in
    // inputs_ for that call, and inputSlot keeps its place there.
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
    // A key may register once, and every port it sends or drives must already be declared.
    if (instances_.count(registration.key) != 0) {
        throw ProtocolError("instance " + std::to_string(registration.key) + " registered twice");
    }
    for (const auto* list : {&registration.sentPorts, &registration.drivenPorts}) {
        for (uint32_t index : *list) {
            if (ports_.entry(index) == nullptr) {
                throw ProtocolError("instance " + std::to_string(registration.key) +
                                    " names undeclared port " + std::to_string(index));
            }
        }
    }
    const uint32_t key = registration.key;
    InstanceEntry& instance = instances_[key];
    instance.registration = std::move(registration);
    // The table is the session's own and never changes: once per instance is enough.
    const auto function = functions_.find(instance.registration.nfuncName);
    // A name missing from the table leaves a null function, which onCall answers with a failure
    // rather than an error.
    instance.function = function == functions_.end() ? nullptr : &function->second;
}

bool Session::onCall(bool withText) {
    const CallHeader header = readCall(stream_, withText);
    const auto found = instances_.find(header.key);
    if (found == instances_.end()) {
        throw ProtocolError("call of unregistered instance " + std::to_string(header.key));
    }
    InstanceEntry& instance = found->second;
    // Counted before the n-function runs, so the call carries its number both within its instance
    // and in the session.
    ++instance.calls;
    ++calls_;
    const Call call{header.key,  instance.registration, header.time, header.withText,
                    header.text, instance.calls,        inputs_,     ports_,
                    calls_};
    reply_.clear();
    if (instance.function == nullptr) {
        reply_.fail("no n-function named '" + instance.registration.nfuncName + "' on this server");
    } else {
        // An exception from the n-function becomes the call's failure, so the client still gets a
        // reply.
        try {
            (*instance.function)(call, reply_);
        } catch (const std::exception& e) {
            reply_.fail(instance.registration.nfuncName + ": " + e.what());
        }
    }
    // Cleared after every call, whatever its outcome, so the next call's inputs start empty.
    inputs_.clear();
    encodeReply(instance.registration.nfuncName);

    // closeAfter can cut the reply: with 10 bytes encoded and closeAfter 4, four bytes go out, the
    // point is reply-cut and onCall returns false.
    const size_t length = std::min(out_.size(), reply_.closeAfter);
    try {
        if (length != 0) {
            stream_.writeAll(out_.data(), length);
        }
    } catch (const StreamClosed& e) {
        // A close while writing is reported as a protocol error rather than as a truncated record.
        throw ProtocolError(std::string("the client closed before the reply: ") + e.what());
    }
    if (options_.onPoint) {
        options_.onPoint(length == out_.size() ? "replied" : "reply-cut");
    }
    return length == out_.size();
}

void Session::encodeReply(const std::string& nfuncName) {
    // Unless unchecked is set, the first drive of an undeclared port or of the wrong size turns
    // the reply into a failure naming the n-function.
    if (!reply_.unchecked) {
        // A value of the wrong size would put the client out of step: fail the call instead.
        for (const Reply::Driven& driven : reply_.driven()) {
            const PortEntry* port = ports_.entry(driven.port);
            std::string problem;
            if (port == nullptr) {
                problem = "drove undeclared port " + std::to_string(driven.port);
            } else if (port->declaration.valueBytes() != driven.size) {
                problem = "drove port " + std::to_string(driven.port) + " with " +
                          std::to_string(driven.size) + " bytes instead of " +
                          std::to_string(port->declaration.valueBytes());
            }
            if (!problem.empty()) {
                // Once, on the way out of the loop.
                // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                reply_.fail(nfuncName + " " + problem);
                break;
            }
        }
    }
    // The length field has 16 bits; a longer text is cut rather than mis-framed.
    const size_t failureSize = std::min<size_t>(reply_.failure.size(), 0xFFFF);
    size_t total = 0;
    // Sizes: 5 per drive (code and 4-byte port) plus its value, 9 for next time (code and 8-byte
    // time), 1 for done, 3 plus the text for a failure, and raw bytes as they are; two 4-byte
    // drives then Done take 9 + 9 + 1 = 19.
    for (const Reply::Driven& driven : reply_.driven()) {
        total += 5 + driven.size;
    }
    switch (reply_.end) {
        case ReplyEnd::NextTime:
            total += 9;
            break;
        case ReplyEnd::Done:
        case ReplyEnd::DoneAlt:
            total += 1;
            break;
        case ReplyEnd::Failure:
            total += 3 + failureSize;
            break;
        case ReplyEnd::Raw:
            total += reply_.raw.size();
            break;
    }
    // Sized once and filled in place: appends field by field cost more than the values do.
    out_.resize(total);
    uint8_t* at = out_.data();
    for (const Reply::Driven& driven : reply_.driven()) {
        *at++ = kPortValue;
        at = storeLittleEndian(at, driven.port, 4);
        if (driven.size != 0) {
            std::memcpy(at, reply_.bytes(driven), driven.size);
            at += driven.size;
        }
    }
    switch (reply_.end) {
        case ReplyEnd::NextTime:
            *at++ = kNextTime;
            // The time's bits go out as eight little-endian bytes, a negative time included.
            storeLittleEndian(at, static_cast<uint64_t>(reply_.nextTime), 8);
            break;
        case ReplyEnd::Done:
            *at = kDone;
            break;
        case ReplyEnd::DoneAlt:
            *at = kDoneAlt;
            break;
        case ReplyEnd::Failure:
            *at++ = kFailure;
            at = storeLittleEndian(at, failureSize, 2);
            std::copy(reply_.failure.begin(), reply_.failure.begin() + failureSize, at);
            break;
        case ReplyEnd::Raw:
            // Raw adds no code of its own: its bytes are the whole end.
            std::copy(reply_.raw.begin(), reply_.raw.end(), at);
            break;
    }
}

}  // namespace peer
