// The text of the TextException that a call raises, for tables of expected messages.
#pragma once

#include <string>

#include "common/text_exception.h"

namespace numeko {

// "(no failure)" when the call returns normally.
template <typename Call>
std::string failureText(Call&& call) {
    try {
        call();
    } catch (const TextException& e) {
        return e.text();
    }
    return "(no failure)";
}

}  // namespace numeko
