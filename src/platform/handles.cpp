// The socket owner's shutdown and the counted start of the socket library.
#include "platform/handles.h"

namespace numeko::platform {

void Socket::shutdownAndReset() noexcept {
    if (valid()) {
        shutdownSocket(get());
    }
    reset();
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
