// POSIX only: the per-user directory that holds the pipes' socket files, and the check that it
// is safe to use, shared by the library's pipes and the servers that create them.
#pragma once

#include <string>

namespace numeko::platform {

// "/tmp/numeko-<uid>".
std::string pipeDirectory();

// What the check found wrong, with the errno of the call that failed (0 when none did).
enum class PipeDirectoryFault { None, Create, Inspect, NotOurs, NotPrivate };
struct PipeDirectoryCheck {
    PipeDirectoryFault fault = PipeDirectoryFault::None;
    int error = 0;
};

// The directory must be ours and closed to everyone else: a pipe found elsewhere could belong to
// a stranger posing as the server. With create set, makes the directory when it is missing and
// closes it to others when it is open; without, an open directory is refused.
PipeDirectoryCheck checkPipeDirectory(bool create);

}  // namespace numeko::platform
