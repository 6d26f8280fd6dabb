// One entry of a gather send: the channels fill a list of these and the socket layer sends them.
#pragma once

#include <cstdint>

namespace numeko {

// Laid out like WinSock's WSABUF: length, then pointer. A null pointer marks an internal segment
// whose bytes lie in the channel's send buffer; the channel fills it in before sending.
struct SendSegment {
    uint32_t length;
    const char* data;
};

}  // namespace numeko
