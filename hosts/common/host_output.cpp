// The modules' output: VPI's unless a module set its own.
#include "host_output.h"

#include <cstdio>
#include <string>

#include "sim_vpi.h"

namespace numeko {

namespace {
// The function-local static sets the output on first use, whatever the order of static
// initialisation, starting with vpiPrint and vpiFlush.
HostOutput& current() {
    static HostOutput output{vpiPrint, vpiFlush};
    return output;
}
}  // namespace

void setHostOutput(HostOutput output) {
    current() = output;
}

void simPrint(const char* text) {
    if (text && current().print) {
        current().print(text);
    }
}

// The first vsnprintf only measures the text, on a copy, because it consumes the va_list. The
// buffer holds length + 1 bytes for the terminator, which is then cut off. A length of 0 prints
// nothing.
int simPrintFormatted(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        std::string text(size_t(length) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(size_t(length));
        simPrint(text.c_str());
    }
    return length;
}

void simFlush() {
    if (current().flush) {
        current().flush();
    }
}

}  // namespace numeko
