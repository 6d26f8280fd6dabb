// CallbackInstance: one link's n-function on a connection, with the ports whose values go out with
// every call and the ports that the server's replies drive.
//
// Threads: the simulator's thread only. Owned through shared pointers by its ChannelRecord's
// instance table and lives as long as the record; links refer to it by key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cosim/failure_repeats.h"

namespace numeko {

class HdlChannel;
class signalBaseC;

struct CallbackInstance {
    // Set until the registration record has been appended to a call (not until it was sent).
    bool registrationPending = true;
    HdlChannel* channel = nullptr;  // the record's channel, not owned
    std::string nfuncName;
    std::vector<uint32_t> drivenPorts;  // the n-function's outputs, in enumeration order
    std::vector<uint32_t> sentPorts;    // its inputs, sent with every call
    // The port value objects of sentPorts, looked up on the first call; owned by the record's
    // port table, whose entries live as long as the record.
    std::vector<signalBaseC*> sentObjects;
    // The last call's reply was the n-function's failure, with this text.
    bool lastCallFailed = false;
    std::string lastFailure;
    FailureRepeats failures;
};

}  // namespace numeko
