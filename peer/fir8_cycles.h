// fir8_cycles: the reference server's test bench for the cycle benchmark of fir8
// (examples/icarus/fir8_cycles.v), doing per call what the Octave ones do.
#pragma once

#include "peer/nfunction.h"

namespace peer {

// Reads y, drives the next sample of a sawtooth (37 more each call, 12 bits) on x and the reset
// on rst for the first two calls.
void fir8Cycles(const Call& call, Reply& reply);

}  // namespace peer
