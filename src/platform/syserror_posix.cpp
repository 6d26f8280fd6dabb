// System error texts on POSIX: the Win32 numbers that the pipe layer reports, worded as Windows
// words them, so that messages read the same on both targets.
#include <iterator>

#include "platform/syserror.h"

namespace numeko::platform {
namespace {

struct ErrorText {
    uint32_t code;
    const char* text;
};

const ErrorText kTexts[] = {
    {0, "The operation completed successfully.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {121, "The semaphore timeout period has expired.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {231, "All pipe instances are busy.\r\n"},
    {232, "The pipe is being closed.\r\n"},
    {233, "No process is on the other end of the pipe.\r\n"},
    {535, "There is a process on other end of the pipe.\r\n"},
    {995,
     "The I/O operation has been aborted because of either a thread exit or an application "
     "request.\r\n"},
};

}  // namespace

std::string systemErrorText(uint32_t code) {
    for (const ErrorText& entry : kTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return "System error " + std::to_string(code) + "\r\n";
}

}  // namespace numeko::platform
