// The polling setting of cosimsrv: NUMEKO_SPIN_US as this server reads it, with its own upper
// limit and a warning text for a value it cannot use. When and how long to poll is the library's
// policy (platform::SpinWait), so both ends of a link decide alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cosim_octave {

// How long to poll before a blocking wait, as the environment sets it (microseconds, read once
// per process: 0 turns polling off, unset gives nothing: the adaptive bound); `problem` says why
// a value that was set is not used, for one warning.
struct SpinSetting {
    std::optional<uint32_t> microseconds;
    std::string problem;
};
const SpinSetting& spinSetting();
// The most: a poll beyond the wait slice would hold off Ctrl-C.
constexpr int64_t kMaxSpinUs = 100000;

}  // namespace cosim_octave
