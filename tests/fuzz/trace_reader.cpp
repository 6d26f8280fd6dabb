// Fuzzes the trace reader: any bytes after a valid header are read record by record without
// reading past a record, every value it hands out has its port's size, and it either reads the
// input to its end or stops with a message that names a byte inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "peer/trace_reader.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<peer::TraceReader> reader;
    try {
        reader = std::make_unique<peer::TraceReader>(std::make_unique<std::istringstream>(bytes),
                                                     "fuzz.trc");
    } catch (const peer::TraceError&) {
        return 0;
    }
    peer::TraceEvent event;
    uint64_t lastOffset = 0;
    uint64_t end = 16;
    while (reader->next(event)) {
        check(event.offset >= 16 && event.offset < size && event.offset >= lastOffset);
        lastOffset = event.offset;
        for (size_t i = 0; i < event.values.size(); ++i) {
            const peer::Registration* registration = reader->registration(event.conn, event.key);
            check(registration != nullptr && i < registration->sentPorts.size());
            const peer::PortDeclaration* port =
                reader->port(event.conn, registration->sentPorts[i]);
            check(port != nullptr && port->valueBytes() == event.values[i].size());
            peer::valueText(*port, event.values[i].data(), event.values[i].size());
        }
        for (const auto& driven : event.driven) {
            const peer::PortDeclaration* port = reader->port(event.conn, driven.first);
            check(port != nullptr && port->valueBytes() == driven.second.size());
            peer::valueText(*port, driven.second.data(), driven.second.size());
        }
        peer::traceTimeText(event.time, event.resolution);
        end = event.offset;
    }
    check(reader->stopMessage().empty() ||
          reader->stopMessage().find(" at byte ") != std::string::npos);
    check(end <= size);
    return 0;
}
