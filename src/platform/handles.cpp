// The owners' closing: the only place that closes a socket or a pipe end.
#include "platform/handles.h"

namespace numeko::platform {

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

SocketHandle Socket::release() noexcept {
    const SocketHandle handle = handle_;
    handle_ = kInvalidSocket;
    return handle;
}

void Socket::reset(SocketHandle handle) noexcept {
    const SocketHandle old = handle_;
    handle_ = handle;
    if (old != kInvalidSocket) {
        closeSocket(old);
    }
}

void Socket::shutdownAndReset() noexcept {
    if (handle_ != kInvalidSocket) {
        shutdownSocket(handle_);
    }
    reset();
}

Pipe& Pipe::operator=(Pipe&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

PipeHandle Pipe::release() noexcept {
    const PipeHandle handle = handle_;
    handle_ = nullptr;
    return handle;
}

void Pipe::reset(PipeHandle handle) noexcept {
    const PipeHandle old = handle_;
    handle_ = handle;
    if (old != nullptr) {
        closePipe(old);
    }
}

SocketLibrary::SocketLibrary() noexcept : error_(startSocketLayer()) {}

SocketLibrary& SocketLibrary::operator=(SocketLibrary&& other) noexcept {
    if (this != &other) {
        if (error_ == 0) {
            cleanupSocketLayer();
        }
        error_ = other.error_;
        other.error_ = -1;
    }
    return *this;
}

SocketLibrary::~SocketLibrary() {
    if (error_ == 0) {
        cleanupSocketLayer();
    }
}

}  // namespace numeko::platform
