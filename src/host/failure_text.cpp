// Reading the text of the failure being handled.
#include "host/failure_text.h"

#include <exception>

#include "common/assertion.h"
#include "common/text_exception.h"

namespace numeko {

std::string currentFailureText() noexcept {
    try {
        try {
            throw;
        } catch (const TextException& failure) {
            return failure.text();
        } catch (const dbg::assertionFailureC& failure) {
            return failure.message();
        } catch (const std::exception& failure) {
            return failure.what();
        } catch (...) {
            return "Unknown failure";
        }
    } catch (...) {
        // Copying the text itself failed (no memory).
        return std::string();
    }
}

}  // namespace numeko
