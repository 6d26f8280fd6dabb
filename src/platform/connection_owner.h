// Who opened the other end of a TCP connection that came from this machine: a process of this
// process's user, or someone else's.
#pragma once

#include "platform/socket.h"

namespace numeko::platform {

enum class ConnectionOwner { SameUser, OtherUser, Unknown };

// For a connection accepted from an address of this machine: the user of the process that owns
// its connecting socket (Linux: the kernel's socket tables; Windows: the extended TCP table and
// the owning process's token). Unknown when the system does not tell.
ConnectionOwner acceptedConnectionOwner(SocketHandle accepted);

}  // namespace numeko::platform
